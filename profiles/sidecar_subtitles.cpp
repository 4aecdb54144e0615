/*
 * Finds text subtitle files beside a source by listing the source's directory once. An entry is
 * kept when its extension maps to a subtitle codec and its stem is either the source's stem or
 * that stem plus a dot and a readable language part. The kept entries are then sorted by path.
 * LanguageTagOfNamePart turns that part into a three-letter tag, and a part it cannot read drops
 * the file.
 */
#include "profiles/sidecar_subtitles.h"
#include "profiles/job_numbers.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

namespace profiles {
namespace {

// The codec of a text subtitle file's extension; empty for any other extension.
std::string CodecOfExtension(const std::string& extension) {
  // Lower-casing first lets ".SRT" and ".Srt" match as ".srt" does.
  const std::string lower = LowerCase(extension);
  if (lower == ".srt") return "subrip";
  if (lower == ".ass" || lower == ".ssa") return "ass";
  if (lower == ".vtt") return "webvtt";
  return {};
}

bool AllLetters(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
}

}  // namespace

std::string LanguageTagOfNamePart(const std::string& part) {
  // ISO 639-1 to the bibliographic ISO 639-2 codes that Matroska and MP4 files carry.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 30> kTwoLetter = {{
      {"ar", "ara"}, {"cs", "cze"}, {"da", "dan"}, {"de", "ger"}, {"el", "gre"}, {"en", "eng"},
      {"es", "spa"}, {"fi", "fin"}, {"fr", "fre"}, {"he", "heb"}, {"hi", "hin"}, {"hu", "hun"},
      {"id", "ind"}, {"it", "ita"}, {"ja", "jpn"}, {"ko", "kor"}, {"nl", "dut"}, {"no", "nor"},
      {"pl", "pol"}, {"pt", "por"}, {"ro", "rum"}, {"ru", "rus"}, {"sk", "slo"}, {"sv", "swe"},
      {"th", "tha"}, {"tr", "tur"}, {"uk", "ukr"}, {"vi", "vie"}, {"zh", "chi"}, {"ca", "cat"},
  }};
  const std::string lower = LowerCase(part);
  // A part with digits or other signs ("2", "x1") is no language, so it yields empty.
  if (!AllLetters(lower)) return {};
  // Any three letters pass as they are, lower-cased, without checking them against a table: "FRA"
  // comes back as "fra".
  if (lower.size() == 3) return lower;
  if (lower.size() != 2) return {};
  for (const auto& [two, three] : kTwoLetter) {
    if (two == lower) return std::string(three);
  }
  return {};
}

std::vector<SidecarSubtitle> FindSidecarSubtitles(const std::string& source_path) {
  namespace fs = std::filesystem;
  std::vector<SidecarSubtitle> found;
  const fs::path source(source_path);
  const std::string base = source.stem().string();
  std::error_code error;
  // A bare file name has an empty parent path, so the current directory is listed instead. A
  // directory that cannot be opened gives an empty list rather than an exception.
  fs::directory_iterator entries(source.parent_path().empty() ? fs::path(".") : source.parent_path(), error);
  if (error) return found;
  for (const fs::directory_entry& entry : entries) {
    const fs::path& path = entry.path();
    const std::string codec = CodecOfExtension(path.extension().string());
    // The source itself is skipped, since a source named "movie.srt" would otherwise list itself.
    // is_regular_file takes the error code, so an entry it cannot check is skipped without
    // throwing.
    if (codec.empty() || path == source || !entry.is_regular_file(error)) continue;
    const std::string stem = path.stem().string();
    SidecarSubtitle subtitle;
    subtitle.Path = path.string();
    subtitle.CodecName = codec;
    if (stem == base) {
      found.push_back(subtitle);
    } else if (stem.size() > base.size() + 1 && stem.compare(0, base.size(), base) == 0 &&
               stem[base.size()] == '.') {
      // "movie.en": a language part; "movie.part2" is another film's subtitle, not this one's.
      subtitle.Language = LanguageTagOfNamePart(stem.substr(base.size() + 1));
      // With base "movie", "movie.en.srt" has stem "movie.en" and part "en", giving "eng".
      // "movie.part2.srt" gives an empty tag and is not offered.
      if (!subtitle.Language.empty()) found.push_back(subtitle);
    }
  }
  // Sorting by full path gives name order whatever order the directory iterator yields.
  std::sort(found.begin(), found.end(),
            [](const SidecarSubtitle& a, const SidecarSubtitle& b) { return a.Path < b.Path; });
  return found;
}

}  // namespace profiles
