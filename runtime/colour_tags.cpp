/*
 * Reads the four colour fields of codec parameters, a codec context or a frame as plain ints and
 * passes each through its Known* check, so a number the library does not name becomes unspecified
 * before it is ever held as the enum. The reader that takes a frame and a stream fills each tag
 * the frame leaves unspecified from the stream's tags.
 */
#include "runtime/colour_tags.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace runtime {
namespace {

// The field's bytes as an int: never loaded as the enum, whatever number it holds.
template <class Field>
int NumberIn(const Field& field) {
  // The copy below takes exactly an int's bytes, so this reader serves only int-sized enum fields.
  static_assert(sizeof(Field) == sizeof(int));
  int value = 0;
  // Copying the bytes avoids an enum load, so an out-of-range number arrives as a plain int.
  std::memcpy(&value, &field, sizeof value);
  return value;
}

ColourTags Read(int primaries, int transfer, int matrix, int range) {
  return ColourTags{KnownPrimaries(primaries), KnownTransfer(transfer), KnownMatrix(matrix),
                    KnownRange(range)};
}

}  // namespace

AVColorPrimaries KnownPrimaries(int value) {
  // 1 (BT.709) and 4 (BT.470M) to 12 (SMPTE EG 432), and 22 (EBU Tech. 3213-E); 0, 2 and 3 are reserved or
  // unspecified.
  const bool known = value == AVCOL_PRI_BT709 || (value >= AVCOL_PRI_BT470M && value <= AVCOL_PRI_SMPTE432) ||
                     value == AVCOL_PRI_EBU3213;
  return known ? static_cast<AVColorPrimaries>(value) : AVCOL_PRI_UNSPECIFIED;
}

AVColorTransferCharacteristic KnownTransfer(int value) {
  // Accepts BT709 alone, then every value from GAMMA22 up to but not including the library's
  // count; a value at or above the count maps to unspecified.
  const bool known = value == AVCOL_TRC_BT709 || (value >= AVCOL_TRC_GAMMA22 && value < AVCOL_TRC_NB);
  return known ? static_cast<AVColorTransferCharacteristic>(value) : AVCOL_TRC_UNSPECIFIED;
}

AVColorSpace KnownMatrix(int value) {
  // 0 is RGB (identity), a real matrix.
  const bool known =
      value == AVCOL_SPC_RGB || value == AVCOL_SPC_BT709 || (value >= AVCOL_SPC_FCC && value < AVCOL_SPC_NB);
  return known ? static_cast<AVColorSpace>(value) : AVCOL_SPC_UNSPECIFIED;
}

AVColorRange KnownRange(int value) {
  // Only the two defined ranges pass; unspecified itself and anything else come back as
  // unspecified.
  const bool known = value == AVCOL_RANGE_MPEG || value == AVCOL_RANGE_JPEG;
  return known ? static_cast<AVColorRange>(value) : AVCOL_RANGE_UNSPECIFIED;
}

ColourTags ColourTagsOf(const AVCodecParameters& parameters) {
  return Read(NumberIn(parameters.color_primaries), NumberIn(parameters.color_trc),
              NumberIn(parameters.color_space), NumberIn(parameters.color_range));
}

ColourTags ColourTagsOf(const AVCodecContext& context) {
  return Read(NumberIn(context.color_primaries), NumberIn(context.color_trc), NumberIn(context.colorspace),
              NumberIn(context.color_range));
}

ColourTags ColourTagsOf(const AVFrame& frame) {
  return Read(NumberIn(frame.color_primaries), NumberIn(frame.color_trc), NumberIn(frame.colorspace),
              NumberIn(frame.color_range));
}

ColourTags ColourTagsOf(const AVFrame& frame, const ColourTags& stream) {
  const ColourTags own = ColourTagsOf(frame);
  // Each field is chosen on its own: a frame tagged with BT709 primaries and an unspecified range
  // yields BT709 primaries and the stream's range.
  return ColourTags{own.Primaries != AVCOL_PRI_UNSPECIFIED ? own.Primaries : stream.Primaries,
                    own.Transfer != AVCOL_TRC_UNSPECIFIED ? own.Transfer : stream.Transfer,
                    own.Matrix != AVCOL_SPC_UNSPECIFIED ? own.Matrix : stream.Matrix,
                    own.Range != AVCOL_RANGE_UNSPECIFIED ? own.Range : stream.Range};
}

}  // namespace runtime
