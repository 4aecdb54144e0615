// The colour tags of a picture (primaries, transfer, matrix, range), read from codec parameters, codec
// contexts and frames. A damaged or hostile file can leave any number in these fields; loading such a
// number as the library's enum is undefined behaviour (UBSan: "load of value 238, which is not a valid value
// for type 'enum AVColorTransferCharacteristic'"). Every reader of the program goes through here: each field
// is read as the number it is, and a value the library does not define becomes "unspecified".
#pragma once

extern "C" {
#include <libavutil/pixfmt.h>
}

struct AVCodecParameters;
struct AVCodecContext;
struct AVFrame;

namespace runtime {

struct ColourTags {
  AVColorPrimaries Primaries = AVCOL_PRI_UNSPECIFIED;
  AVColorTransferCharacteristic Transfer = AVCOL_TRC_UNSPECIFIED;
  AVColorSpace Matrix = AVCOL_SPC_UNSPECIFIED;
  AVColorRange Range = AVCOL_RANGE_UNSPECIFIED;
  friend bool operator==(const ColourTags&, const ColourTags&) = default;
};

// Each number as the tag it names, "unspecified" for one the library does not define (the reserved values
// among them).
AVColorPrimaries KnownPrimaries(int value);
AVColorTransferCharacteristic KnownTransfer(int value);
AVColorSpace KnownMatrix(int value);
AVColorRange KnownRange(int value);

ColourTags ColourTagsOf(const AVCodecParameters& parameters);
ColourTags ColourTagsOf(const AVCodecContext& context);
ColourTags ColourTagsOf(const AVFrame& frame);

// Each of the frame's tags where it gives one, else the stream's.
ColourTags ColourTagsOf(const AVFrame& frame, const ColourTags& stream);

}  // namespace runtime
