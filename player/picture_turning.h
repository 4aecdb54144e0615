// Shows a stored picture as its stream's display matrix asks: a portrait phone clip stored sideways is turned
// upright here, once per picture on the video decode thread, so that the screen, the host's frames, the
// snapshots and the frame hook all get the picture as it is meant to be seen.
#pragma once

#include <cstdint>

#include "runtime/media_owners.h"
#include "runtime/picture_orientation.h"

namespace player {

// Writes the width x height plane of one byte per sample, turned, into target (as wide as the shown plane:
// orientation.ShownWidth(width, height)).
void TurnPlane(const std::uint8_t* source, int source_stride, int width, int height, std::uint8_t* target,
               int target_stride, const runtime::PictureOrientation& orientation);

// A new YUV420P picture of the shown size holding the YUV420P picture (even width and height) turned; null
// when it cannot be allocated.
runtime::FramePtr TurnedPicture(const AVFrame& picture, const runtime::PictureOrientation& orientation);

// A pixel's shape on screen once the picture is turned: a transposition swaps its sides. An unknown ratio
// (0/1) stays unknown.
AVRational ShownSampleAspect(AVRational sample_aspect, const runtime::PictureOrientation& orientation);

}  // namespace player
