// A DVD (picture) subtitle track made with the media libraries: the ffmpeg tool turns no text into
// pictures, so the subtitle's picture is drawn here and given to the "dvdsub" encoder. Needs the engine's
// libraries loaded (runtime::FFmpegLoader().LoadLibraries).
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "runtime/file_io.h"
#include "runtime/library_loader.h"
#include "runtime/media_owners.h"
#include "support/media_fixtures.h"

namespace media_test {

// Where and when the subtitle shows: a white opaque box on a canvas of the film's size.
struct SubtitleBox {
  int CanvasWidth = 320;
  int CanvasHeight = 240;
  int X = 60;
  int Y = 180;
  int Width = 200;
  int Height = 40;
  int StartMs = 500;
  int EndMs = 1500;
};

namespace dvd_subtitle_detail {

// Frees an AVSubtitle's rectangles (made with av_mallocz) with the library's allocator.
struct SubtitleOwner {
  AVSubtitle subtitle{};
  ~SubtitleOwner() { runtime::avcodec().avsubtitle_free(&subtitle); }
};

// The box as one paletted picture: colour 0 transparent, colour 1 opaque white.
inline bool FillBox(AVSubtitle& subtitle, const SubtitleBox& box) {
  const auto& util = runtime::avutil();
  subtitle.format = 0;  // pictures
  subtitle.start_display_time = 0;
  subtitle.end_display_time = static_cast<std::uint32_t>(box.EndMs - box.StartMs);
  subtitle.pts = static_cast<std::int64_t>(box.StartMs) * 1000;
  subtitle.rects = static_cast<AVSubtitleRect**>(util.av_mallocz(sizeof(AVSubtitleRect*)));
  if (subtitle.rects == nullptr) return false;
  AVSubtitleRect* rect = static_cast<AVSubtitleRect*>(util.av_mallocz(sizeof(AVSubtitleRect)));
  if (rect == nullptr) return false;
  subtitle.rects[0] = rect;
  subtitle.num_rects = 1;
  rect->type = SUBTITLE_BITMAP;
  rect->x = box.X;
  rect->y = box.Y;
  rect->w = box.Width;
  rect->h = box.Height;
  rect->nb_colors = 4;
  rect->linesize[0] = box.Width;
  rect->data[0] =
      static_cast<std::uint8_t*>(util.av_mallocz(static_cast<std::size_t>(box.Width * box.Height)));
  rect->data[1] = static_cast<std::uint8_t*>(util.av_mallocz(4 * 256));
  if (rect->data[0] == nullptr || rect->data[1] == nullptr) return false;
  std::memset(rect->data[0], 1, static_cast<std::size_t>(box.Width * box.Height));
  const std::uint32_t palette[4] = {0x00000000, 0xFFFFFFFF, 0x00000000, 0x00000000};
  std::memcpy(rect->data[1], palette, sizeof palette);
  return true;
}

// Writes the box as the one subtitle of a subtitle-only Matroska file; false when any step fails.
inline bool WriteDvdSubtitleFile(const std::filesystem::path& path, const SubtitleBox& box) {
  const auto& codec = runtime::avcodec();
  const auto& format = runtime::avformat();
  const AVCodec* encoder = codec.avcodec_find_encoder_by_name("dvdsub");
  if (encoder == nullptr) return false;
  runtime::CodecContextPtr context(codec.avcodec_alloc_context3(encoder));
  if (context == nullptr) return false;
  context->width = box.CanvasWidth;
  context->height = box.CanvasHeight;
  context->time_base = AVRational{1, 1000};
  if (codec.avcodec_open2(context.get(), encoder, nullptr) < 0) return false;

  SubtitleOwner owner;
  if (!FillBox(owner.subtitle, box)) return false;
  std::string encoded(64 * 1024, '\0');
  const int size =
      codec.avcodec_encode_subtitle(context.get(), reinterpret_cast<std::uint8_t*>(encoded.data()),
                                    static_cast<int>(encoded.size()), &owner.subtitle);
  if (size <= 0) return false;

  AVFormatContext* allocated = nullptr;
  format.avformat_alloc_output_context2(&allocated, nullptr, "matroska", path.c_str());
  const runtime::FormatContextPtr output(allocated);
  if (output == nullptr) return false;
  runtime::InstallFileLayer(output.get());
  int error = 0;
  const runtime::FileIoPtr io = runtime::OpenFileIo(path.string(), AVIO_FLAG_WRITE, &error);
  if (io == nullptr) return false;
  output->pb = io.get();
  AVStream* stream = format.avformat_new_stream(output.get(), nullptr);
  if (stream == nullptr || codec.avcodec_parameters_from_context(stream->codecpar, context.get()) < 0) {
    return false;
  }
  stream->time_base = AVRational{1, 1000};
  if (format.avformat_write_header(output.get(), nullptr) < 0) return false;
  const runtime::PacketPtr packet(codec.av_packet_alloc());
  if (packet == nullptr || codec.av_new_packet(packet.get(), size) < 0) return false;
  std::memcpy(packet->data, encoded.data(), static_cast<std::size_t>(size));
  packet->stream_index = 0;
  // The muxer may have chosen its own time base.
  packet->pts = packet->dts =
      runtime::avutil().av_rescale_q(box.StartMs, AVRational{1, 1000}, stream->time_base);
  packet->duration =
      runtime::avutil().av_rescale_q(box.EndMs - box.StartMs, AVRational{1, 1000}, stream->time_base);
  if (format.av_interleaved_write_frame(output.get(), packet.get()) < 0) return false;
  return format.av_write_trailer(output.get()) >= 0;
}

}  // namespace dvd_subtitle_detail

// The fixture `name`: the streams of `film` with the box as a DVD subtitle track, in Matroska.
inline std::filesystem::path FilmWithDvdSubtitle(const std::filesystem::path& film, const std::string& name,
                                                 const SubtitleBox& box = {}) {
  if (film.empty()) return {};
  const std::filesystem::path folder = TARVELLO_FIXTURE_DIR;
  if (std::filesystem::exists(folder / name)) return folder / name;
  const std::filesystem::path subtitles =
      folder / (std::to_string(::getpid()) + "-" + std::to_string(::gettid()) + "-dvd_subtitle.mkv");
  if (!dvd_subtitle_detail::WriteDvdSubtitleFile(subtitles, box)) return {};
  const std::filesystem::path made =
      Fixture(name, "-i " + Quoted(film) + " -i " + Quoted(subtitles) + " -map 0 -map 1 -c copy");
  std::filesystem::remove(subtitles);
  return made;
}

}  // namespace media_test
