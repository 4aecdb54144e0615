// The file list kept across restarts: a small versioned text file of rows, written atomically (a temporary
// file made durable, then renamed over the old one) and read back with every kind of damage refused.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace listing {

struct SavedRow {
  std::string Path;
  bool Checked = true;
  std::string Outcome;  // what "Progress" showed: "Done", "Fail", ... or empty
  std::string Reason;   // why the row failed, in the engine's words, or empty

  bool operator==(const SavedRow&) const = default;
};

// The first line of every list file; a file with another first line is not ours (or a newer version).
inline constexpr const char* kListFileHeader = "tarvello-list 1";

// Writes rows to path + ".tmp", flushes it to disk and renames it over path, so that path always holds
// either the old list or the new one. False with *error set when any step fails (the old file stays).
bool WriteListFile(const std::string& path, const std::vector<SavedRow>& rows, std::string* error = nullptr);

// The rows of the list file at path; nullopt with *error set when the file cannot be read, is not a list
// file, or is damaged or cut short. Never throws.
std::optional<std::vector<SavedRow>> ReadListFile(const std::string& path, std::string* error = nullptr);

// The text form of a list, and its reading back (what the two functions above put in and take out of files).
std::string FormatList(const std::vector<SavedRow>& rows);
std::optional<std::vector<SavedRow>> ParseList(const std::string& text, std::string* error = nullptr);

}  // namespace listing
