// An output written under a hidden name: which names are written that way, the lock that tells a running
// writer from a killed one (held by another process, then killed), the takeover of what a killed run left,
// the rename that puts the file in place, and what stays untouched when something goes wrong.
#include "runtime/temporary_output.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

#include "runtime/library_entries.h"
#include "support/test_files.h"

extern char** environ;

namespace runtime {
namespace {

namespace fs = std::filesystem;
using test_files::MakeFile;
using test_files::TestFolder;

std::string Contents(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

void WriteAll(int descriptor, const std::string& text) {
  ASSERT_EQ(::write(descriptor, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

bool WaitFor(const std::function<bool()>& condition) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

TEST(TemporaryOutput, IsAHiddenNameInTheOutputsFolder) {
  const struct {
    const char* output;
    const char* temporary;
  } cases[] = {
      {"/videos/clip.mp4", "/videos/.clip.mp4.part"},
      {"clip.mp4", ".clip.mp4.part"},
      {"a.b/clip", "a.b/.clip.part"},
      {"/videos//clip.mp4", "/videos//.clip.mp4.part"},
      // A size target's first pass is hidden already, and keeps the prefix its pass files share.
      {"/videos/.clip.mp4.pass-first.mp4", "/videos/.clip.mp4.pass-first.mp4.part"},
  };
  for (const auto& test : cases)
    EXPECT_EQ(TemporaryOutput::TemporaryNameFor(test.output), test.temporary) << test.output;
}

TEST(TemporaryOutput, OnlyANewOrRegularFileIsWrittenUnderAHiddenName) {
  const fs::path folder = TestFolder();
  const fs::path regular = MakeFile(folder / "regular.mp4", "old");
  fs::create_symlink(regular, folder / "link.mp4");
  fs::create_symlink(folder / "nowhere", folder / "dangling.mp4");
  ASSERT_EQ(::mkfifo((folder / "pipe.mp4").c_str(), 0600), 0);
  fs::create_directory(folder / "folder.mp4");
  const struct {
    fs::path output;
    bool suits;
  } cases[] = {
      {folder / "new.mp4", true},   {regular, true},
      {folder / "link.mp4", false}, {folder / "dangling.mp4", false},
      {folder / "pipe.mp4", false}, {folder / "folder.mp4", false},
      {"/dev/null", false},         {folder / "missing" / "new.mp4", true},
  };
  for (const auto& test : cases)
    EXPECT_EQ(TemporaryOutput::Suits(test.output), test.suits) << test.output;
}

TEST(TemporaryOutput, AWriterHoldsItsFileUntilItIsInPlaceAndNoOtherWriterGetsIt) {
  const fs::path folder = TestFolder();
  const fs::path output = folder / "clip.mp4";
  const fs::path hidden = folder / ".clip.mp4.part";
  // The user's file at the name, with permissions of its own.
  MakeFile(output, "the user's file");
  fs::permissions(output, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  int error = 0;
  std::optional<TemporaryOutput> written = TemporaryOutput::Create(output, &error);
  ASSERT_TRUE(written) << error;
  EXPECT_EQ(written->TemporaryName(), hidden.string());
  WriteAll(written->Descriptor(), "the whole conversion");
  EXPECT_TRUE(TemporaryOutput::BeingWritten(output));
  EXPECT_EQ(Contents(output), "the user's file");

  // A second writer of the same output (another lane, another program) is refused, and takes nothing away.
  EXPECT_FALSE(TemporaryOutput::Create(output, &error));
  EXPECT_EQ(error, AVERROR(EBUSY));
  EXPECT_EQ(Contents(hidden), "the whole conversion");

  int folder_error = -1;
  ASSERT_EQ(written->Commit(&folder_error), 0);
  EXPECT_EQ(folder_error, 0);
  EXPECT_EQ(written->Descriptor(), -1);
  EXPECT_EQ(Contents(output), "the whole conversion");
  EXPECT_EQ(fs::status(output).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_FALSE(fs::exists(hidden));
  EXPECT_FALSE(TemporaryOutput::BeingWritten(output));
  written.reset();  // nothing left to discard
  EXPECT_EQ(Contents(output), "the whole conversion");
}

TEST(TemporaryOutput, ADiscardedOrUnplacedFileLeavesTheOutputsNameAsItWas) {
  const fs::path folder = TestFolder();
  const fs::path output = MakeFile(folder / "clip.mkv", "the user's file");
  const fs::path hidden = folder / ".clip.mkv.part";
  int error = 0;
  {
    std::optional<TemporaryOutput> written = TemporaryOutput::Create(output, &error);
    ASSERT_TRUE(written) << error;
    WriteAll(written->Descriptor(), "half a conversion");
    // Going out of scope without a commit is a discard.
  }
  EXPECT_FALSE(fs::exists(hidden));
  EXPECT_FALSE(TemporaryOutput::BeingWritten(output));
  EXPECT_EQ(Contents(output), "the user's file");

  // A rename that cannot be done (a folder came to stand at the name) leaves the file where it was, still
  // held, until it is discarded.
  const fs::path blocked = folder / "blocked.mkv";
  std::optional<TemporaryOutput> written = TemporaryOutput::Create(blocked, &error);
  ASSERT_TRUE(written) << error;
  fs::create_directories(blocked / "inside");
  int folder_error = 0;
  EXPECT_LT(written->Commit(&folder_error), 0);
  EXPECT_TRUE(fs::is_regular_file(folder / ".blocked.mkv.part"));
  EXPECT_TRUE(TemporaryOutput::BeingWritten(blocked));
  written->Discard();
  EXPECT_FALSE(fs::exists(folder / ".blocked.mkv.part"));
  EXPECT_TRUE(fs::is_directory(blocked / "inside"));
}

// The lock belongs to the process: held by a program that runs, the file is another conversion's; once that
// program is killed, what it left is anybody's, and the next writer of the same output takes it over.
TEST(TemporaryOutput, AFileLeftByAKilledWriterIsTakenOverEmpty) {
  const fs::path folder = TestFolder();
  const fs::path output = folder / "clip.mp4";
  const fs::path hidden = MakeFile(folder / ".clip.mp4.part", "what a killed run wrote");
  ASSERT_FALSE(TemporaryOutput::BeingWritten(output)) << "an unlocked file is a killed run's";

  std::string program = "flock";
  std::string exclusive = "--exclusive";
  std::string no_fork = "--no-fork";  // the process killed is the one that holds the lock
  std::string name = hidden.string();
  std::string command = "sleep";
  std::string seconds = "120";
  char* arguments[] = {program.data(), exclusive.data(), no_fork.data(), name.data(),
                       command.data(), seconds.data(),   nullptr};
  pid_t holder = -1;
  ASSERT_EQ(::posix_spawnp(&holder, "flock", nullptr, nullptr, arguments, environ), 0);
  // Whatever fails below, the holder does not outlive the test.
  const std::unique_ptr<pid_t, void (*)(pid_t*)> reaped(&holder, [](pid_t* pid) {
    if (*pid <= 0) return;
    ::kill(*pid, SIGKILL);
    ::waitpid(*pid, nullptr, 0);
  });
  ASSERT_TRUE(WaitFor([&] { return TemporaryOutput::BeingWritten(output); })) << "flock never held the file";
  int error = 0;
  EXPECT_FALSE(TemporaryOutput::Create(output, &error));
  EXPECT_EQ(error, AVERROR(EBUSY));
  EXPECT_EQ(Contents(hidden), "what a killed run wrote");

  const pid_t killed = std::exchange(holder, -1);
  ASSERT_EQ(::kill(killed, SIGKILL), 0);
  ASSERT_EQ(::waitpid(killed, nullptr, 0), killed);
  EXPECT_FALSE(TemporaryOutput::BeingWritten(output));
  std::optional<TemporaryOutput> written = TemporaryOutput::Create(output, &error);
  ASSERT_TRUE(written) << error;
  EXPECT_EQ(written->Size(), 0);
  WriteAll(written->Descriptor(), "this run");
  int folder_error = 0;
  ASSERT_EQ(written->Commit(&folder_error), 0);
  EXPECT_EQ(Contents(output), "this run");
  EXPECT_FALSE(fs::exists(hidden));
}

TEST(TemporaryOutput, SomethingElseAtTheHiddenNameIsNeverWrittenThrough) {
  const fs::path folder = TestFolder();
  const fs::path target = MakeFile(folder / "precious.txt", "not ours");
  fs::create_symlink(target, folder / ".linked.mp4.part");
  ASSERT_EQ(::mkfifo((folder / ".piped.mp4.part").c_str(), 0600), 0);
  for (const char* output : {"linked.mp4", "piped.mp4"}) {
    int error = 0;
    EXPECT_FALSE(TemporaryOutput::Create((folder / output).string(), &error)) << output;
    EXPECT_EQ(error, AVERROR(EEXIST)) << output;
    EXPECT_FALSE(fs::exists(folder / output)) << output;
  }
  EXPECT_TRUE(fs::is_symlink(folder / ".linked.mp4.part"));
  EXPECT_EQ(Contents(target), "not ours");
  EXPECT_TRUE(fs::is_fifo(folder / ".piped.mp4.part"));
}

}  // namespace
}  // namespace runtime
