/*
 * Sets the output picture's frame size, aspect ratio and padding in the engine's option record
 * from a size entry and the source's picture size. ApplyFrameSize writes the chosen size as it
 * stands and clears the padding. ComputeLetterbox fits the source's shape inside the chosen size
 * and pads the rest, writing nothing when a size cannot be read.
 */
#include "profiles/letterbox.h"

#include <cmath>

#include "profiles/job_numbers.h"
#include "runtime/trim_blanks.h"

namespace profiles {
namespace {

struct SizeParts {
  std::string Width;
  std::string Height;
};

// Split at the first "x"; a text without one gives itself and "".
SizeParts SplitSize(std::string_view size) {
  const std::size_t x = size.find('x');
  if (x == std::string_view::npos) return {std::string(size), {}};
  return {std::string(size.substr(0, x)), std::string(size.substr(x + 1))};
}

// "352x288 (CIF)" gives "352x288".
std::string WithoutNote(std::string text) {
  // The cut happens only when a note in brackets is present, and it is made at the first blank;
  // text without '(' is kept whole.
  if (text.find('(') != std::string::npos) text = text.substr(0, text.find(' '));
  return text;
}

bool IsOriginalSize(std::string_view lower_size_text) {
  return lower_size_text == "original size";
}

// A scaled side as a whole, even number of pixels: the decimal text cut at its point; an odd number ending
// in 1 goes up, any other odd number down (241 -> 242, 243 -> 242, 405 -> 404).
bool EvenWholeSide(double side, long long& whole) {
  // Cutting the decimal text at its point truncates toward zero; text in exponent form is refused,
  // so very large or very small sides give false.
  const std::string text = DecimalText(side);
  const std::string integral = text.substr(0, text.find('.'));
  double value = 0.0;
  if (integral.find_first_of("eE") != std::string::npos || !ParseDecimal(integral, value)) return false;
  whole = static_cast<long long>(value);
  if (whole % 2 != 0) whole += integral.back() == '1' ? 1 : -1;
  return true;
}

// Half of the difference, made even by going down; false when the half is no whole number.
bool EvenPadding(long long target, long long side, long long& padding) {
  const long long difference = target > side ? target - side : side - target;
  // An odd difference cannot be split between two equal sides, so there is no letterbox.
  if (difference % 2 != 0) return false;
  padding = difference / 2;
  // Rounding the padding down moves two pixels into the picture: with a side of 406 in a target of
  // 576, the padding is 84, not 85, and the frame is 408 high.
  if (padding % 2 != 0) --padding;
  return true;
}

}  // namespace

void ApplyFrameSize(std::string_view size_text, const std::optional<PictureSize>& source,
                    engine::TOutputOptions& options) {
  // No blanks are trimmed here, unlike ComputeLetterbox, so " Original Size" is split as a size.
  const std::string size = WithoutNote(LowerCase(size_text));
  SizeParts parts;
  if (!IsOriginalSize(size)) {
    parts = SplitSize(size);
  } else {
    // With no source picture, "Original Size" leaves every field of the record as it was.
    if (!source) return;
    parts = SplitSize(PictureSizeText(source));
  }
  double width = 0.0;
  double height = 0.0;
  if (ParseDecimal(parts.Width, width) && ParseDecimal(parts.Height, height)) {
    // For 1920x1080 the aspect is the first six characters of 1.7777..., so the fraction is cut,
    // not rounded.
    options.FrameAspectRatio = DecimalText(width / height).substr(0, 6);
  } else {
    options.FrameAspectRatio = "1.3333";
  }
  // The frame size is written from the raw parts even when they failed to parse.
  options.FrameSize = parts.Width + "x" + parts.Height;
  // Clearing the padding keeps a letterbox from an earlier fill out of this output.
  options.PadTop = options.PadBottom = options.PadLeft = options.PadRight = 0;
}

bool ComputeLetterbox(std::string_view size_text, const std::optional<PictureSize>& source_picture,
                      engine::TOutputOptions& options) {
  // Returning false leaves the record untouched, so the caller's plain frame size stands.
  if (!source_picture) return false;
  const std::string source = PictureSizeText(source_picture);
  std::string target(runtime::TrimBlanks(LowerCase(size_text)));
  if (IsOriginalSize(target)) {
    target = source;
  } else {
    target = WithoutNote(target);
  }

  const SizeParts source_parts = SplitSize(source);
  const SizeParts target_parts = SplitSize(target);
  double sw = 0.0, sh = 0.0, tw = 0.0, th = 0.0;
  if (!ParseDecimal(source_parts.Width, sw) || !ParseDecimal(source_parts.Height, sh) || sw == 0.0 ||
      sh == 0.0) {
    return false;
  }
  // The target must be whole, nonzero pixel counts; the source may hold fractions.
  if (!ParseDecimal(target_parts.Width, tw) || !ParseDecimal(target_parts.Height, th) || tw == 0.0 ||
      th == 0.0 || tw != std::trunc(tw) || th != std::trunc(th)) {
    return false;
  }
  const long long target_width = static_cast<long long>(tw);
  const long long target_height = static_cast<long long>(th);
  const double source_aspect = sw / sh;
  const double height_at_target_width = tw / source_aspect;

  // The source already has the target's shape: only FrameSize is written, and aspect and padding
  // stay as they were.
  if (height_at_target_width == th) {
    options.FrameSize = target;
    return true;
  }
  long long side = 0;
  long long padding = 0;
  // A wider source, bars above and below. For 1920x1080 into 720x576: the height is 405, made 404;
  // the padding is (576-404)/2 = 86; the frame is 720x404 with 86 at the top and at the bottom.
  if (height_at_target_width < th) {
    if (!EvenWholeSide(height_at_target_width, side) || !EvenPadding(target_height, side, padding))
      return false;
    options.FrameSize = std::to_string(target_width) + "x" + std::to_string(target_height - 2 * padding);
    options.PadTop = options.PadBottom = static_cast<int>(padding);
  } else {
    // A narrower source, bars at the sides. For 1440x1080 into 1280x720: the width is 960; the
    // padding is 160 on each side; the frame is 960x720.
    if (!EvenWholeSide(source_aspect * th, side) || !EvenPadding(target_width, side, padding)) return false;
    options.FrameSize = std::to_string(target_width - 2 * padding) + "x" + std::to_string(target_height);
    options.PadLeft = options.PadRight = static_cast<int>(padding);
  }
  // The aspect is the whole target's, since the padded picture fills it, and this text is not cut
  // to six characters.
  options.FrameAspectRatio = DecimalText(tw / th);
  return true;
}

}  // namespace profiles
