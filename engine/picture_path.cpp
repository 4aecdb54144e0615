/*
 * Works out what the outputs' crop, scale and pad start from, using the source picture's size,
 * orientation, format and colour tags, and which colour tags an output writes. PlanShownPicture
 * turns the size and sample aspect by the orientation. For an HDR source feeding an 8-bit encoder,
 * it puts a zscale and tonemap chain ahead of the orientation filters and retags the result as
 * BT.709 limited-range 4:2:0. OutputColourTags starts from the shown picture's tags and changes
 * only the range, following the scaler's treatment of "J" formats.
 */
#include "engine/picture_path.h"

#include "runtime/library_loader.h"
#include "runtime/text_format.h"

namespace engine {
namespace {

// The "J" YUV formats are the only ones whose format alone implies full range.
bool IsFullRangeFormat(AVPixelFormat format) {
  switch (format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P:
      return true;
    default:
      return false;
  }
}

// A range tag on the source always wins; without one, a "J" format means full range and anything
// else stays unspecified rather than being assumed limited.
AVColorRange RangeOf(const SourcePicture& source) {
  if (source.Range != AVCOL_RANGE_UNSPECIFIED) return source.Range;
  return IsFullRangeFormat(source.Format) ? AVCOL_RANGE_JPEG : AVCOL_RANGE_UNSPECIFIED;
}

// The zscale names of what an HDR picture is; what the source leaves unsaid is what HDR video uses.
const char* TransferName(AVColorTransferCharacteristic transfer) {
  // Only HLG is named as such; every other transfer, unspecified included, reaches zscale as PQ.
  return transfer == AVCOL_TRC_ARIB_STD_B67 ? "arib-std-b67" : "smpte2084";
}

const char* PrimariesName(AVColorPrimaries primaries) {
  switch (primaries) {
    case AVCOL_PRI_BT709:
      return "bt709";
    case AVCOL_PRI_SMPTE432:
      return "smpte432";
    default:
      return "bt2020";
  }
}

const char* MatrixName(AVColorSpace matrix) {
  switch (matrix) {
    case AVCOL_SPC_BT709:
      return "bt709";
    case AVCOL_SPC_BT2020_CL:
      return "bt2020c";
    default:
      return "bt2020nc";
  }
}

// Light made linear (SDR white at kSdrWhiteNits), the primaries brought to BT.709 in floating point, the
// highlights compressed by the curve, then BT.709's transfer and matrix in limited range, dithered to 8 bits.
std::string ToneMapChain(const SourcePicture& source) {
  // The range picks zscale's input range: full gives "pc", while limited and unspecified both give
  // "tv".
  const AVColorRange range = RangeOf(source);
  return runtime::TextFormat(
      "zscale=tin=%s:pin=%s:min=%s:rin=%s:t=linear:npl=%d,format=gbrpf32le,zscale=p=bt709,"
      "tonemap=tonemap=%s:desat=0,zscale=t=bt709:m=bt709:r=tv:d=error_diffusion,format=yuv420p",
      TransferName(source.Transfer), PrimariesName(source.Primaries), MatrixName(source.Matrix),
      range == AVCOL_RANGE_JPEG ? "pc" : "tv", kSdrWhiteNits, kToneMapCurve);
}

}  // namespace

// A format the library cannot describe counts as not 8-bit, so an unknown encoder format never
// triggers tone mapping.
bool IsEightBitFormat(AVPixelFormat format) {
  const AVPixFmtDescriptor* descriptor = runtime::avutil().av_pix_fmt_desc_get(format);
  if (descriptor == nullptr) return false;
  for (int component = 0; component < descriptor->nb_components; ++component) {
    if (descriptor->comp[component].depth > 8) return false;
  }
  return true;
}

ShownPicture PlanShownPicture(const SourcePicture& source, AVPixelFormat encoder_format) {
  ShownPicture shown;
  shown.Width = source.Orientation.ShownWidth(source.Width, source.Height);
  shown.Height = source.Orientation.ShownHeight(source.Width, source.Height);
  shown.Format = source.Format;
  shown.Aspect = source.Aspect;
  // Transposing swaps the axes, so a 4:3 sample aspect becomes 3:4; an unknown 0/1 aspect is kept
  // as it is.
  if (source.Orientation.Transpose && source.Aspect.num > 0 && source.Aspect.den > 0) {
    shown.Aspect = AVRational{source.Aspect.den, source.Aspect.num};
  }
  shown.Colour = ColourTags{source.Primaries, source.Transfer, source.Matrix, RangeOf(source)};

  std::string chain;
  // Any transfer that the runtime does not class as standard dynamic range counts as HDR here.
  const bool hdr = runtime::DynamicRangeOf(source.Transfer) != runtime::DynamicRange::kStandard;
  if (hdr && IsEightBitFormat(encoder_format)) {
    // Tone-mapped before the turn: the turn then moves 8-bit pictures, not 10-bit or float ones.
    chain = ToneMapChain(source);
    shown.ToneMapped = true;
    shown.Format = AV_PIX_FMT_YUV420P;
    shown.Colour = ColourTags{AVCOL_PRI_BT709, AVCOL_TRC_BT709, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG};
  }
  const std::string turn = runtime::OrientationFilterChain(source.Orientation);
  // The turn is joined after the tone map with a comma; with neither, the chain stays empty and
  // the decoded picture is used directly.
  if (!turn.empty()) chain += (chain.empty() ? "" : ",") + turn;
  shown.Chain = chain;
  return shown;
}

ColourTags OutputColourTags(const ShownPicture& shown, AVPixelFormat encoder_format, bool converted) {
  ColourTags tags = shown.Colour;
  // For example, a yuvj420p picture converted to yuv420p is tagged limited, and any output in a
  // "J" format is tagged full; if converted is false and the encoder format is not "J", the shown
  // range is kept.
  if (IsFullRangeFormat(encoder_format)) {
    tags.Range = AVCOL_RANGE_JPEG;
  } else if (converted && IsFullRangeFormat(shown.Format)) {
    tags.Range = AVCOL_RANGE_MPEG;
  }
  return tags;
}

}  // namespace engine
