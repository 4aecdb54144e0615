// The road a source's picture takes to an encoder, decided in one place from what the source is and what the
// encoder needs. In order: deinterlaced (when asked), shown as meant (turned upright by the stream's display
// matrix, tone-mapped from HDR to SDR for an 8-bit encoder), then cropped, scaled and padded into the
// output's frame and converted to the encoder's pixel format; the output carries the colour tags of what it
// holds. This file decides the part that depends on the source (what the outputs start from) and the tags;
// the crop, scale and pad come from the task's options.
#pragma once

#include <string>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
}

#include "runtime/colour_tags.h"
#include "runtime/dynamic_range.h"
#include "runtime/picture_orientation.h"

namespace engine {

// What a decoded picture of the source is.
struct SourcePicture {
  int Width = 0;
  int Height = 0;
  AVPixelFormat Format = AV_PIX_FMT_NONE;
  AVRational Aspect{0, 1};  // sample aspect ratio; 0/1 when unknown
  runtime::PictureOrientation Orientation;
  AVColorPrimaries Primaries = AVCOL_PRI_UNSPECIFIED;
  AVColorTransferCharacteristic Transfer = AVCOL_TRC_UNSPECIFIED;
  AVColorSpace Matrix = AVCOL_SPC_UNSPECIFIED;
  AVColorRange Range = AVCOL_RANGE_UNSPECIFIED;
};

// The colour tags an output writes: the same four tags the program reads from its inputs.
using ColourTags = runtime::ColourTags;

// The picture the outputs' crop, scale and pad start from.
struct ShownPicture {
  std::string Chain;  // the filters that make it from the decoded picture; empty: the decoded picture itself
  int Width = 0;
  int Height = 0;
  AVPixelFormat Format = AV_PIX_FMT_NONE;
  AVRational Aspect{0, 1};
  bool ToneMapped = false;
  ColourTags Colour;  // what its values mean
};

// The curve that brings HDR highlights into SDR: "mobius" keeps the picture's usual range as it is and
// compresses only what lies above it, so faces and skies keep their contrast.
inline constexpr const char* kToneMapCurve = "mobius";
// The light level (cd/m²) that SDR white stands for when HDR light is made linear.
inline constexpr int kSdrWhiteNits = 100;

// Whether every component of the format has at most 8 bits.
bool IsEightBitFormat(AVPixelFormat format);

// The picture the outputs start from, for encoders of encoder_format. HDR (PQ, HLG) is tone-mapped to
// BT.709 4:2:0 when encoder_format has 8 bits per component; other pictures keep their format and colour.
ShownPicture PlanShownPicture(const SourcePicture& source, AVPixelFormat encoder_format);

// The tags of an output of encoder_format made from shown: its colour, with the range of what the scaler
// writes. The scaler reads formats named "J" (yuvj420p ...) as full range and all other YUV formats as
// they are; so converting a full-range "J" picture into a plain YUV format makes it limited, converting into
// a "J" format makes it full, and anything else keeps the range the picture had.
ColourTags OutputColourTags(const ShownPicture& shown, AVPixelFormat encoder_format, bool converted);

}  // namespace engine
