// A size the output must not exceed ("Target Size :", `--target-size`): the bytes it names, and the average
// video rate that brings a job of a given length and sound to it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "profiles/window_choices.h"

namespace profiles {

// "25 MB" is 25,000,000 bytes and "1 GB" 1,000,000,000: the smaller reading of a megabyte, so that the file
// fits whichever a chat app or a mail server means. "Off" and any other text: none.
std::optional<std::int64_t> TargetBytesOf(std::string_view entry);

// The run's size target: the bytes, and whether the profile's encoder makes two passes at the rate.
struct SizeTarget {
  std::int64_t Bytes = 0;
  bool TwoPasses = false;
};
// The choices' target, where the chosen profile offers one and it is not "Off".
std::optional<SizeTarget> SizeTargetOf(const WindowChoices& choices);

// Below this a picture at the smallest size a profile offers falls apart: a target that leaves less fails.
inline constexpr double kLeastVideoKbps = 100.0;

// The average video rate in kbit/s that brings seconds of picture and sound_bps of sound to at most bytes:
// the container's share (an index, headers, interleaving) and the encoders' own deviation kept aside.
double VideoKbpsForSize(std::int64_t bytes, double seconds, double sound_bps);

// "25 MB", "1.5 GB", "830 kB": a size as the target list writes it.
std::string SizeText(std::int64_t bytes);

}  // namespace profiles
