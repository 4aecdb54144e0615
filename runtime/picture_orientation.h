// How a video stream's pictures are meant to be shown. A phone stores what its sensor saw and writes a
// display matrix that turns (or mirrors) the stored picture upright; every player applies it, so a
// conversion, the probe's size and the preview apply it too.
#pragma once

#include <cstdint>
#include <string>

struct AVStream;

namespace runtime {

// The matrix's effect on the stored picture, as a transposition followed by mirrors, in picture
// coordinates (x to the right, y down).
struct PictureOrientation {
  bool Transpose = false;  // rows become columns: the shown picture is as wide as the stored one is high
  bool MirrorX = false;    // then left and right swap
  bool MirrorY = false;    // then top and bottom swap

  bool IsUpright() const { return !Transpose && !MirrorX && !MirrorY; }
  // A mirror image (the matrix's determinant is negative); no turn alone undoes it.
  bool Mirrored() const { return Transpose != (MirrorX != MirrorY); }
  // The turn, clockwise, that the orientation comes to once a mirror (left and right) is taken out first:
  // 0, 90, 180 or 270.
  int ClockwiseDegrees() const;
  // The shown size of a stored width x height picture.
  int ShownWidth(int width, int height) const { return Transpose ? height : width; }
  int ShownHeight(int width, int height) const { return Transpose ? width : height; }

  friend bool operator==(const PictureOrientation&, const PictureOrientation&) = default;
};

// A display matrix (nine 32-bit numbers, 16.16 fixed point for the first two columns, as the containers
// store it) read as the nearest of the eight quarter turns and mirrors. A matrix that is no such turn (a
// shear, a zero matrix) reads as upright.
PictureOrientation OrientationOfMatrix(const std::int32_t matrix[9]);

// The orientation the stream's display matrix asks for; upright without one.
PictureOrientation OrientationOfStream(const AVStream& stream);

// The filter chain that shows the stored picture as meant ("transpose=clock", "hflip,vflip"); empty when it
// is upright.
std::string OrientationFilterChain(const PictureOrientation& orientation);

// For people: "turned 90° clockwise", "turned 180°", "mirrored", "mirrored and turned 90° clockwise"; empty
// when upright.
std::string OrientationText(const PictureOrientation& orientation);

}  // namespace runtime
