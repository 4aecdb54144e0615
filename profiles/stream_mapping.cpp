/*
 * Decides from a profile's format code, in any letter case, whether its output keeps every sound
 * track or the cover picture, each by an exact match against a fixed list of codes.
 */
#include "profiles/stream_mapping.h"

#include <algorithm>
#include <initializer_list>
#include <string>

#include "profiles/job_numbers.h"

namespace profiles {
namespace {

bool OneOf(std::string_view format_code, std::initializer_list<std::string_view> codes) {
  // The code is lowered first, so "MP4" matches "mp4".
  const std::string code = LowerCase(format_code);
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

}  // namespace

bool KeepsEverySoundTrack(std::string_view format_code) {
  return OneOf(format_code, {"mkv", "mp4", "mov", "3gp", "3g2"});
}

bool KeepsCoverArt(std::string_view format_code) {
  return OneOf(format_code, {"mp3", "m4a"});
}

}  // namespace profiles
