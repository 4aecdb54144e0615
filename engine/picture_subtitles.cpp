/*
 * Decodes a file's whole bitmap-subtitle stream in advance into timed ARGB rectangles, then blends
 * the subtitle showing at a given time into 8-bit planar YUV frames. Load must run first; it fills
 * subtitles_, sorted by start time in microseconds, records the decoder's canvas size, and on
 * failure leaves the list empty with error_text_ set. TakesFormat tells callers which frames
 * DrawInto can write to. DrawInto picks the latest subtitle that has started, stretches its
 * rectangles from the canvas to the frame, converts colours with the frame's matrix and range, and
 * alpha-blends luma and subsampled chroma.
 */
#include "engine/picture_subtitles.h"

#include <algorithm>
#include <limits>
#include <mutex>

#include "runtime/colour_tags.h"
#include "runtime/file_io.h"
#include "runtime/library_loader.h"
#include "runtime/media_owners.h"
#include "runtime/open_error_text.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace engine {
namespace {

// Subtitle times are kept in microseconds, the library's AV_TIME_BASE unit.
constexpr AVRational kMicroseconds{1, AV_TIME_BASE};
// Marks a subtitle with no end of its own; Load lowers it to the next subtitle's start.
constexpr std::int64_t kUntilNext = std::numeric_limits<std::int64_t>::max();

// Frees the decoded subtitle's rectangles when the scope ends, including on each continue that
// follows decoding.
struct SubtitleFreer {
  AVSubtitle& subtitle;
  ~SubtitleFreer() { runtime::avcodec().avsubtitle_free(&subtitle); }
};

// A colour of the subtitle in the picture's YUV, with its opacity (0..255).
struct YuvColour {
  int Y = 0;
  int U = 0;
  int V = 0;
  int Alpha = 0;
};

// The picture's colour matrix and range turn a subtitle's RGB into its YUV values.
class ColourConverter {
 public:
  // BT.709 weights are used when the frame is tagged BT.709, or untagged and taller than 576
  // lines; all other frames get BT.601 weights. An untagged 1280x720 frame, for example, uses
  // 0.2126 and 0.0722.
  explicit ColourConverter(const AVFrame& picture) {
    const runtime::ColourTags tags = runtime::ColourTagsOf(picture);
    const bool hd =
        tags.Matrix == AVCOL_SPC_BT709 || (tags.Matrix == AVCOL_SPC_UNSPECIFIED && picture.height > 576);
    kr_ = hd ? 0.2126 : 0.299;
    kb_ = hd ? 0.0722 : 0.114;
    const auto format = static_cast<AVPixelFormat>(picture.format);
    // Full range comes from a range tag or from a "J" pixel format.
    full_ = tags.Range == AVCOL_RANGE_JPEG || format == AV_PIX_FMT_YUVJ420P ||
            format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P || format == AV_PIX_FMT_YUVJ440P;
  }

  // argb holds alpha in the top byte, then red, green and blue. Opaque white (all bytes 0xFF)
  // gives y=1 and cb=cr=0, so Y=235 and U=V=128 in limited range, or Y=255 in full range.
  YuvColour Convert(std::uint32_t argb) const {
    const double r = static_cast<double>((argb >> 16) & 0xFF) / 255.0;
    const double g = static_cast<double>((argb >> 8) & 0xFF) / 255.0;
    const double b = static_cast<double>(argb & 0xFF) / 255.0;
    const double y = kr_ * r + (1.0 - kr_ - kb_) * g + kb_ * b;
    const double cb = (b - y) / (2.0 * (1.0 - kb_));
    const double cr = (r - y) / (2.0 * (1.0 - kr_));
    YuvColour colour;
    colour.Alpha = static_cast<int>(argb >> 24);
    colour.Y = Clamp(full_ ? 255.0 * y : 16.0 + 219.0 * y);
    colour.U = Clamp(128.0 + (full_ ? 255.0 : 224.0) * cb);
    colour.V = Clamp(128.0 + (full_ ? 255.0 : 224.0) * cr);
    return colour;
  }

 private:
  // Adding 0.5 before truncating rounds the non-negative results to nearest; the clamp keeps
  // out-of-gamut values within a byte.
  static int Clamp(double value) { return std::clamp(static_cast<int>(value + 0.5), 0, 255); }

  double kr_ = 0.299;
  double kb_ = 0.114;
  bool full_ = false;
};

// Rounded alpha mix: alpha 255 writes the value and alpha 0 keeps the sample. For example, sample
// 16, value 235 and alpha 128 give (2032+30080+127)/255 = 126.
void Blend(std::uint8_t& sample, int value, int alpha) {
  sample = static_cast<std::uint8_t>((sample * (255 - alpha) + value * alpha + 127) / 255);
}

}  // namespace

// Accepts only 8-bit three-plane YUV with one byte per sample and each component on its own plane,
// which is the layout DrawInto writes. yuv420p passes; nv12 fails because its chroma components
// share a plane.
bool PictureSubtitleTrack::TakesFormat(int pixel_format) {
  const AVPixFmtDescriptor* descriptor =
      runtime::avutil().av_pix_fmt_desc_get(static_cast<AVPixelFormat>(pixel_format));
  if (descriptor == nullptr || descriptor->nb_components != 3) return false;
  if ((descriptor->flags & AV_PIX_FMT_FLAG_PLANAR) == 0 ||
      (descriptor->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BE)) != 0) {
    return false;
  }
  for (int component = 0; component < 3; ++component) {
    const AVComponentDescriptor& comp = descriptor->comp[component];
    if (comp.depth != 8 || comp.plane != component || comp.step != 1) return false;
  }
  return true;
}

// The previous track is cleared first, so a failed Load leaves no subtitles behind.
bool PictureSubtitleTrack::Load(const std::string& file_name, int stream_index, std::int64_t ts_offset) {
  subtitles_.clear();
  error_text_.clear();
  const auto& format_library = runtime::avformat();
  const auto& codec_library = runtime::avcodec();

  int error = 0;
  runtime::FileIoPtr io = runtime::OpenFileIo(file_name, AVIO_FLAG_READ, &error);
  if (io == nullptr) {
    error_text_ = runtime::OpenErrorText(file_name, error);
    return false;
  }
  runtime::FormatContextPtr allocated(format_library.avformat_alloc_context());
  if (allocated == nullptr) {
    error_text_ = "avformat_alloc_context failed";
    return false;
  }
  // The format context reads through io. io keeps ownership and, being declared before format, is
  // destroyed after it.
  allocated->pb = io.get();
  // avformat_open_input frees the context when it fails, so ownership is released before the call
  // and taken back by format only on success.
  AVFormatContext* opening = allocated.release();
  const std::string library_name = runtime::LibraryFileName(file_name);
  const int opened = format_library.avformat_open_input(&opening, library_name.c_str(), nullptr, nullptr);
  if (opened < 0) {
    error_text_ = runtime::OpenErrorText(file_name, opened);
    return false;
  }
  const runtime::InputFormatPtr format(opening);
  {
    std::lock_guard lock(runtime::CodecLock());
    const int found = format_library.avformat_find_stream_info(format.get(), nullptr);
    if (found < 0) {
      error_text_ = runtime::DescribeLibraryError("Reading the streams of", file_name, found);
      return false;
    }
  }
  // The negative check comes first, which makes the unsigned comparison with nb_streams sound.
  if (stream_index < 0 || static_cast<unsigned>(stream_index) >= format->nb_streams) {
    error_text_ = "'" + file_name + "' has no stream " + std::to_string(stream_index);
    return false;
  }
  const AVStream& stream = *format->streams[stream_index];
  const AVCodecDescriptor* descriptor = codec_library.avcodec_descriptor_get(stream.codecpar->codec_id);
  const AVCodec* decoder = codec_library.avcodec_find_decoder(stream.codecpar->codec_id);
  // Only codecs flagged as bitmap subtitles with a decoder pass; text subtitles are rejected here.
  if (descriptor == nullptr || (descriptor->props & AV_CODEC_PROP_BITMAP_SUB) == 0 || decoder == nullptr) {
    error_text_ =
        "stream " + std::to_string(stream_index) + " of '" + file_name + "' holds no picture subtitles";
    return false;
  }
  runtime::CodecContextPtr context(codec_library.avcodec_alloc_context3(decoder));
  if (context == nullptr) {
    error_text_ = "avcodec_alloc_context3 failed";
    return false;
  }
  int code = codec_library.avcodec_parameters_to_context(context.get(), stream.codecpar);
  if (code >= 0) {
    // The packet time base lets the decoder read packet times in the stream's units.
    context->pkt_timebase = stream.time_base;
    std::lock_guard lock(runtime::CodecLock());
    code = codec_library.avcodec_open2(context.get(), decoder, nullptr);
  }
  if (code < 0) {
    error_text_ = runtime::DescribeLibraryError("Opening the subtitle decoder for", file_name, code);
    return false;
  }
  // Other streams are discarded so the demuxer can skip them; the stream check in the loop still
  // drops any packet that arrives anyway.
  for (unsigned index = 0; index < format->nb_streams; ++index) {
    if (static_cast<int>(index) != stream_index) format->streams[index]->discard = AVDISCARD_ALL;
  }

  runtime::PacketPtr packet(codec_library.av_packet_alloc());
  if (packet == nullptr) {
    error_text_ = "av_packet_alloc failed";
    return false;
  }
  while ((code = format_library.av_read_frame(format.get(), packet.get())) >= 0) {
    if (packet->stream_index != stream_index) {
      codec_library.av_packet_unref(packet.get());
      continue;
    }
    // The packet's time is taken before the packet is unreferenced, because the unref clears it.
    const std::int64_t packet_time = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    AVSubtitle subtitle{};
    int got = 0;
    const int decoded = codec_library.avcodec_decode_subtitle2(context.get(), &subtitle, &got, packet.get());
    codec_library.av_packet_unref(packet.get());
    // A damaged subtitle is one subtitle lost, not the track.
    if (decoded < 0 || got == 0) continue;
    const SubtitleFreer free_subtitle{subtitle};
    // The decoder's pts is already in microseconds. Without it, the packet time is rescaled from
    // the stream's base, and a subtitle with neither time is dropped.
    std::int64_t time = subtitle.pts;
    if (time == AV_NOPTS_VALUE) {
      if (packet_time == AV_NOPTS_VALUE) continue;
      time = runtime::avutil().av_rescale_q(packet_time, stream.time_base, kMicroseconds);
    }
    Subtitle kept;
    // Display times are milliseconds after time. With time 2,000,000 µs, an offset of 0 and
    // start_display_time 500, Start is 2,500,000.
    kept.Start = time + ts_offset + static_cast<std::int64_t>(subtitle.start_display_time) * 1000;
    // An end at or before the start, or the all-ones value, makes the subtitle open-ended.
    kept.End = subtitle.end_display_time > subtitle.start_display_time &&
                       subtitle.end_display_time != std::numeric_limits<std::uint32_t>::max()
                   ? time + ts_offset + static_cast<std::int64_t>(subtitle.end_display_time) * 1000
                   : kUntilNext;
    for (unsigned at = 0; at < subtitle.num_rects; ++at) {
      const AVSubtitleRect& rect = *subtitle.rects[at];
      // Only bitmap rectangles with pixels and a palette are kept.
      if (rect.type != SUBTITLE_BITMAP || rect.w <= 0 || rect.h <= 0 || rect.data[0] == nullptr ||
          rect.data[1] == nullptr) {
        continue;
      }
      Rectangle kept_rect;
      kept_rect.X = rect.x;
      kept_rect.Y = rect.y;
      kept_rect.Width = rect.w;
      kept_rect.Height = rect.h;
      kept_rect.Argb.resize(static_cast<std::size_t>(rect.w) * static_cast<std::size_t>(rect.h));
      const auto* palette = reinterpret_cast<const std::uint32_t*>(rect.data[1]);
      for (int y = 0; y < rect.h; ++y) {
        for (int x = 0; x < rect.w; ++x) {
          // data[0] holds one palette index per pixel, with rows linesize[0] apart; an index at or
          // beyond nb_colors becomes 0, which is fully transparent.
          const std::uint8_t entry = rect.data[0][y * rect.linesize[0] + x];
          kept_rect.Argb[static_cast<std::size_t>(y * rect.w + x)] =
              entry < rect.nb_colors ? palette[entry] : 0;
        }
      }
      kept.Rectangles.push_back(std::move(kept_rect));
    }
    // The canvas size is the decoder's dimensions, and the last subtitle decoded with a nonzero
    // size sets it.
    if (context->width > 0 && context->height > 0) {
      canvas_width_ = context->width;
      canvas_height_ = context->height;
    }
    // A subtitle ends where the next one begins, at the latest; an empty one only clears the picture.
    if (!subtitles_.empty()) subtitles_.back().End = std::min(subtitles_.back().End, kept.Start);
    if (!kept.Rectangles.empty()) subtitles_.push_back(std::move(kept));
  }
  // The loop stops on any read result below zero; only end of file counts as success.
  if (code != AVERROR_EOF) {
    error_text_ = runtime::DescribeLibraryError("Reading the subtitles of", file_name, code);
    return false;
  }
  // DrawInto's binary search needs the list ordered by start; the stable sort keeps decode order
  // among equal starts.
  std::stable_sort(subtitles_.begin(), subtitles_.end(),
                   [](const Subtitle& a, const Subtitle& b) { return a.Start < b.Start; });
  return true;
}

// upper_bound finds the first subtitle starting after time, so the one before it is the latest to
// have started. The method returns true only when at least one pixel with nonzero alpha was
// blended.
bool PictureSubtitleTrack::DrawInto(AVFrame& picture, std::int64_t time) const {
  const auto after =
      std::upper_bound(subtitles_.begin(), subtitles_.end(), time,
                       [](std::int64_t at, const Subtitle& subtitle) { return at < subtitle.Start; });
  if (after == subtitles_.begin()) return false;
  const Subtitle& shown = *(after - 1);
  if (time >= shown.End) return false;

  const AVPixFmtDescriptor* descriptor =
      runtime::avutil().av_pix_fmt_desc_get(static_cast<AVPixelFormat>(picture.format));
  const int chroma_x = descriptor->log2_chroma_w;
  const int chroma_y = descriptor->log2_chroma_h;
  // Subtitles made for another picture size (a DVD's 720x576 canvas over a film cropped or scaled) are
  // stretched to the picture.
  const int canvas_width = canvas_width_ > 0 ? canvas_width_ : picture.width;
  const int canvas_height = canvas_height_ > 0 ? canvas_height_ : picture.height;
  const ColourConverter converter(picture);
  bool drawn = false;
  for (const Rectangle& rect : shown.Rectangles) {
    // Canvas coordinates are scaled to the picture: X 360 on a 720-wide canvas lands at 960 in a
    // 1920-wide frame. Width and height are kept at least 1.
    const std::int64_t left = static_cast<std::int64_t>(rect.X) * picture.width / canvas_width;
    const std::int64_t top = static_cast<std::int64_t>(rect.Y) * picture.height / canvas_height;
    const std::int64_t width =
        std::max<std::int64_t>(1, static_cast<std::int64_t>(rect.Width) * picture.width / canvas_width);
    const std::int64_t height =
        std::max<std::int64_t>(1, static_cast<std::int64_t>(rect.Height) * picture.height / canvas_height);
    // Each picture pixel maps back to the nearest-left source pixel of the rectangle.
    const auto colour_at = [&](std::int64_t x, std::int64_t y) {
      const std::int64_t source_x = (x - left) * rect.Width / width;
      const std::int64_t source_y = (y - top) * rect.Height / height;
      return converter.Convert(rect.Argb[static_cast<std::size_t>(source_y * rect.Width + source_x)]);
    };
    // The rectangle is clipped to the picture, so parts that fall outside are skipped.
    const std::int64_t first_x = std::max<std::int64_t>(left, 0);
    const std::int64_t first_y = std::max<std::int64_t>(top, 0);
    const std::int64_t end_x = std::min<std::int64_t>(left + width, picture.width);
    const std::int64_t end_y = std::min<std::int64_t>(top + height, picture.height);
    for (std::int64_t y = first_y; y < end_y; ++y) {
      std::uint8_t* row = picture.data[0] + y * picture.linesize[0];
      for (std::int64_t x = first_x; x < end_x; ++x) {
        const YuvColour colour = colour_at(x, y);
        if (colour.Alpha == 0) continue;
        Blend(row[x], colour.Y, colour.Alpha);
        drawn = true;
      }
    }
    // Each chroma sample takes the colour of the first luma pixel it covers.
    for (std::int64_t y = first_y; y < end_y; ++y) {
      // Only luma positions on a chroma grid point are used. For 4:2:0, both shifts are 1, so even
      // x and even y each write one chroma sample.
      if ((y & ((1 << chroma_y) - 1)) != 0) continue;
      std::uint8_t* u_row = picture.data[1] + (y >> chroma_y) * picture.linesize[1];
      std::uint8_t* v_row = picture.data[2] + (y >> chroma_y) * picture.linesize[2];
      for (std::int64_t x = first_x; x < end_x; ++x) {
        if ((x & ((1 << chroma_x) - 1)) != 0) continue;
        const YuvColour colour = colour_at(x, y);
        if (colour.Alpha == 0) continue;
        Blend(u_row[x >> chroma_x], colour.U, colour.Alpha);
        Blend(v_row[x >> chroma_x], colour.V, colour.Alpha);
      }
    }
  }
  // The returned flag reflects luma writes only; chroma follows the same alpha test.
  return drawn;
}

}  // namespace engine
