/*
 * Reads what a media container holds, without decoding it, and measures how long it really plays.
 * Open (or Attach, for a container opened elsewhere) sets the context, and Analyse caches the
 * stream counts, first indices and file size that the getters return; Close drops the container
 * and runs Analyse again, which resets every read-out to -1. The Get* methods fill records
 * straight from the context's streams and tags, using the helpers in the unnamed namespace to turn
 * library values into record fields. MeasureDuration and MeasureLength read packets and move the
 * demuxer's position, so they belong after every other reading.
 */
#include "probe/av_probe.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "runtime/codec_name_text.h"
#include "runtime/colour_tags.h"
#include "runtime/library_loader.h"
#include "runtime/logger.h"
#include "runtime/metadata_value.h"
#include "runtime/open_error_text.h"
#include "runtime/picture_rate.h"
#include "runtime/stream_kind.h"

namespace probe {
namespace {

// The library's 64-bit rates and counts, in the records' 32-bit fields.
std::int32_t Clamped(std::int64_t value) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
  // Saturates rather than wraps: 5,000,000,000 bit/s gives 2,147,483,647, and anything below the
  // 32-bit minimum gives that minimum.
  return static_cast<std::int32_t>(value > kMax ? kMax : (value < kMin ? kMin : value));
}

// The leading decimal number of a tag ("2009-05-01" gives 2009, "3/12" gives 3), or -1.
std::int32_t LeadingNumber(const AVDictionary* metadata, const char* key) {
  // A missing tag gives empty text, which from_chars rejects, so the result is -1.
  const std::string text = runtime::MetadataValue(metadata, key, "");
  std::int32_t value = -1;
  // from_chars stops at the first non-digit ("2009-05-01" stops at '-'), takes no leading space or
  // '+', and reports out of range for a number too big for 32 bits; every such failure gives -1.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc{} && end != text.data() ? value : -1;
}

std::int64_t Microseconds(std::int64_t value, AVRational time_base) {
  // AV_NOPTS_VALUE maps to -1. Any other value is rescaled to AV_TIME_BASE units (a million per
  // second): 90000 in 1/90000 gives 1,000,000.
  if (value == AV_NOPTS_VALUE) return -1;
  return runtime::avutil().av_rescale_q(value, time_base, AVRational{1, AV_TIME_BASE});
}

// The codec name of a stream, read from a codec context of our own: the stream's parameters belong to
// whoever opened the container, and other threads may be using them.
std::string DecoderName(const AVStream& stream) {
  // The context is allocated without a codec and only receives a copy of the parameters, so
  // failing to allocate or copy simply gives an empty name.
  runtime::CodecContextPtr codec(runtime::avcodec().avcodec_alloc_context3(nullptr));
  if (codec == nullptr ||
      runtime::avcodec().avcodec_parameters_to_context(codec.get(), stream.codecpar) < 0) {
    return {};
  }
  return runtime::CodecNameText(*codec, false);
}

// The profile's name from the codec's own list ("High", "Main 10"), or empty.
std::string ProfileName(const AVCodecParameters& parameters) {
  const AVCodecDescriptor* descriptor = runtime::avcodec().avcodec_descriptor_get(parameters.codec_id);
  // There is no name when the codec is unknown, has no profile list, or the stream sets no
  // profile.
  if (descriptor == nullptr || descriptor->profiles == nullptr || parameters.profile == FF_PROFILE_UNKNOWN) {
    return {};
  }
  // The codec's profile list ends with an FF_PROFILE_UNKNOWN entry. The first entry with the
  // stream's profile number wins, and one without a name gives empty text.
  for (const AVProfile* profile = descriptor->profiles; profile->profile != FF_PROFILE_UNKNOWN; ++profile) {
    if (profile->profile == parameters.profile) return profile->name != nullptr ? profile->name : "";
  }
  return {};
}

// The usual name of a channel layout; empty for one without such a name, or without an order.
std::string ChannelLayoutName(const AVChannelLayout& layout) {
  // Only the native order keeps its channels as a bit mask in u.mask; custom, unspecified and
  // ambisonic layouts give empty text.
  if (layout.order != AV_CHANNEL_ORDER_NATIVE) return {};
  struct Named {
    std::uint64_t Mask;
    const char* Name;
  };
  // Masks must match exactly, and several masks share one name (side and back 5.1 are both "5.1").
  // A layout with one extra channel matches nothing and gives empty text.
  static constexpr Named kNames[] = {
      {AV_CH_LAYOUT_MONO, "mono"},   {AV_CH_LAYOUT_STEREO, "stereo"},
      {AV_CH_LAYOUT_2POINT1, "2.1"}, {AV_CH_LAYOUT_SURROUND, "3.0"},
      {AV_CH_LAYOUT_2_1, "3.0"},     {AV_CH_LAYOUT_3POINT1, "3.1"},
      {AV_CH_LAYOUT_4POINT0, "4.0"}, {AV_CH_LAYOUT_QUAD, "quad"},
      {AV_CH_LAYOUT_2_2, "quad"},    {AV_CH_LAYOUT_4POINT1, "4.1"},
      {AV_CH_LAYOUT_5POINT0, "5.0"}, {AV_CH_LAYOUT_5POINT0_BACK, "5.0"},
      {AV_CH_LAYOUT_5POINT1, "5.1"}, {AV_CH_LAYOUT_5POINT1_BACK, "5.1"},
      {AV_CH_LAYOUT_6POINT1, "6.1"}, {AV_CH_LAYOUT_6POINT1_BACK, "6.1"},
      {AV_CH_LAYOUT_7POINT1, "7.1"}, {AV_CH_LAYOUT_7POINT1_WIDE_BACK, "7.1"},
  };
  for (const Named& named : kNames) {
    if (named.Mask == layout.u.mask) return named.Name;
  }
  return {};
}

// Bits per colour component and the chroma sampling of a pixel format, from its descriptor.
struct PictureDepth {
  std::int32_t Bits = -1;
  std::string Chroma;
};

PictureDepth DepthOf(int format) {
  PictureDepth depth;
  // A negative format (AV_PIX_FMT_NONE) is never passed to the lookup; it leaves Bits at -1 and
  // Chroma empty.
  const AVPixFmtDescriptor* descriptor =
      format >= 0 ? runtime::avutil().av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format)) : nullptr;
  if (descriptor == nullptr || descriptor->nb_components == 0) return depth;
  // The first component's depth stands for the whole format: a 10-bit 4:2:0 format gives 10.
  depth.Bits = descriptor->comp[0].depth;
  // Hardware, bitstream and palette formats keep this depth but get no chroma text.
  if ((descriptor->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_PAL)) !=
      0) {
    return depth;
  }
  if ((descriptor->flags & AV_PIX_FMT_FLAG_RGB) != 0) {
    depth.Chroma = "RGB";
  } else if (descriptor->nb_components <= 2) {
    depth.Chroma = "grey";
  } else {
    // These are log2 chroma shifts: w 1 and h 1 halve the chroma both ways (4:2:0), w 1 and h 0
    // halve it across only (4:2:2). Any other pair gives empty text.
    const int w = descriptor->log2_chroma_w;
    const int h = descriptor->log2_chroma_h;
    depth.Chroma = w == 1 && h == 1   ? "4:2:0"
                   : w == 1 && h == 0 ? "4:2:2"
                   : w == 0 && h == 0 ? "4:4:4"
                   : w == 2 && h == 0 ? "4:1:1"
                   : w == 0 && h == 1 ? "4:4:0"
                                      : "";
  }
  return depth;
}

// The streams whose packets tell how long a file plays: its pictures (no cover) and its sound.
bool CountsForLength(const AVStream& stream) {
  // An attached cover is a still picture, so its packets take no part in the play length.
  const AVMediaType kind = stream.codecpar->codec_type;
  return kind == AVMEDIA_TYPE_AUDIO || (kind == AVMEDIA_TYPE_VIDEO && !runtime::IsAttachedPicture(stream));
}

std::string SecondsText(std::int64_t microseconds) {
  char text[32];
  // One decimal, rounded: 1,500,000 microseconds gives "1.5 s".
  std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(microseconds) / 1e6);
  return text;
}

// The last packets end this close to the container's length: it is the file's own (a container's last frame
// and the encoders' delays make up a little).
bool CloseTo(std::int64_t measured, std::int64_t claimed) {
  // Either bound is enough. For a claimed 600 s, 1 % allows 6 s; for a claimed 30 s, 1 % is only
  // 0.3 s, so the one-second slack decides.
  constexpr std::int64_t kSlack = 1'000'000;
  constexpr double kShareSlack = 0.01;
  const double difference = std::abs(static_cast<double>(measured) - static_cast<double>(claimed));
  return difference <= static_cast<double>(kSlack) ||
         difference <= kShareSlack * static_cast<double>(claimed);
}

}  // namespace

TCustomAVProbe::TCustomAVProbe() = default;

TCustomAVProbe::~TCustomAVProbe() {
  // The probe is closed on destruction, so an owned container is released under the codec lock.
  Close();
}

void TCustomAVProbe::CheckLibraries() const {
  // The four libraries are checked in a fixed order, and the first one missing throws. Open and
  // Attach call this before they touch any state.
  const runtime::TFFmpegLoader& loader = runtime::FFmpegLoader();
  if (!loader.LibraryLoaded(runtime::lkAvCodec)) throw std::runtime_error("LibAVCodec not loaded.");
  if (!loader.LibraryLoaded(runtime::lkAvFormat)) throw std::runtime_error("LibAVFormat not loaded.");
  if (!loader.LibraryLoaded(runtime::lkAvUtil)) throw std::runtime_error("LibAVUtil not loaded.");
  if (!loader.LibraryLoaded(runtime::lkSwScale)) throw std::runtime_error("LibSwScale not loaded.");
}

void TCustomAVProbe::ReportError(int library_level, const std::string& text) {
  // Kept for LastError and also logged, at the logger's level matching the library's level.
  last_error_ = text;
  runtime::Log(this, runtime::LogLevelOfLibrary(library_level), text);
}

bool TCustomAVProbe::Open(const std::string& file_name, const std::string& input_format_name) {
  CheckLibraries();
  // Closing first drops any earlier container and resets the read-outs, so every failure below
  // leaves the probe closed.
  Close();

  const AVInputFormat* forced_format = nullptr;
  if (!input_format_name.empty()) {
    forced_format = runtime::avformat().av_find_input_format(input_format_name.c_str());
    if (forced_format == nullptr) {
      // This failure is only stored, not logged, unlike the later ones.
      last_error_ = "Unknown input format: " + input_format_name;
      return false;
    }
  }

  runtime::FormatContextPtr allocated(runtime::avformat().avformat_alloc_context());
  if (allocated == nullptr) {
    // An allocation failure is reported with the out-of-memory code, in the same text as the open
    // failures.
    ReportError(AV_LOG_ERROR, runtime::OpenErrorText(file_name, AVERROR(ENOMEM)));
    return false;
  }
  runtime::InstallFileLayer(allocated.get());
  allocated->flags |= AVFMT_FLAG_NONBLOCK;

  // Local files are read through our file layer; network protocols and formats that open their files
  // themselves get the name.
  runtime::FileIoPtr io;
  // The library gets the bare name for never-wrapped URLs and for forced formats flagged
  // AVFMT_NOFILE, which do their own input.
  const bool library_opens = runtime::IsNeverWrappedUrl(file_name) ||
                             (forced_format != nullptr && (forced_format->flags & AVFMT_NOFILE) != 0);
  if (!library_opens) {
    int error = 0;
    io = runtime::OpenFileIo(file_name, AVIO_FLAG_READ, &error);
    if (io == nullptr) {
      ReportError(AV_LOG_ERROR, runtime::OpenErrorText(file_name, error));
      return false;
    }
    // With pb set, avformat_open_input reads through our layer instead of opening the file itself.
    // io keeps ownership until it moves into io_.
    allocated->pb = io.get();
  }

  // The smart pointer lets go because avformat_open_input frees the context when it fails; holding
  // it as well would free it twice.
  AVFormatContext* opening = allocated.release();
  const std::string library_name = runtime::LibraryFileName(file_name);
  const int opened =
      runtime::avformat().avformat_open_input(&opening, library_name.c_str(), forced_format, nullptr);
  if (opened < 0) {
    // The library has freed the context.
    ReportError(AV_LOG_ERROR, runtime::OpenErrorText(file_name, opened));
    return false;
  }
  // The members take ownership only once opening succeeded. context_ stays a plain view of the
  // same context.
  io_ = std::move(io);
  owned_format_.reset(opening);
  context_ = opening;

  int found;
  {
    // Finding the stream parameters opens and closes decoders.
    std::lock_guard lock(runtime::CodecLock());
    found = runtime::avformat().avformat_find_stream_info(context_, nullptr);
  }
  if (found < 0) {
    // Close releases the container, so the failed probe is left closed; its reason is stored
    // afterwards, because Close does not touch last_error_.
    Close();
    last_error_ = file_name + ": could not find codec parameters";
    return false;
  }

  Analyse();
  // The format name is kept only on success; Close cleared it.
  input_format_name_ = input_format_name;
  return true;
}

void TCustomAVProbe::Attach(AVFormatContext* context) {
  CheckLibraries();
  Close();
  // owned_format_ stays null, so a later Close only forgets this context. A null context leaves
  // the probe as if closed, because Analyse returns early.
  context_ = context;
  Analyse();
}

void TCustomAVProbe::Close() {
  input_format_name_.clear();
  // Only a container this probe opened is closed; an attached one is just forgotten.
  if (owned_format_ != nullptr) {
    // Closing the container frees the decoders the stream search left on its streams.
    std::lock_guard lock(runtime::CodecLock());
    owned_format_.reset();
  }
  // The layer is freed only after the demuxer that reads through it.
  io_.reset();
  context_ = nullptr;
  // With context_ null, Analyse only resets every read-out to -1.
  Analyse();
}

void TCustomAVProbe::Analyse() {
  // Every read-out starts at -1, so the closed state and any kind without streams read as unknown.
  file_size_ = -1;
  stream_count_ = -1;
  program_count_ = -1;
  audio_stream_count_ = -1;
  video_stream_count_ = -1;
  subtitle_stream_count_ = -1;
  first_audio_stream_ = -1;
  first_video_stream_ = -1;
  first_subtitle_stream_ = -1;
  chapter_count_ = -1;
  non_cover_video_stream_count_ = -1;
  first_non_cover_video_stream_ = -1;
  if (context_ == nullptr) return;

  const std::int64_t library_size =
      context_->pb != nullptr ? runtime::avformat().avio_size(context_->pb) : -1;
  file_size_ = library_size;
  if (library_size <= 0 && context_->url != nullptr) {
    const std::filesystem::path path = runtime::FileNameFromLibrary(context_->url);
    std::error_code error;
    // The error_code overloads report failures without throwing. A file that cannot be found or
    // measured keeps the library's answer, or -1 when file_size fails.
    if (std::filesystem::exists(path, error)) {
      const std::uintmax_t size = std::filesystem::file_size(path, error);
      file_size_ = error ? -1 : static_cast<std::int64_t>(size);
    }
  }

  stream_count_ = static_cast<int>(context_->nb_streams);
  program_count_ = static_cast<int>(context_->nb_programs);
  chapter_count_ = static_cast<int>(context_->nb_chapters);
  // The counts become 0 now that a container is open; the first indices stay -1 until a stream of
  // their kind turns up.
  audio_stream_count_ = 0;
  video_stream_count_ = 0;
  subtitle_stream_count_ = 0;
  non_cover_video_stream_count_ = 0;
  for (int index = 0; index < stream_count_; ++index) {
    const auto count = [index](int& counter, int& first) {
      // The post-increment compares the old count, so only a kind's first stream records its
      // index. Video, audio, video gives first video 0 and video count 2.
      if (counter++ == 0) first = index;
    };
    switch (context_->streams[index]->codecpar->codec_type) {
      case AVMEDIA_TYPE_VIDEO:
        count(video_stream_count_, first_video_stream_);
        // Every video stream counts as video, and only non-covers count again. A cover at 0 and a
        // film at 1 give FirstVideoStream 0 and FirstNonCoverVideoStream 1.
        if (!runtime::IsAttachedPicture(*context_->streams[index]))
          count(non_cover_video_stream_count_, first_non_cover_video_stream_);
        break;
      case AVMEDIA_TYPE_AUDIO:
        count(audio_stream_count_, first_audio_stream_);
        break;
      case AVMEDIA_TYPE_SUBTITLE:
        count(subtitle_stream_count_, first_subtitle_stream_);
        break;
      default:
        break;
    }
  }
}

bool TCustomAVProbe::IsAttachedPicture(int index) const {
  // stream_count_ is -1 while closed, so the range test fails even without the null check.
  return context_ != nullptr && index >= 0 && index < stream_count_ &&
         runtime::IsAttachedPicture(*context_->streams[index]);
}

std::string TCustomAVProbe::ContainerFormatName() const {
  return context_ != nullptr && context_->iformat != nullptr ? context_->iformat->name : "";
}

std::string TCustomAVProbe::ContainerLongName() const {
  if (context_ == nullptr || context_->iformat == nullptr) return {};
  const char* long_name = context_->iformat->long_name;
  // A null or empty long name falls back to the short demuxer name.
  return long_name != nullptr && *long_name != '\0' ? long_name : ContainerFormatName();
}

bool TCustomAVProbe::GetFileStreamInfo(TFileStreamInfo& info) {
  // The record is reset first, so a failed call leaves every field at its default.
  info = TFileStreamInfo{};
  if (context_ == nullptr) {
    ReportError(AV_LOG_WARNING, "file not loaded.");
    return false;
  }
  // The container's times are already in AV_TIME_BASE units, that is microseconds; only the
  // missing value is mapped to -1.
  info.StartTime = context_->start_time == AV_NOPTS_VALUE ? -1 : context_->start_time;
  info.Duration = context_->duration == AV_NOPTS_VALUE ? -1 : context_->duration;
  info.BitRate = Clamped(context_->bit_rate);
  const AVDictionary* tags = context_->metadata;
  // "date" wins over "year", and either yields its leading number: "2009-05-01" gives 2009.
  info.Year = LeadingNumber(tags, "date");
  if (info.Year < 0) info.Year = LeadingNumber(tags, "year");
  info.Track = LeadingNumber(tags, "track");
  info.Title = runtime::MetadataValue(tags, "title", "");
  // The inner lookup is the default of the outer one, so "author" wins, then "artist", then empty
  // text.
  info.Author = runtime::MetadataValue(tags, "author", runtime::MetadataValue(tags, "artist", ""));
  info.Copyright = runtime::MetadataValue(tags, "copyright", "");
  info.Comment = runtime::MetadataValue(tags, "comment", "");
  info.Album = runtime::MetadataValue(tags, "album", "");
  info.Genre = runtime::MetadataValue(tags, "genre", "");
  return true;
}

const AVStream* TCustomAVProbe::StreamAt(int index) {
  // Nothing open is reported as a warning, an index out of range as an error.
  if (context_ == nullptr) {
    ReportError(AV_LOG_WARNING, "file not loaded.");
    return nullptr;
  }
  if (index < 0 || index >= stream_count_) {
    ReportError(AV_LOG_ERROR, "stream index #" + std::to_string(index) + " is invalid.");
    return nullptr;
  }
  return context_->streams[index];
}

bool TCustomAVProbe::GetVideoStreamInfo(int index, TVideoStreamInfo& info) {
  info = TVideoStreamInfo{};
  // Any negative index picks the first video stream, which may be a cover. With nothing open the
  // index stays negative and StreamAt reports that no file is loaded.
  if (context_ != nullptr && index < 0) {
    index = first_video_stream_;
    if (index < 0) {
      ReportError(AV_LOG_ERROR, "no video stream.");
      return false;
    }
  }
  const AVStream* stream = StreamAt(index);
  if (stream == nullptr) return false;
  const AVCodecParameters& parameters = *stream->codecpar;
  if (parameters.codec_type != AVMEDIA_TYPE_VIDEO) {
    ReportError(AV_LOG_ERROR, "stream #" + std::to_string(index) + " is not video stream.");
    return false;
  }

  info.Language = runtime::MetadataValue(stream->metadata, "language", "");
  info.CodecName = DecoderName(*stream);
  // A time base without a denominator is repaired on our copy only: the stream is shared with whoever
  // opened the container.
  AVRational time_base = stream->time_base;
  // {1,0} becomes {1,1} and {0,0} becomes {0,1}, so the rescale below never divides by zero.
  if (time_base.den == 0) time_base.den = time_base.num;
  if (time_base.den == 0) time_base.den = 1;
  // The raw values are kept in the stream's time base, AV_NOPTS_VALUE included, while the
  // microsecond fields turn that into -1.
  info.StartTime = stream->start_time;
  info.StartTimeUS = Microseconds(stream->start_time, time_base);
  info.Duration = stream->duration;
  info.DurationUS = Microseconds(stream->duration, time_base);

  info.BitRate = Clamped(parameters.bit_rate);
  info.StoredHeight = parameters.height;
  info.StoredWidth = parameters.width;
  info.Orientation = runtime::OrientationOfStream(*stream);
  info.Width = info.Orientation.ShownWidth(parameters.width, parameters.height);
  info.Height = info.Orientation.ShownHeight(parameters.width, parameters.height);
  // An unknown sample aspect ratio (0/1, or no denominator) means square pixels; a picture without height
  // has no display ratio.
  // The container's ratio wins over the coded one, as it does when the picture is shown.
  const AVRational sample_aspect =
      stream->sample_aspect_ratio.num != 0 ? stream->sample_aspect_ratio : parameters.sample_aspect_ratio;
  // A zero or negative part falls back to square pixels.
  const double pixel_ratio = sample_aspect.num > 0 && sample_aspect.den > 0
                                 ? static_cast<double>(sample_aspect.num) / sample_aspect.den
                                 : 1.0;
  if (parameters.height > 0) {
    // 720x576 with aspect 16/15 gives 720*16/15/576 = 1.333; a quarter turn makes it 0.75.
    const double stored_ratio = parameters.width * pixel_ratio / parameters.height;
    // A quarter turn shows the stored height across.
    if (!info.Orientation.Transpose) {
      info.DisplayAspectRatio = static_cast<float>(stored_ratio);
    } else if (stored_ratio > 0) {
      info.DisplayAspectRatio = static_cast<float>(1.0 / stored_ratio);
    }
  }
  info.PixelFormat = parameters.format;
  info.DynamicRange = runtime::DynamicRangeOf(runtime::ColourTagsOf(parameters).Transfer);
  const AVRational rate = runtime::PictureRateOf(*stream);
  info.FrameRateNum = rate.num;
  info.FrameRateDen = rate.den;
  return true;
}

bool TCustomAVProbe::GetStreamSummary(int index, TStreamSummary& summary) {
  summary = TStreamSummary{};
  // There is no first-video fallback here, so a negative index fails as invalid.
  const AVStream* stream = StreamAt(index);
  if (stream == nullptr) return false;
  const AVCodecParameters& parameters = *stream->codecpar;
  summary.Kind = runtime::StreamKindName(parameters.codec_type);
  summary.CodecName = DecoderName(*stream);
  // A codec id without a descriptor leaves CodecId empty.
  if (const AVCodecDescriptor* descriptor = runtime::avcodec().avcodec_descriptor_get(parameters.codec_id)) {
    summary.CodecId = descriptor->name;
  }
  // Unlike GetVideoStreamInfo, this uses the stream's time base as it stands; AV_NOPTS_VALUE gives
  // -1.
  summary.DurationUS = Microseconds(stream->duration, stream->time_base);
  summary.BitRate = Clamped(parameters.bit_rate);
  summary.Profile = ProfileName(parameters);
  summary.Language = runtime::MetadataValue(stream->metadata, "language", "");
  summary.Title = runtime::MetadataValue(stream->metadata, "title", "");
  summary.Default = (stream->disposition & AV_DISPOSITION_DEFAULT) != 0;
  summary.AttachedPicture = runtime::IsAttachedPicture(*stream);
  if (parameters.codec_type == AVMEDIA_TYPE_VIDEO) {
    summary.StoredWidth = parameters.width;
    summary.StoredHeight = parameters.height;
    summary.Orientation = runtime::OrientationOfStream(*stream);
    summary.Width = summary.Orientation.ShownWidth(parameters.width, parameters.height);
    summary.Height = summary.Orientation.ShownHeight(parameters.width, parameters.height);
    summary.DynamicRange = runtime::DynamicRangeOf(runtime::ColourTagsOf(parameters).Transfer);
    PictureDepth depth = DepthOf(parameters.format);
    summary.BitDepth = depth.Bits;
    summary.Chroma = std::move(depth.Chroma);
    const AVRational rate = runtime::PictureRateOf(*stream);
    summary.FrameRateNum = rate.num;
    summary.FrameRateDen = rate.den;
  } else if (parameters.codec_type == AVMEDIA_TYPE_AUDIO) {
    summary.SampleRate = parameters.sample_rate;
    summary.Channels = parameters.ch_layout.nb_channels;
    // Lossless coders say how many bits they keep; PCM says it by its sample's size; lossy coders have none.
    const bool pcm =
        parameters.codec_id >= AV_CODEC_ID_FIRST_AUDIO && parameters.codec_id < AV_CODEC_ID_ADPCM_IMA_QT;
    // A raw sample size wins; a PCM stream without one falls back to its coded sample size.
    // Anything else keeps -1.
    if (parameters.bits_per_raw_sample > 0) {
      summary.BitDepth = parameters.bits_per_raw_sample;
    } else if (pcm && parameters.bits_per_coded_sample > 0) {
      summary.BitDepth = parameters.bits_per_coded_sample;
    }
    summary.ChannelLayout = ChannelLayoutName(parameters.ch_layout);
  }
  return true;
}

std::optional<std::int64_t> TCustomAVProbe::MeasureDuration(std::chrono::milliseconds budget) {
  if (context_ == nullptr) return std::nullopt;
  // A container length counts unless the library guessed it from the bit rate.
  if (context_->duration != AV_NOPTS_VALUE &&
      context_->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE) {
    return context_->duration;
  }
  const auto deadline = std::chrono::steady_clock::now() + budget;
  runtime::PacketPtr packet(runtime::avcodec().av_packet_alloc());
  if (packet == nullptr) return std::nullopt;
  // Packet ends are measured from the container's start (0 when it has none), so the result is a
  // length rather than an end time.
  const std::int64_t start = context_->start_time == AV_NOPTS_VALUE ? 0 : context_->start_time;
  std::int64_t end = 0;
  int status = 0;
  while ((status = runtime::avformat().av_read_frame(context_, packet.get())) >= 0) {
    const AVStream* stream = context_->streams[packet->stream_index];
    const std::int64_t time = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    if (time != AV_NOPTS_VALUE) {
      // A negative packet duration counts as 0. Start 0, a last packet at 900000 lasting 3000 in
      // 1/90000 gives 10,033,333 microseconds.
      const std::int64_t packet_end =
          Microseconds(time + std::max<std::int64_t>(packet->duration, 0), stream->time_base);
      // The maximum is kept, so packets that arrive out of order never lower the end.
      end = std::max(end, packet_end - start);
    }
    runtime::avcodec().av_packet_unref(packet.get());
    // The deadline is checked only between packets, so one slow read can run past it.
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
  }
  // Only the end of the file ends the reading; a read error leaves the length unknown.
  if (status != AVERROR_EOF) return std::nullopt;
  // When no packet had a time the result is 0, not nothing.
  return end;
}

std::optional<std::int64_t> TCustomAVProbe::LastPacketEnd(std::chrono::steady_clock::time_point deadline) {
  // When no stream is picture or sound (subtitles or data alone), every stream's packets are
  // counted instead.
  bool has_counted_stream = false;
  for (unsigned index = 0; index < context_->nb_streams; ++index)
    has_counted_stream = has_counted_stream || CountsForLength(*context_->streams[index]);
  runtime::PacketPtr packet(runtime::avcodec().av_packet_alloc());
  if (packet == nullptr) return std::nullopt;
  const std::int64_t start = context_->start_time == AV_NOPTS_VALUE ? 0 : context_->start_time;
  std::optional<std::int64_t> end;
  // Each stream's end so far: a packet without a time (a raw stream's) follows the one before it.
  std::vector<std::optional<std::int64_t>> stream_ends(context_->nb_streams);
  int status = 0;
  while ((status = runtime::avformat().av_read_frame(context_, packet.get())) >= 0) {
    // A container without a header (FLV) adds streams as their first packets turn up.
    const auto slot = static_cast<std::size_t>(packet->stream_index);
    // The vector grows to cover the new index, never shrinking below the container's current
    // stream count.
    if (slot >= stream_ends.size()) stream_ends.resize(std::max<std::size_t>(context_->nb_streams, slot + 1));
    const AVStream& stream = *context_->streams[packet->stream_index];
    const std::int64_t time = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    const std::int64_t duration = std::max<std::int64_t>(packet->duration, 0);
    std::optional<std::int64_t>& stream_end = stream_ends[slot];
    if (!has_counted_stream || CountsForLength(stream)) {
      // A damaged file's times may be anything: a sum that does not fit the clock is no time.
      std::int64_t sum = 0;
      if (time != AV_NOPTS_VALUE) {
        // Overflow in either step leaves the stream's end as it was rather than storing a wrapped
        // time.
        if (!__builtin_add_overflow(time, duration, &sum) &&
            !__builtin_sub_overflow(Microseconds(sum, stream.time_base), start, &sum)) {
          stream_end = sum;
        }
      } else if (duration > 0 && !__builtin_add_overflow(stream_end.value_or(0),
                                                         Microseconds(duration, stream.time_base), &sum)) {
        stream_end = sum;
      }
      // end stays empty until some stream has an end, which is how "no packet has a time" becomes
      // nothing.
      if (stream_end) end = std::max(end.value_or(0), *stream_end);
    }
    runtime::avcodec().av_packet_unref(packet.get());
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
  }
  // Only the end of the file ends the reading; a read error leaves the length unknown.
  if (status != AVERROR_EOF) return std::nullopt;
  // Only the caller checks for an open container; this reads context_ without a null test.
  return end;
}

TMeasuredLength TCustomAVProbe::MeasureLength(std::chrono::milliseconds budget) {
  using Source = TMeasuredLength::Source;
  TMeasuredLength length;
  // Nothing open: Source kUnknown, Duration -1 and empty Why.
  if (context_ == nullptr) return length;
  const auto deadline = std::chrono::steady_clock::now() + budget;
  // Only a positive length counts as a claim.
  const bool claims = context_->duration != AV_NOPTS_VALUE && context_->duration > 0;
  if (claims) length.Claimed = context_->duration;
  // Each call fills Duration, From and Why from the claim and returns a copy of the record.
  const auto container_length = [&length](const std::string& why) {
    length.Duration = length.Claimed;
    length.From = Source::kContainer;
    length.Why = SecondsText(length.Claimed) + ", the container's: " + why;
    return length;
  };
  const bool estimated = context_->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE;
  // The library read the last packets itself when it opened the file (a transport or program stream).
  if (claims && context_->duration_estimation_method == AVFMT_DURATION_FROM_PTS)
    return container_length("measured from its packets");

  if (claims && !estimated) {
    const std::int64_t start = context_->start_time == AV_NOPTS_VALUE ? 0 : context_->start_time;
    std::int64_t end_time = 0;
    // Overflow saturates at INT64_MAX, so the seek still aims at the end. Stream -1 makes the
    // target AV_TIME_BASE units.
    if (__builtin_add_overflow(start, context_->duration, &end_time)) end_time = INT64_MAX;
    // Any packet will do (its time is what counts), so the seek need not go back to a key frame.
    const bool sought = runtime::avformat().av_seek_frame(context_, -1, end_time,
                                                          AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) >= 0 ||
                        runtime::avformat().av_seek_frame(context_, -1, end_time, AVSEEK_FLAG_BACKWARD) >= 0;
    if (!sought) return container_length("the file cannot be searched for its last packets");
    const std::optional<std::int64_t> end = LastPacketEnd(deadline);
    // An index that points past the end of a file cut short finds nothing there: the index tells what the
    // file should hold, and the conversion says what it lacks.
    if (!end) return container_length("its last packets cannot be read");
    // A claimed 600 s with packets ending at 597 s is within 1 %, so the container's length
    // stands.
    if (CloseTo(*end, length.Claimed)) return container_length("its last packets end there");
    // Far apart, the packets win: the log then reads, for example, "1.0 s, where its last packets
    // end: the container claims 335544.3 s".
    length.Duration = *end;
    length.From = Source::kLastPackets;
    length.Why = SecondsText(*end) + ", where its last packets end: the container claims " +
                 SecondsText(length.Claimed);
    return length;
  }

  // Reached with no claim or with a bit-rate estimate; packets are read from the current position
  // to the end.
  const std::optional<std::int64_t> end = LastPacketEnd(deadline);
  if (!end) {
    // A timeout or a read failure keeps the estimate when there is one.
    if (claims) return container_length("an estimate from the bit rate; reading its packets took too long");
    // From stays kUnknown and Duration stays -1.
    length.Why = "unknown: the container gives none, and its packets could not be read through in time";
    return length;
  }
  length.Duration = *end;
  // The whole file was read, so even an estimated claim gives way to the packets.
  length.From = Source::kEveryPacket;
  length.Why =
      SecondsText(*end) + ", read through to its last packet: " +
      (claims ? "the container's " + SecondsText(length.Claimed) + " is an estimate from the bit rate"
              : std::string("the container gives no length"));
  return length;
}

}  // namespace probe
