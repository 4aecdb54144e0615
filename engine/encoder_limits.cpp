#include "engine/encoder_limits.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "runtime/library_loader.h"

namespace engine {
namespace {

// The rates of the MPEG-1 video standard (frame_rate codes 1 to 8).
constexpr AVRational kMpeg1FrameRates[] = {{24000, 1001}, {24, 1},       {25, 1}, {30000, 1001}, {30, 1},
                                           {50, 1},       {60000, 1001}, {60, 1}, {0, 0}};

// H.263 (not H.263+) codes only these source formats: sub-QCIF, QCIF, CIF, 4CIF and 16CIF.
constexpr PictureSize kH263Sizes[] = {{128, 96}, {176, 144}, {352, 288}, {704, 576}, {1408, 1152}};

// Rawvideo pixel formats that come back as themselves when the muxer's file is read, found by writing one
// picture of every format the scaler can produce (and of pal8) and reading it back with ffprobe and ffmpeg
// (FFmpeg 5.1). The AVI muxer has a FourCC (I420, YUY2, Y800, NV12, ...) or a bit depth of the bitmap header
// (pal8, bgr24, bgra, rgb555le) for these; anything else it writes with a tag that readers take for another
// format, or refuse ("Invalid pixel format"). Matroska refuses the others when the header is written;
// QuickTime writes them unreadable.
constexpr AVPixelFormat kAviRawFormats[] = {
    AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUV411P,  AV_PIX_FMT_YUV410P,
    AV_PIX_FMT_YUYV422, AV_PIX_FMT_UYVY422, AV_PIX_FMT_YVYU422,  AV_PIX_FMT_NV12,
    AV_PIX_FMT_NV21,    AV_PIX_FMT_GRAY8,   AV_PIX_FMT_PAL8,     AV_PIX_FMT_BGR24,
    AV_PIX_FMT_BGRA,    AV_PIX_FMT_RGBA,    AV_PIX_FMT_RGB555LE, AV_PIX_FMT_NONE};
constexpr AVPixelFormat kMatroskaRawFormats[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUV411P,
                                                 AV_PIX_FMT_YUV410P, AV_PIX_FMT_YUYV422, AV_PIX_FMT_UYVY422,
                                                 AV_PIX_FMT_YVYU422, AV_PIX_FMT_NV12,    AV_PIX_FMT_NV21,
                                                 AV_PIX_FMT_GRAY8,   AV_PIX_FMT_RGBA,    AV_PIX_FMT_NONE};
constexpr AVPixelFormat kQuickTimeRawFormats[] = {
    AV_PIX_FMT_YUYV422,  AV_PIX_FMT_UYVY422,  AV_PIX_FMT_RGB24,    AV_PIX_FMT_BGR24,    AV_PIX_FMT_ARGB,
    AV_PIX_FMT_RGBA,     AV_PIX_FMT_ABGR,     AV_PIX_FMT_BGRA,     AV_PIX_FMT_GRAY16BE, AV_PIX_FMT_RGB48BE,
    AV_PIX_FMT_RGB565BE, AV_PIX_FMT_RGB565LE, AV_PIX_FMT_RGB555BE, AV_PIX_FMT_RGB555LE, AV_PIX_FMT_NONE};

struct ContainerFormats {
  const char* Muxer;  // AVOutputFormat::name
  AVCodecID Codec;
  const AVPixelFormat* Formats;
};
constexpr ContainerFormats kContainerFormats[] = {
    {"avi", AV_CODEC_ID_RAWVIDEO, kAviRawFormats},
    {"matroska", AV_CODEC_ID_RAWVIDEO, kMatroskaRawFormats},
    {"mov", AV_CODEC_ID_RAWVIDEO, kQuickTimeRawFormats},
};

// Down to a multiple of `step`, but never below one step.
int RoundedDown(int value, int step) {
  return std::max(step, value / step * step);
}

PictureSize NearestH263Size(PictureSize size) {
  const auto distance = [size](const PictureSize& candidate) {
    return std::abs(candidate.Width - size.Width) + std::abs(candidate.Height - size.Height);
  };
  return *std::min_element(
      std::begin(kH263Sizes), std::end(kH263Sizes),
      [&](const PictureSize& a, const PictureSize& b) { return distance(a) < distance(b); });
}

// libopus lists no layouts, yet refuses any but the Vorbis order of each channel count (its mapping family
// 1) when it opens: "Invalid channel layout 5.1(side) for specified mapping family -1".
AVChannelLayout NativeLayout(int channels, std::uint64_t mask) {
  AVChannelLayout layout{};
  layout.order = AV_CHANNEL_ORDER_NATIVE;
  layout.nb_channels = channels;
  layout.u.mask = mask;
  return layout;
}
const AVChannelLayout kVorbisLayouts[] = {NativeLayout(1, AV_CH_LAYOUT_MONO),
                                          NativeLayout(2, AV_CH_LAYOUT_STEREO),
                                          NativeLayout(3, AV_CH_LAYOUT_SURROUND),
                                          NativeLayout(4, AV_CH_LAYOUT_QUAD),
                                          NativeLayout(5, AV_CH_LAYOUT_5POINT0_BACK),
                                          NativeLayout(6, AV_CH_LAYOUT_5POINT1_BACK),
                                          NativeLayout(7, AV_CH_LAYOUT_6POINT1),
                                          NativeLayout(8, AV_CH_LAYOUT_7POINT1),
                                          AVChannelLayout{}};

const AVChannelLayout* LayoutsOf(const AVCodec* encoder) {
  if (encoder == nullptr) return nullptr;
  if (encoder->ch_layouts != nullptr) return encoder->ch_layouts;
  if (encoder->name != nullptr && std::strcmp(encoder->name, "libopus") == 0) return kVorbisLayouts;
  return nullptr;
}

// The mask with side and back pairs swapped: 5.1(side) and 5.1 hold the same channels under other names.
std::uint64_t SidesAsBacks(std::uint64_t mask) {
  constexpr std::uint64_t kSides = AV_CH_SIDE_LEFT | AV_CH_SIDE_RIGHT;
  constexpr std::uint64_t kBacks = AV_CH_BACK_LEFT | AV_CH_BACK_RIGHT;
  const bool sides = (mask & kSides) == kSides;
  const bool backs = (mask & kBacks) == kBacks;
  if (sides == backs) return mask;
  return (mask & ~(kSides | kBacks)) | (sides ? kBacks : kSides);
}

}  // namespace

LayoutFit AcceptedChannelLayout(const AVCodec* encoder, const AVChannelLayout& wanted,
                                AVChannelLayout* chosen) {
  const runtime::AvUtilEntries& util = runtime::avutil();
  AVChannelLayout usual{};
  if (wanted.order == AV_CHANNEL_ORDER_UNSPEC || wanted.nb_channels <= 0) {
    util.av_channel_layout_default(&usual, wanted.nb_channels > 0 ? wanted.nb_channels : 2);
  } else {
    util.av_channel_layout_copy(&usual, &wanted);
  }
  const AVChannelLayout* list = LayoutsOf(encoder);
  const auto take = [&](const AVChannelLayout& layout, LayoutFit fit) {
    util.av_channel_layout_copy(chosen, &layout);
    util.av_channel_layout_uninit(&usual);
    return fit;
  };
  if (list == nullptr) return take(usual, LayoutFit::kTaken);
  const AVChannelLayout* mixed = nullptr;
  for (const AVChannelLayout* candidate = list; candidate->nb_channels > 0; ++candidate) {
    if (util.av_channel_layout_compare(candidate, &usual) == 0) return take(*candidate, LayoutFit::kTaken);
  }
  for (const AVChannelLayout* candidate = list; candidate->nb_channels > 0; ++candidate) {
    if (usual.order == AV_CHANNEL_ORDER_NATIVE && candidate->order == AV_CHANNEL_ORDER_NATIVE &&
        candidate->u.mask == SidesAsBacks(usual.u.mask)) {
      return take(*candidate, LayoutFit::kArranged);
    }
  }
  for (const AVChannelLayout* candidate = list; candidate->nb_channels > 0; ++candidate) {
    const int count = candidate->nb_channels;
    const bool below = count < usual.nb_channels;
    if (mixed == nullptr) {
      mixed = candidate;
      continue;
    }
    const bool mixed_below = mixed->nb_channels < usual.nb_channels;
    // Fewer channels than wanted beats more; of those below the most, of those above the fewest.
    if ((below && !mixed_below) || (below && count > mixed->nb_channels) ||
        (!below && !mixed_below && count < mixed->nb_channels)) {
      mixed = candidate;
    }
  }
  // The same count in another arrangement of channels (6.0 for 5.1) is a mix as well.
  return take(*mixed, LayoutFit::kMixed);
}

int AcceptedSampleRate(const AVCodec* encoder, int wanted) {
  const int* list = encoder != nullptr ? encoder->supported_samplerates : nullptr;
  if (list == nullptr || wanted <= 0) return wanted;
  int nearest = 0;
  for (const int* rate = list; *rate != 0; ++rate) {
    const auto distance = [wanted](int candidate) {
      return std::abs(static_cast<long long>(candidate) - wanted);
    };
    if (nearest == 0 || distance(*rate) < distance(nearest) ||
        (distance(*rate) == distance(nearest) && *rate > nearest)) {
      nearest = *rate;
    }
  }
  return nearest != 0 ? nearest : wanted;
}

const AVRational* FrameRatesOf(const AVCodec* encoder, int compliance) {
  if (encoder == nullptr) return nullptr;
  if (encoder->id == AV_CODEC_ID_MPEG1VIDEO && compliance > FF_COMPLIANCE_UNOFFICIAL) return kMpeg1FrameRates;
  // MPEG-2 video's list holds only rates it codes (the standard's, and others through its frame rate
  // extension).
  return encoder->supported_framerates;
}

PictureSize AcceptedPictureSize(AVCodecID encoder, AVPixelFormat format, int width, int height) {
  PictureSize size{width, height};
  if (width <= 0 || height <= 0) return size;
  if (encoder == AV_CODEC_ID_H263) return NearestH263Size(size);
  if (const AVPixFmtDescriptor* descriptor = runtime::avutil().av_pix_fmt_desc_get(format)) {
    size.Width = RoundedDown(size.Width, 1 << descriptor->log2_chroma_w);
    size.Height = RoundedDown(size.Height, 1 << descriptor->log2_chroma_h);
  }
  switch (encoder) {
    case AV_CODEC_ID_H263P:
    case AV_CODEC_ID_RV20:
      size.Width = RoundedDown(size.Width, 4);
      size.Height = RoundedDown(size.Height, 4);
      break;
    case AV_CODEC_ID_RV10:
      size.Width = RoundedDown(size.Width, 16);
      size.Height = RoundedDown(size.Height, 16);
      break;
    case AV_CODEC_ID_WMV1:
    case AV_CODEC_ID_WMV2:
      size.Width = RoundedDown(size.Width, 2);
      break;
    default:
      break;
  }
  return size;
}

const AVPixelFormat* ContainerPixelFormats(const AVOutputFormat* muxer, AVCodecID codec) {
  if (muxer == nullptr || muxer->name == nullptr) return nullptr;
  for (const ContainerFormats& entry : kContainerFormats) {
    if (entry.Codec == codec && std::strcmp(entry.Muxer, muxer->name) == 0) return entry.Formats;
  }
  return nullptr;
}

}  // namespace engine
