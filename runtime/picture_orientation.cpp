#include "runtime/picture_orientation.h"

#include <cstdlib>
#include <cstring>

#include "runtime/library_entries.h"

namespace runtime {
namespace {

// The eight orientations, in the order Transpose, MirrorX, MirrorY (bit 2, 1, 0), with what they are.
struct OrientationRow {
  const char* Chain;
  int ClockwiseDegrees;  // after a left-right mirror where the orientation is mirrored
};
constexpr OrientationRow kRows[8] = {
    {"", 0},                         // upright
    {"vflip", 180},                  // top and bottom swapped: a mirror turned half round
    {"hflip", 0},                    // a mirror
    {"hflip,vflip", 180},            // half a turn
    {"transpose=cclock_flip", 270},  // the transposition itself, a mirror turned
    {"transpose=cclock", 270},       // a quarter turn counter-clockwise
    {"transpose=clock", 90},         // a quarter turn clockwise
    {"transpose=clock_flip", 90},    // the other diagonal: a mirror turned
};

const OrientationRow& RowOf(const PictureOrientation& o) {
  return kRows[(o.Transpose ? 4 : 0) | (o.MirrorX ? 2 : 0) | (o.MirrorY ? 1 : 0)];
}

}  // namespace

int PictureOrientation::ClockwiseDegrees() const {
  return RowOf(*this).ClockwiseDegrees;
}

PictureOrientation OrientationOfMatrix(const std::int32_t matrix[9]) {
  // A stored point (p, q) is shown at (a p + c q, b p + d q), both with y pointing down.
  const std::int64_t a = matrix[0];
  const std::int64_t b = matrix[1];
  const std::int64_t c = matrix[3];
  const std::int64_t d = matrix[4];
  const std::int64_t diagonal = std::llabs(a) + std::llabs(d);
  const std::int64_t crossed = std::llabs(b) + std::llabs(c);
  PictureOrientation orientation;
  if (diagonal > crossed && a != 0 && d != 0) {
    orientation.MirrorX = a < 0;
    orientation.MirrorY = d < 0;
  } else if (crossed > diagonal && b != 0 && c != 0) {
    // Shown (c q, b p): the transposition (q, p), then a sign for each axis.
    orientation.Transpose = true;
    orientation.MirrorX = c < 0;
    orientation.MirrorY = b < 0;
  }
  return orientation;
}

PictureOrientation OrientationOfStream(const AVStream& stream) {
  for (int index = 0; index < stream.nb_side_data; ++index) {
    const AVPacketSideData& side = stream.side_data[index];
    if (side.type != AV_PKT_DATA_DISPLAYMATRIX || side.data == nullptr ||
        side.size < static_cast<decltype(side.size)>(9 * sizeof(std::int32_t))) {
      continue;
    }
    std::int32_t matrix[9];
    std::memcpy(matrix, side.data, sizeof matrix);
    return OrientationOfMatrix(matrix);
  }
  return {};
}

std::string OrientationFilterChain(const PictureOrientation& orientation) {
  return RowOf(orientation).Chain;
}

std::string OrientationText(const PictureOrientation& orientation) {
  if (orientation.IsUpright()) return {};
  const int degrees = orientation.ClockwiseDegrees();
  const std::string turn = degrees == 0     ? std::string()
                           : degrees == 180 ? std::string("turned 180°")
                                            : "turned " + std::to_string(degrees) + "° clockwise";
  if (!orientation.Mirrored()) return turn;
  return turn.empty() ? "mirrored" : "mirrored and " + turn;
}

}  // namespace runtime
