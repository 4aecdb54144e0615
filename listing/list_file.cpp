/*
 * Turns the saved file list into a line-based text form and back, and moves it to and from disk.
 * FormatList writes the header line, one tab-separated "row" line per entry with every field
 * escaped, and a closing "end" line holding the row count. ParseList walks the text line by line:
 * the header first, a valid row on every line after it, then a closing count that matches, with
 * nothing after it. WriteListFile writes the formatted text to a sibling ".tmp" file, syncs and
 * closes it, then renames it over the target. ReadListFile reads at most about kMaxFileBytes and
 * hands the text to ParseList; each failure leaves a message in the optional error string.
 */
#include "listing/list_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>
#include <utility>

namespace listing {
namespace {

// Bounds that keep a damaged or foreign file from costing much: far above any real list.
constexpr std::size_t kMaxFileBytes = 64u << 20;
constexpr std::size_t kMaxLineBytes = 1u << 20;

constexpr char kRowTag[] = "row";
// ParseList reads the count at offset 4, the length of "end\t", so a different tag needs that
// offset changed too.
constexpr char kEndTag[] = "end";

void SetError(std::string* error, std::string text) {
  if (error != nullptr) *error = std::move(text);
}

// A field in one line: a backslash, tab, newline and every other control byte become "\xHH", so that a file
// name with any bytes in it stays on its line and between its tabs.
std::string Escape(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Only these bytes are escaped, always as lowercase hex: a tab becomes "\x09" and a backslash
    // "\x5c", while bytes 0x80 and up pass through raw.
    if (byte == '\\' || byte < 0x20 || byte == 0x7f) {
      escaped += "\\x";
      escaped += kHex[byte >> 4];
      escaped += kHex[byte & 0xf];
    } else {
      escaped += c;
    }
  }
  return escaped;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The inverse of Escape: "a\x5cb" gives "a\b". Anything Escape never writes is refused, so a
// damaged field fails instead of reading as different text.
std::optional<std::string> Unescape(std::string_view text) {
  std::string plain;
  plain.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7f) return std::nullopt;  // never written raw
    if (text[i] != '\\') {
      plain += text[i];
      continue;
    }
    // Fewer than four bytes from the backslash on means the sequence is cut off. After the two
    // digits are taken, i += 3 and the loop's increment step past all four bytes.
    if (text.size() - i < 4 || text[i + 1] != 'x') return std::nullopt;
    const int high = HexValue(text[i + 2]);
    const int low = HexValue(text[i + 3]);
    // HexValue accepts only lowercase, matching kHex, so "\x5C" is refused.
    if (high < 0 || low < 0) return std::nullopt;
    plain += static_cast<char>(high * 16 + low);
    i += 3;
  }
  return plain;
}

// Always returns at least one field: an empty line gives one empty field and "a\t" gives "a" and
// "". So five fields mean exactly four tabs.
std::vector<std::string_view> SplitTabs(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(
        line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) return fields;
    start = tab + 1;
  }
}

std::optional<SavedRow> ParseRow(std::string_view line) {
  const std::vector<std::string_view> fields = SplitTabs(line);
  if (fields.size() != 5 || fields[0] != kRowTag) return std::nullopt;
  if (fields[1] != "0" && fields[1] != "1") return std::nullopt;
  std::optional<std::string> path = Unescape(fields[2]);
  std::optional<std::string> outcome = Unescape(fields[3]);
  std::optional<std::string> reason = Unescape(fields[4]);
  // Outcome and reason may be empty; a row without a path is damaged.
  if (!path || !outcome || !reason || path->empty()) return std::nullopt;
  return SavedRow{std::move(*path), fields[1] == "1", std::move(*outcome), std::move(*reason)};
}

// Writes all of text to fd, riding over short writes and interruptions.
bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Closes the descriptor when it goes out of scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int Get() const { return fd_; }
  // Closes now, telling whether the close (the last chance for a write error) succeeded.
  bool Close() {
    // fd_ is cleared before closing, so the destructor never closes the number a second time, even
    // when this close fails.
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

std::string SystemError(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

}  // namespace

std::string FormatList(const std::vector<SavedRow>& rows) {
  std::string text = std::string(kListFileHeader) + "\n";
  for (const SavedRow& row : rows) {
    text += std::string(kRowTag) + "\t" + (row.Checked ? "1" : "0") + "\t" + Escape(row.Path) + "\t" +
            Escape(row.Outcome) + "\t" + Escape(row.Reason) + "\n";
  }
  // The closing line tells a complete file from one cut short after a whole record.
  text += std::string(kEndTag) + "\t" + std::to_string(rows.size()) + "\n";
  return text;
}

std::optional<std::vector<SavedRow>> ParseList(const std::string& text, std::string* error) {
  if (text.size() > kMaxFileBytes) {
    SetError(error, "the list file is too large");
    return std::nullopt;
  }
  std::vector<SavedRow> rows;
  std::string_view rest = text;
  bool header_seen = false;
  for (int line_number = 1; !rest.empty(); ++line_number) {
    const std::size_t newline = rest.find('\n');
    // Every line, the closing one included, must end in a newline. A last line without one means
    // the file was cut short.
    if (newline == std::string_view::npos) {
      SetError(error, "the list file is cut short at line " + std::to_string(line_number));
      return std::nullopt;
    }
    const std::string_view line = rest.substr(0, newline);
    rest.remove_prefix(newline + 1);
    if (line.size() > kMaxLineBytes) {
      SetError(error, "line " + std::to_string(line_number) + " of the list file is too long");
      return std::nullopt;
    }
    if (!header_seen) {
      if (line != kListFileHeader) {
        SetError(error, "not a list file (its first line is not \"" + std::string(kListFileHeader) + "\")");
        return std::nullopt;
      }
      header_seen = true;
      continue;
    }
    // The count is compared as text, so "end\t03" does not match three rows. Two rows need exactly
    // "end\t2" as the very last line.
    if (line.starts_with(std::string(kEndTag) + "\t")) {
      if (line.substr(4) != std::to_string(rows.size()) || !rest.empty()) {
        SetError(error, "the list file's closing line does not match its rows");
        return std::nullopt;
      }
      return rows;
    }
    std::optional<SavedRow> row = ParseRow(line);
    if (!row) {
      SetError(error, "line " + std::to_string(line_number) + " of the list file is damaged");
      return std::nullopt;
    }
    rows.push_back(std::move(*row));
  }
  // The loop ran out of text before a closing line. The header is unseen only when the text was
  // empty, since any other first line either sets it or fails.
  SetError(error, header_seen ? "the list file is cut short (no closing line)" : "the list file is empty");
  return std::nullopt;
}

bool WriteListFile(const std::string& path, const std::vector<SavedRow>& rows, std::string* error) {
  const std::string temporary = path + ".tmp";
  {
    // O_TRUNC clears a ".tmp" left over from an earlier failed write.
    FileDescriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (file.Get() < 0) {
      SetError(error, SystemError("cannot create", temporary));
      return false;
    }
    // Made durable before the rename, so that a crash right after it cannot leave an empty list behind.
    if (!WriteAll(file.Get(), FormatList(rows)) || ::fsync(file.Get()) != 0 || !file.Close()) {
      SetError(error, SystemError("cannot write", temporary));
      ::unlink(temporary.c_str());
      return false;
    }
  }
  // The rename replaces path in one step, so a reader sees the old list or the new one, never a
  // partial file.
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    SetError(error, SystemError("cannot replace", path));
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

std::optional<std::vector<SavedRow>> ReadListFile(const std::string& path, std::string* error) {
  // Catches std::exception from the stream or from growing text (such as a failed allocation), so
  // the function reports failures through its result instead of throwing them.
  try {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
      SetError(error, SystemError("cannot open", path));
      return std::nullopt;
    }
    std::string text;
    char buffer[64 * 1024];
    // The last read comes up short and fails, but gcount() still holds its bytes, so they are
    // appended. The loop ends once a read yields nothing.
    while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
      text.append(buffer, static_cast<std::size_t>(file.gcount()));
      // Checked after each chunk, so at most kMaxFileBytes plus one 64 KiB buffer is held before
      // giving up.
      if (text.size() > kMaxFileBytes) {
        SetError(error, "the list file is too large");
        return std::nullopt;
      }
    }
    // Only bad() is an error here: the eof and fail bits are set by the normal end of the file.
    if (file.bad()) {
      SetError(error, "cannot read " + path);
      return std::nullopt;
    }
    return ParseList(text, error);
  } catch (const std::exception& failure) {
    SetError(error, std::string("cannot read the list file: ") + failure.what());
    return std::nullopt;
  }
}

}  // namespace listing
