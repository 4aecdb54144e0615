// The picture rate of a video stream, decided in one place for the conversion, the job builder's "Auto"
// and the probe. The container's base rate (r_frame_rate) is what the pictures are timed by, except where
// it is only the time base read backwards: an MP4 track whose time base is 1/90000 and which holds no
// sample (phone editors write such tracks) reads as 90000 pictures a second, and a variable-rate stream can
// read as its time base's hint while its average rate tells the truth.
#pragma once

extern "C" {
#include <libavutil/rational.h>
}

struct AVStream;

namespace runtime {

// Faster than any camera's picture stream that is meant to be played as it is: a rate above it that is only
// the time base's hint is no rate.
inline constexpr int kMostPicturesPerSecond = 1000;

// The picture rate read from the rates the demuxer measured and the time base: the base rate unless it is
// the time base's hint and the average rate is known, then the average; a hint above
// kMostPicturesPerSecond without an average, or no rate at all, gives 0/0 (unknown).
AVRational PictureRateOf(AVRational base_rate, AVRational average_rate, AVRational time_base);
AVRational PictureRateOf(const AVStream& stream);

// Whether the video stream holds pictures to convert, as far as its container tells: no cover picture, and
// not a track the container knows to be empty (no frames and no rate of its own).
bool HoldsMovingPictures(const AVStream& stream);

}  // namespace runtime
