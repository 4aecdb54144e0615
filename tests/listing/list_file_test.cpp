/*
 * Checks that a list survives a write and a read unchanged, and that damaged or foreign files are
 * refused. Rows whose text holds tabs, newlines, backslashes, control bytes or non-ASCII
 * characters are written with WriteListFile and read back with ReadListFile, and must compare
 * equal. A write goes through a ".tmp" file beside the list, so a write that fails leaves the old
 * list untouched. Each damaged case is refused twice: by ReadListFile from disk, with an error
 * text, and by ParseList on the same bytes.
 */
#include "listing/list_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace listing {
namespace {

namespace fs = std::filesystem;

class ListFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is named after the running test, so no two tests share a folder or its leftovers.
    folder_ = fs::path(TARVELLO_TEST_BINARY_DIR) /
              ("list_file_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Clearing first removes whatever an aborted earlier run left behind, so each test starts from
    // an empty folder.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  std::string ListPath() const { return (folder_ / "list").string(); }
  // Binary mode writes the bytes exactly as given; the damaged cases rely on this to put malformed
  // text on disk.
  void WriteRaw(const std::string& bytes) const {
    std::ofstream file(ListPath(), std::ios::binary);
    file << bytes;
  }
  static std::string ReadRaw(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }

  fs::path folder_;
};

// Each row holds something a line-based format must escape or keep intact: a tab, a newline, a
// carriage return, backslashes that look like escapes, multibyte UTF-8, and the bytes 0x01, 0x1f
// and 0x7f.
const std::vector<SavedRow> kAwkwardRows = {
    {"/videos/plain.mp4", true, "", ""},
    {"/videos/with spaces/a b.mkv", false, "Done", ""},
    {"/videos/tab\there.avi", true, "Fail", "Invalid data found\twhen processing input"},
    {"/videos/new\nline.mov", false, "Fail", "line one\nline two\r\n"},
    {"/videos/back\\slash\\x41.webm", true, "Stopped", "a \\x zz"},
    {"/videos/Ünïcödé 日本語 🎬.mp4", true, "Done", "ça marche"},
    {"/videos/control\x01\x1f\x7f.ts", false, "", ""},
};

TEST_F(ListFileTest, AwkwardNamesAndReasonsComeBackUnchanged) {
  ASSERT_TRUE(WriteListFile(ListPath(), kAwkwardRows));
  std::string error;
  const auto rows = ReadListFile(ListPath(), &error);
  ASSERT_TRUE(rows.has_value()) << error;
  EXPECT_EQ(*rows, kAwkwardRows);
  // Every record stays on its own line whatever its name holds: the header, one line a row, the closing line.
  const std::string text = ReadRaw(ListPath());
  // With 7 rows the file must hold 9 newlines: the header, one per row and the closing line. A raw
  // newline left in a name or a reason would add one.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(kAwkwardRows.size() + 2));
  EXPECT_TRUE(text.starts_with(std::string(kListFileHeader) + "\n"));
}

TEST_F(ListFileTest, AnEmptyListIsAListToo) {
  ASSERT_TRUE(WriteListFile(ListPath(), {}));
  const auto rows = ReadListFile(ListPath());
  ASSERT_TRUE(rows.has_value());
  EXPECT_TRUE(rows->empty());
}

TEST_F(ListFileTest, WritingReplacesTheOldListAndLeavesNoTemporaryFile) {
  ASSERT_TRUE(WriteListFile(ListPath(), kAwkwardRows));
  const std::vector<SavedRow> shorter = {{"/videos/only.mp4", false, "Done", ""}};
  ASSERT_TRUE(WriteListFile(ListPath(), shorter));
  EXPECT_EQ(ReadListFile(ListPath()), shorter);
  // After a successful replace, no temporary file is left beside the list.
  EXPECT_FALSE(fs::exists(ListPath() + ".tmp"));
}

TEST_F(ListFileTest, AFailedWriteKeepsTheOldFileWhole) {
  ASSERT_TRUE(WriteListFile(ListPath(), kAwkwardRows));
  const std::string before = ReadRaw(ListPath());
  // A folder in the temporary file's place makes the write fail even for root, who ignores permissions.
  fs::create_directory(ListPath() + ".tmp");
  std::string error;
  EXPECT_FALSE(WriteListFile(ListPath(), {{"/videos/other.mp4", true, "", ""}}, &error));
  // The error text names the temporary file, so it shows which file could not be written.
  EXPECT_NE(error.find(".tmp"), std::string::npos) << error;
  EXPECT_EQ(ReadRaw(ListPath()), before);
  EXPECT_EQ(ReadListFile(ListPath()), kAwkwardRows);
}

TEST_F(ListFileTest, AMissingFileIsRefusedWithAReason) {
  std::string error;
  EXPECT_FALSE(ReadListFile(ListPath(), &error).has_value());
  EXPECT_FALSE(error.empty());
}

std::string Garbage(std::size_t size) {
  // The fixed seed gives the same bytes on every run, so a failing garbage case can be repeated.
  std::mt19937 random(1234);
  std::string bytes(size, '\0');
  for (char& byte : bytes)
    byte = static_cast<char>(random() & 0xff);
  return bytes;
}

TEST_F(ListFileTest, DamagedOrForeignFilesAreRefusedWithAReason) {
  const std::string good = FormatList(kAwkwardRows);
  const std::string header = std::string(kListFileHeader) + "\n";
  const struct {
    const char* Name;
    std::string Bytes;
  } kCases[] = {
      {"empty", ""},
      {"only the header", header},
      {"header without its newline", kListFileHeader},
      {"wrong header", "tarvello-settings 1\nend\t0\n"},
      {"newer version", "tarvello-list 2\nend\t0\n"},
      {"cut inside a record", good.substr(0, good.size() / 2)},
      {"cut after a whole record", good.substr(0, good.find('\n', header.size()) + 1)},
      {"closing line without its newline", good.substr(0, good.size() - 1)},
      {"closing count wrong", header + "row\t1\t/a.mp4\t\t\nend\t2\n"},
      {"text after the closing line", good + "row\t1\t/a.mp4\t\t\n"},
      {"record with too few fields", header + "row\t1\t/a.mp4\t\nend\t1\n"},
      {"record with too many fields", header + "row\t1\t/a.mp4\t\t\t\nend\t1\n"},
      {"check box not 0 or 1", header + "row\tyes\t/a.mp4\t\t\nend\t1\n"},
      {"empty path", header + "row\t1\t\t\t\nend\t1\n"},
      {"broken escape", header + "row\t1\t/a\\q.mp4\t\t\nend\t1\n"},
      {"escape cut short", header + "row\t1\t/a.mp4\\x4\t\t\nend\t1\n"},
      {"raw control byte", header + "row\t1\t/a\r.mp4\t\t\nend\t1\n"},
      {"unknown record", header + "column\t1\t/a.mp4\t\t\nend\t1\n"},
      {"binary garbage", Garbage(4096)},
      {"garbage after the header", header + Garbage(4096)},
      {"huge line", header + "row\t1\t/" + std::string(2u << 20, 'a') + "\t\t\nend\t1\n"},
      {"huge first line", std::string(2u << 20, 't') + "\n"},
  };
  for (const auto& damaged : kCases) {
    SCOPED_TRACE(damaged.Name);
    WriteRaw(damaged.Bytes);
    std::string error;
    EXPECT_FALSE(ReadListFile(ListPath(), &error).has_value());
    EXPECT_FALSE(error.empty());
    // ParseList must refuse the same bytes with no file involved, so the refusal comes from
    // parsing, not from reading the file.
    EXPECT_FALSE(ParseList(damaged.Bytes).has_value());
  }
}

}  // namespace
}  // namespace listing
