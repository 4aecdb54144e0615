/*
 * Works out the picture size and frame rate for profiles whose size entries name the shorter side
 * ("1080p") or a width ("480 px wide"). Sizes are scaled from the source's own shape and made
 * even. A frame rate entry is passed on as its number, or left to the source under a device's
 * upper limit.
 */
#include "profiles/modern_picture.h"

#include <algorithm>
#include <cmath>

#include "profiles/job_numbers.h"
#include "runtime/trim_blanks.h"

namespace profiles {
namespace {

// The number a size entry starts with ("1080p" -> 1080, "480 px wide" -> 480); 0 when it starts with none.
int LeadingNumber(std::string_view entry) {
  int value = 0;
  for (const char c : runtime::TrimBlanks(entry)) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
    // A number past 100000 gives 0, so callers treat the entry as naming no size.
    if (value > 100000) return 0;
  }
  return value;
}

bool IsOriginal(std::string_view entry) {
  return LowerCase(runtime::TrimBlanks(entry)) == "original size";
}

int NearestEven(double side) {
  // lround rounds halves away from zero: 405.0 gives 203*2 = 406, and a side below 1 gives the
  // floor of 2.
  return std::max(2, static_cast<int>(std::lround(side / 2.0)) * 2);
}

}  // namespace

PictureSize EvenSize(double width, double height) {
  return PictureSize{NearestEven(width), NearestEven(height)};
}

std::optional<PictureSize> SizeByHeight(std::string_view entry, PictureSize source, bool never_enlarge) {
  if (source.Width <= 0 || source.Height <= 0) return std::nullopt;
  const auto original = [&] {
    // An odd side cannot be held by 4:2:0 pictures: the even size just below it.
    return PictureSize{std::max(2, source.Width / 2 * 2), std::max(2, source.Height / 2 * 2)};
  };
  if (IsOriginal(entry)) return original();
  const int shorter_target = LeadingNumber(entry);
  if (shorter_target <= 0) return std::nullopt;
  const int shorter = std::min(source.Width, source.Height);
  // Equality also keeps the source: a 1280x720 source with "720p" stays 1280x720.
  if (never_enlarge && shorter <= shorter_target) return original();
  const double scale = static_cast<double>(shorter_target) / static_cast<double>(shorter);
  // For 1920x1080 with "720p" the scale is 720/1080; EvenSize gives 1280x720. A portrait 1080x1920
  // gives 720x1280.
  PictureSize scaled = EvenSize(source.Width * scale, source.Height * scale);
  // The shorter side is exactly the one named.
  if (source.Width <= source.Height) {
    scaled.Width = shorter_target;
  } else {
    scaled.Height = shorter_target;
  }
  return scaled;
}

std::optional<PictureSize> SizeByWidth(std::string_view entry, PictureSize source) {
  if (source.Width <= 0 || source.Height <= 0) return std::nullopt;
  if (IsOriginal(entry)) return source;
  const int width = LeadingNumber(entry);
  if (width <= 0) return std::nullopt;
  // For "480 px wide" on 1920x1080 the height is 480*1080/1920 = 270, so the size is 480x270.
  return EvenSize(width, static_cast<double>(width) * source.Height / source.Width);
}

std::string ModernFrameRate(std::string_view entry, int max_rate, double source_rate) {
  const std::string text(runtime::TrimBlanks(entry));
  // A named rate is kept up to its first blank: "29.97 fps" gives "29.97".
  if (LowerCase(text) != "auto") return text.substr(0, text.find(' '));
  // The 0.01 margin keeps a source just over the limit (30.005 with a limit of 30) at its own
  // rate. A 59.94 source with a limit of 30 gives "30". An unknown rate of 0 never passes the
  // test.
  if (max_rate > 0 && source_rate > max_rate + 0.01) return std::to_string(max_rate);
  return {};
}

}  // namespace profiles
