// How long a source's picture and sound really last, measured from the streams themselves: for a source
// whose container tells a length that its streams do not have (an AVI from GStreamer whose sound stops
// long before its picture, and whose sound stream states no length of its own).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "probe/av_probe.h"

namespace profiles {

// The longer of the wanted streams: the first sound stream decoded (the samples it gives), the first
// picture stream that is no cover read to its last packet's end. Nothing when the file cannot be read, a
// wanted stream is missing or the reading takes longer than budget. Opens the file with probe and closes
// it again.
std::optional<std::int64_t> MeasureStreamsLength(probe::TCustomAVProbe& probe, const std::string& path,
                                                 bool picture, bool sound, std::chrono::milliseconds budget);

}  // namespace profiles
