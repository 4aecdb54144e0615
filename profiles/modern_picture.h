// The picture size and frame rate of today's profiles: sizes named by the height of the shorter side
// ("1080p") or by width ("480 px wide"), the source's shape kept; "Auto" frame rates kept up to a device's
// limit.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "profiles/source_facts.h"

namespace profiles {

// The size both of whose sides are even, each the nearest even number to the exact one (never below 2).
PictureSize EvenSize(double width, double height);

// The output size for a size entry of a profile whose sizes are heights: "Original Size" is the source's
// (made even); "1080p" scales the source so that its shorter side is 1080, a portrait source staying
// portrait; never_enlarge keeps a source whose shorter side is already at or below it. None for an entry
// that names no size.
std::optional<PictureSize> SizeByHeight(std::string_view entry, PictureSize source, bool never_enlarge);

// "480 px wide": 480 wide, the height in the source's shape (even); "Original Size": the source's, odd sides
// and all (a palette picture has no chroma to halve).
std::optional<PictureSize> SizeByWidth(std::string_view entry, PictureSize source);

// The frame rate for the engine: "Auto" keeps the source's (empty), or max_rate where the source is faster
// and max_rate is set; "29.97 fps" gives "29.97". source_rate: 0 when unknown.
std::string ModernFrameRate(std::string_view entry, int max_rate, double source_rate);

}  // namespace profiles
