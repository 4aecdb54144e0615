// Adding streams to an output: each takes over the pending settings of its kind.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/amr_nb_encoder.h"
#include "engine/codec_lookup.h"
#include "engine/encoder_limits.h"
#include "engine/ffmpeg_exception.h"
#include "engine/rate_control_override.h"
#include "engine/task.h"
#include "runtime/file_io.h"
#include "runtime/library_loader.h"
#include "runtime/logger.h"
#include "runtime/scaler.h"
#include "runtime/text_format.h"

namespace engine {
namespace {

// Copies count elements byte by byte with memcpy, so T must be trivially copyable. The caller
// hands the returned pointer to the codec context and keeps no other reference to it.
template <class T>
T* CopyToLibraryMemory(const T* values, std::size_t count) {
  // The codec context frees these arrays itself, so they must come from the library's allocator.
  auto* copy = static_cast<T*>(runtime::avutil().av_malloc(sizeof(T) * count));
  // Throwing here leaves NewStream through its Consume guard, so the pending name, copy, disable
  // and language settings of the kind are still cleared.
  if (copy == nullptr) throw FFmpegException("av_malloc fail");
  std::memcpy(copy, values, sizeof(T) * count);
  return copy;
}

// Used only for log text. When no encoder object was found, the name of the codec id stands in for
// it.
const char* EncoderName(const AVCodec* encoder, AVCodecID codec_id) {
  return encoder != nullptr ? encoder->name : runtime::avcodec().avcodec_get_name(codec_id);
}

// Gives a fallback so TextFormat's %s never receives a null pointer.
const char* PixelFormatName(AVPixelFormat format) {
  const char* name = runtime::avutil().av_get_pix_fmt_name(format);
  return name != nullptr ? name : "none";
}

// Feeds the has_alpha argument of avcodec_find_best_pix_fmt_of_list, so losing transparency counts
// against a candidate only when the wanted format carries it.
bool HasAlpha(AVPixelFormat format) {
  const AVPixFmtDescriptor* descriptor = runtime::avutil().av_pix_fmt_desc_get(format);
  return descriptor != nullptr && (descriptor->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
}

// The given rate, or 25 when none is known; an encoder that takes only certain rates gets the nearest of
// them unless the rate is forced ("force_fps").
AVRational OutputFrameRate(const runtime::LogSource* task, const std::string& stream_name,
                           const AVCodec* encoder, int compliance, const TPendingValues& p) {
  // A rate with a zero or negative part counts as unset. For example, FrameRate {0,1} becomes
  // 25/1.
  const AVRational rate = p.FrameRate.num > 0 && p.FrameRate.den > 0 ? p.FrameRate : AVRational{25, 1};
  const AVRational* allowed = FrameRatesOf(encoder, compliance);
  // A null list means the encoder takes any rate. ForceFps keeps the asked rate even where a list
  // exists.
  if (allowed == nullptr || p.ForceFps) return rate;
  // av_find_nearest_q_idx scans the list up to its {0,0} end. For example, 24/1 against a list
  // holding 24000/1001 and 25/1 picks 24000/1001, which is about 0.024 away, rather than 25/1,
  // which is 1 away.
  const AVRational nearest = allowed[runtime::avutil().av_find_nearest_q_idx(rate, allowed)];
  // The rate is logged only when it actually changes; an exact match passes silently.
  if (av_cmp_q(nearest, rate) != 0) {
    runtime::Log(task, runtime::llInfo,
                 runtime::TextFormat("%s: the %s encoder does not take %d/%d frames per second; it gets the "
                                     "nearest rate it takes, %d/%d",
                                     stream_name.c_str(), encoder->name, rate.num, rate.den, nearest.num,
                                     nearest.den));
  }
  return nearest;
}

// The rate at most what the encoder's highest level codes at the size (H.264 level 6.2: 16,711,680
// macroblocks a second; HEVC level 6.2: 4,278,190,080 luma samples a second): a damaged or odd source's rate
// (90000 a second) would otherwise have the encoder code every repeated picture, for many minutes.
AVRational RateWithinLevels(const runtime::LogSource* task, const std::string& stream_name,
                            const AVCodec* encoder, AVRational rate, PictureSize size) {
  // An unknown size, a missing encoder or an invalid rate passes through untouched, because no
  // per-second budget can be worked out.
  if (encoder == nullptr || size.Width <= 0 || size.Height <= 0 || rate.num <= 0 || rate.den <= 0)
    return rate;
  double most = 0;
  if (encoder->id == AV_CODEC_ID_H264) {
    // For example, 1920x1080 is 120 × 68 macroblocks (1080/16 = 67.5, rounded up), which is 8160.
    // That gives 16711680 / 8160 = 2048 frames a second.
    const double macroblocks = std::ceil(size.Width / 16.0) * std::ceil(size.Height / 16.0);
    most = 16711680.0 / macroblocks;
  } else if (encoder->id == AV_CODEC_ID_HEVC) {
    // For example, 1920x1080 is 2,073,600 luma samples, which allows about 2063.17 frames a
    // second.
    most = 4278190080.0 / (static_cast<double>(size.Width) * size.Height);
  }
  // Every other codec leaves most at 0, so its rate is never capped.
  if (most <= 0 || av_q2d(rate) <= most) return rate;
  // The cap is truncated to whole frames and held at no more than 100000. For example, 90000/1 at
  // 1920x1080 in H.264 becomes 2048/1.
  const AVRational limited{static_cast<int>(std::min(most, 100000.0)), 1};
  runtime::Log(task, runtime::llWarning,
               runtime::TextFormat("%s: %d/%d frames per second at %dx%d is more than any level of the %s "
                                   "encoder codes; it gets %d/%d",
                                   stream_name.c_str(), rate.num, rate.den, size.Width, size.Height,
                                   encoder->name, limited.num, limited.den));
  // When the budget is under one frame a second, the truncation yields 0 and the incoming rate is
  // returned.
  return limited.num > 0 ? limited : rate;
}

// An encoder that takes any pixel format gets one its container can describe: the wanted one when the
// container has it, else the nearest the container has.
AVPixelFormat ContainerPixelFormat(const runtime::LogSource* task, const std::string& stream_name,
                                   const AVOutputFormat& muxer, AVCodecID codec_id, AVPixelFormat wanted) {
  const AVPixelFormat* formats = ContainerPixelFormats(&muxer, codec_id);
  // A null list means the container lists no formats for this codec. An unset wanted format is
  // also left for later steps to settle.
  if (formats == nullptr || wanted == AV_PIX_FMT_NONE) return wanted;
  // The container's list ends with AV_PIX_FMT_NONE; an exact match returns the wanted format
  // unchanged.
  for (const AVPixelFormat* candidate = formats; *candidate != AV_PIX_FMT_NONE; ++candidate) {
    if (*candidate == wanted) return wanted;
  }
  // libavcodec's loss scoring picks the candidate; alpha weighs in only when the wanted format has
  // it.
  const AVPixelFormat chosen = runtime::avcodec().avcodec_find_best_pix_fmt_of_list(
      formats, wanted, HasAlpha(wanted) ? 1 : 0, nullptr);
  runtime::Log(
      task, runtime::llWarning,
      runtime::TextFormat("%s: the %s muxer cannot describe %s pictures in %s; they are converted to %s",
                          stream_name.c_str(), muxer.name, runtime::avcodec().avcodec_get_name(codec_id),
                          PixelFormatName(wanted), PixelFormatName(chosen)));
  return chosen;
}

// The size asked for, or the nearest one the encoder takes in its pixel format; the scaler makes up the
// difference.
PictureSize OutputPictureSize(const runtime::LogSource* task, const std::string& stream_name,
                              const AVCodec* encoder, AVCodecID codec_id, AVPixelFormat format, int width,
                              int height) {
  // The adjusted size comes from AcceptedPictureSize. It is logged only when it differs from the
  // asked width and height.
  const PictureSize accepted = AcceptedPictureSize(codec_id, format, width, height);
  if (accepted != PictureSize{width, height}) {
    runtime::Log(task, runtime::llInfo,
                 runtime::TextFormat("%s: the %s encoder does not take %dx%d pictures in %s; they are scaled "
                                     "to %dx%d",
                                     stream_name.c_str(), EncoderName(encoder, codec_id), width, height,
                                     PixelFormatName(format), accepted.Width, accepted.Height));
  }
  return accepted;
}

}  // namespace

// Turns a ratio into a fraction whose numerator and denominator are at most 255. The exponent
// sizes a 2^(61−exponent) denominator, so the scaled numerator stays within 64 bits before
// av_reduce finds the nearest small fraction. The 1e-20 keeps log2 away from zero. An input of 0
// clamps the exponent to 0 and gives 0/1. For example, 1.0 gives 2^61/2^61, which reduces to 1/1.
AVRational NearestAspectFraction(double value) {
  int exponent = static_cast<int>(std::nearbyint(std::log2(std::fabs(value) + 1e-20)));
  if (exponent < 0) exponent = 0;
  const std::int64_t denominator = std::int64_t{1} << (61 - exponent);
  const std::int64_t numerator =
      static_cast<std::int64_t>(std::nearbyint(value * static_cast<double>(denominator)));
  AVRational result{0, 1};
  runtime::avutil().av_reduce(&result.num, &result.den, numerator, denominator, 255);
  return result;
}

// Builds one output stream of the given kind from the pending settings of that kind. It adds an
// AVStream to the output's context and appends a matching OutputStreamSetup, whose Encoder owns
// the codec context. It throws FFmpegException on any failure. The per-kind fields are bound by
// reference, so the consuming below resets exactly the fields this kind used.
void TCustomFFmpeg::NewStream(OutputFile& output, AVMediaType kind) {
  TPendingValues& p = pending_;
  std::optional<std::string>& codec_name = kind == AVMEDIA_TYPE_VIDEO   ? p.VideoCodecName
                                           : kind == AVMEDIA_TYPE_AUDIO ? p.AudioCodecName
                                                                        : p.SubtitleCodecName;
  bool& stream_copy = kind == AVMEDIA_TYPE_VIDEO   ? p.VideoStreamCopy
                      : kind == AVMEDIA_TYPE_AUDIO ? p.AudioStreamCopy
                                                   : p.SubtitleStreamCopy;
  bool& disable = kind == AVMEDIA_TYPE_VIDEO   ? p.DisableVideo
                  : kind == AVMEDIA_TYPE_AUDIO ? p.DisableAudio
                                               : p.DisableSubtitle;
  std::string& language = kind == AVMEDIA_TYPE_VIDEO   ? p.VideoLanguage
                          : kind == AVMEDIA_TYPE_AUDIO ? p.AudioLanguage
                                                       : p.SubtitleLanguage;
  std::vector<std::string>& filters = kind == AVMEDIA_TYPE_VIDEO   ? p.VideoBitstreamFilters
                                      : kind == AVMEDIA_TYPE_AUDIO ? p.AudioBitstreamFilters
                                                                   : p.SubtitleBitstreamFilters;
  const std::uint32_t codec_tag = kind == AVMEDIA_TYPE_VIDEO   ? p.VideoCodecTag
                                  : kind == AVMEDIA_TYPE_AUDIO ? p.AudioCodecTag
                                                               : p.SubtitleCodecTag;
  // The stream's settings are used up whether or not the stream can be made.
  struct Consume {
    std::optional<std::string>& name;
    bool& copy;
    bool& disable;
    std::string& language;
    // Only these four are reset. The codec tag and the other pending values of the kind stay for
    // the next stream, and the bitstream filters are emptied only once the code reaches them.
    ~Consume() {
      name.reset();
      copy = false;
      disable = false;
      language.clear();
    }
  } consume{codec_name, stream_copy, disable, language};

  AVFormatContext* context = output.Format.get();
  const AVOutputFormat* format = context->oformat;
  const std::string library_name = runtime::LibraryFileName(output.FileName);

  OutputStreamSetup setup;
  setup.Kind = kind;
  setup.StreamCopy = stream_copy;
  AVCodecID codec_id = AV_CODEC_ID_NONE;
  const AVCodec* encoder = nullptr;
  // Taken only for an encoded audio stream with an explicit name. A copied stream never goes
  // through the AMR-NB path.
  const bool external_amr =
      !stream_copy && kind == AVMEDIA_TYPE_AUDIO && codec_name && UsesOwnAmrNbEncoder(*codec_name);
  if (external_amr) {
    // This generation's libavcodec has no AMR-NB encoder; the engine encodes it through libopencore-amrnb.
    setup.ExternalAmrNb = true;
    codec_id = AV_CODEC_ID_AMR_NB;
  } else if (!stream_copy) {
    const CodecLookup lookup = LookupCodec(codec_name, kind, true);
    // A name that could not be resolved stops the stream with the lookup's own message.
    if (!lookup.Found) throw FFmpegException(lookup.ErrorText);
    if (lookup.Codec != nullptr) {
      encoder = lookup.Codec;
      setup.ForcedEncoder = encoder;
      codec_id = encoder->id;
    } else {
      // Subtitles without a named encoder take the format's own as well (an output made for inputs is
      // given a named encoder or a copy instead, whichever carries the input's subtitles).
      codec_id = kind == AVMEDIA_TYPE_SUBTITLE ? format->subtitle_codec
                                               : runtime::avformat().av_guess_codec(
                                                     format, nullptr, library_name.c_str(), nullptr, kind);
      // The codec context is still allocated when no encoder exists for codec_id, because
      // avcodec_alloc_context3 accepts a null codec.
      encoder = runtime::avcodec().avcodec_find_encoder(codec_id);
    }
  }

  AVStream* stream = runtime::avformat().avformat_new_stream(context, nullptr);
  if (stream == nullptr) throw FFmpegException("Could not alloc stream");
  // The stream's id matches its index in the container, since it was just appended.
  stream->id = static_cast<int>(context->nb_streams) - 1;
  setup.Encoder.reset(runtime::avcodec().avcodec_alloc_context3(encoder));
  if (setup.Encoder == nullptr) throw FFmpegException("Could not alloc stream");
  AVCodecContext* codec = setup.Encoder.get();
  codec->codec_type = kind;
  codec->codec_id = codec_id;
  setup.BitstreamFilters = std::move(filters);
  // A moved-from vector is valid but unspecified, so clearing it guarantees the next stream of
  // this kind starts with no filters.
  filters.clear();
  codec->thread_count = p.ThreadCount;
  // A tag of 0 leaves the context's default so the muxer can choose one.
  if (codec_tag != 0) codec->codec_tag = codec_tag;
  const bool format_wants_global_header = (format->flags & AVFMT_GLOBALHEADER) != 0;

  if (kind == AVMEDIA_TYPE_VIDEO) {
    if ((p.VideoGlobalHeader & 1) != 0 || (p.VideoGlobalHeader == 0 && format_wants_global_header)) {
      codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    if ((p.VideoGlobalHeader & 2) != 0) codec->flags2 |= AV_CODEC_FLAG2_LOCAL_HEADER;
    if (stream_copy) {
      // Turns the display aspect into a sample aspect. For example, 16/9 at 720x576 gives 1.7778 ×
      // 576 / 720 = 1.4222, which becomes 64/45. Without a known size, a 4:3 frame is assumed.
      const double aspect =
          p.FrameWidth != 0 && p.FrameHeight != 0
              ? static_cast<double>(p.FrameAspectRatio) * p.FrameHeight / static_cast<double>(p.FrameWidth)
              : static_cast<double>(p.FrameAspectRatio) * 3.0 / 4.0;
      stream->sample_aspect_ratio = NearestAspectFraction(aspect);
      codec->sample_aspect_ratio = stream->sample_aspect_ratio;
    } else {
      // In OpenOutput the output is pushed only after its streams are made, so this count is the
      // index the output is about to get.
      const std::string stream_name =
          runtime::TextFormat("Output stream #%d.%d", static_cast<int>(output_files_.size()), stream->index);
      generic_options_.ApplyTo(codec, generic_options_.Video(),
                               AV_OPT_FLAG_ENCODING_PARAM | AV_OPT_FLAG_VIDEO_PARAM);
      codec->framerate = OutputFrameRate(this, stream_name, encoder, codec->strict_std_compliance, p);
      // The time base is the reciprocal of the frame rate. For example, 30000/1001 gives
      // 1001/30000.
      codec->time_base = AVRational{codec->framerate.den, codec->framerate.num};
      codec->pix_fmt = static_cast<AVPixelFormat>(p.FramePixFmt);
      if (encoder != nullptr && encoder->pix_fmts != nullptr) {
        bool supported = false;
        for (const AVPixelFormat* candidate = encoder->pix_fmts; *candidate != AV_PIX_FMT_NONE; ++candidate) {
          supported = supported || *candidate == codec->pix_fmt;
        }
        // A pixel format the encoder does not list is replaced by its first listed one, without a
        // log message.
        if (!supported) codec->pix_fmt = encoder->pix_fmts[0];
      } else {
        // Only encoders without their own list are fitted to what the container can describe.
        codec->pix_fmt = ContainerPixelFormat(this, stream_name, *format, codec_id, codec->pix_fmt);
      }
      // The padding is part of the coded picture. For example, 640x360 with 60 rows added at top
      // and bottom is asked for as 640x480.
      const PictureSize size =
          OutputPictureSize(this, stream_name, encoder, codec_id, codec->pix_fmt,
                            p.FrameWidth + p.PadLeft + p.PadRight, p.FrameHeight + p.PadTop + p.PadBottom);
      codec->width = size.Width;
      codec->height = size.Height;
      // ForceFps also skips the level cap, so the time base keeps the rate set at 563.
      if (!p.ForceFps) {
        codec->framerate = RateWithinLevels(this, stream_name, encoder, codec->framerate, size);
        codec->time_base = AVRational{codec->framerate.den, codec->framerate.num};
      }
      // Uses the coded size, padding included. For example, an aspect of 4/3 at 640x480 gives 1.0,
      // which becomes 1/1.
      const double aspect =
          codec->width != 0 && codec->height != 0
              ? static_cast<double>(p.FrameAspectRatio) * codec->height / static_cast<double>(codec->width)
              : static_cast<double>(p.FrameAspectRatio) * 3.0 / 4.0;
      codec->sample_aspect_ratio = NearestAspectFraction(aspect);
      stream->sample_aspect_ratio = codec->sample_aspect_ratio;
      // A GOP size of 0 makes every frame an intra frame.
      if (p.IntraOnly) codec->gop_size = 0;
      if (p.VideoQScale != 0 || p.SameQuality) {
        codec->flags |= AV_CODEC_FLAG_QSCALE;
        // FF_QP2LAMBDA is 118, so a qscale of 2 becomes a global_quality of 236. With SameQuality
        // and a qscale of 0, the flag is set with a quality of 0.
        codec->global_quality = static_cast<int>(FF_QP2LAMBDA * p.VideoQScale);
      }
      if (p.IntraMatrix)
        codec->intra_matrix = CopyToLibraryMemory(p.IntraMatrix->data(), p.IntraMatrix->size());
      if (p.InterMatrix)
        codec->inter_matrix = CopyToLibraryMemory(p.InterMatrix->data(), p.InterMatrix->size());
      if (p.RcOverride) {
        const std::vector<RcOverride> entries = ParseRateControlOverride(*p.RcOverride);
        // An override text that parses to nothing leaves rc_override unset and its count at 0.
        if (!entries.empty()) {
          codec->rc_override = CopyToLibraryMemory(entries.data(), entries.size());
          codec->rc_override_count = static_cast<int>(entries.size());
        }
      }
      // Runs after the generic options, so a buffer size set there is honoured. For example,
      // 1,000,000 gives an initial occupancy of 750,000, unless an occupancy was already set.
      if (codec->rc_initial_buffer_occupancy == 0)
        codec->rc_initial_buffer_occupancy = codec->rc_buffer_size * 3 / 4;
      // A precision of 8 is stored as 0.
      codec->intra_dc_precision = p.IntraDcPrecision - 8;
      if (p.DoPsnr) codec->flags |= AV_CODEC_FLAG_PSNR;
      // Pass numbers other than 1 and 2 set neither flag.
      if (p.PassNumber == 1) codec->flags |= AV_CODEC_FLAG_PASS1;
      if (p.PassNumber == 2) codec->flags |= AV_CODEC_FLAG_PASS2;
    }
  } else if (kind == AVMEDIA_TYPE_AUDIO) {
    // Unlike video, audio has no per-task override here; only the container's flag decides.
    if (format_wants_global_header) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (!stream_copy) {
      generic_options_.ApplyTo(codec, generic_options_.Audio(),
                               AV_OPT_FLAG_ENCODING_PARAM | AV_OPT_FLAG_AUDIO_PARAM);
      // -99999 or below means no audio qscale was given.
      if (p.AudioQScale > -99999.0F) {
        codec->flags |= AV_CODEC_FLAG_QSCALE;
        codec->global_quality = static_cast<int>(FF_QP2LAMBDA * p.AudioQScale);
      }
      // Any layout the allocation or the generic options left behind is released before it is
      // overwritten.
      runtime::avutil().av_channel_layout_uninit(&codec->ch_layout);
      AVChannelLayout requested{};
      // The mask is used only when it is valid and its channel count equals AudioChannels. For
      // example, a stereo mask with 6 channels asked falls back to the default 6-channel layout.
      if (p.ChannelLayout != 0 &&
          runtime::avutil().av_channel_layout_from_mask(&requested,
                                                        static_cast<std::uint64_t>(p.ChannelLayout)) == 0 &&
          requested.nb_channels == p.AudioChannels) {
        codec->ch_layout = requested;
      } else {
        // A channel count of 0 or less gives a default stereo layout.
        runtime::avutil().av_channel_layout_default(&codec->ch_layout,
                                                    p.AudioChannels > 0 ? p.AudioChannels : 2);
      }
      codec->sample_fmt = static_cast<AVSampleFormat>(p.AudioSampleFmt);
      if (encoder != nullptr && encoder->sample_fmts != nullptr) {
        bool supported = false;
        for (const AVSampleFormat* candidate = encoder->sample_fmts; *candidate != AV_SAMPLE_FMT_NONE;
             ++candidate) {
          supported = supported || *candidate == codec->sample_fmt;
        }
        // A sample format the encoder lacks is replaced by its first listed one.
        if (!supported) codec->sample_fmt = encoder->sample_fmts[0];
      }
    } else {
      runtime::avutil().av_channel_layout_default(&codec->ch_layout,
                                                  p.AudioChannels > 0 ? p.AudioChannels : 2);
    }
    codec->sample_rate = p.AudioSampleRate;
    // These record whether the rate and the channel count were given by the user or are left to
    // follow the source.
    setup.RateOfSource = !p.AudioSampleRateAsked;
    setup.ChannelsOfSource = !p.AudioChannelsAsked;
    setup.RateCeiling = p.AudioSampleRateCeiling;
    // Runs last, so the AMR-NB constraints override the rate, sample format and layout set above.
    if (external_amr) {
      // AMR-NB is 8000 Hz mono 16-bit in 20 ms frames; the resampler brings any input there.
      codec->sample_rate = AmrNbEncoder::kSampleRate;
      codec->sample_fmt = AV_SAMPLE_FMT_S16;
      codec->frame_size = AmrNbEncoder::kFrameSamples;
      runtime::avutil().av_channel_layout_uninit(&codec->ch_layout);
      runtime::avutil().av_channel_layout_default(&codec->ch_layout, 1);
    }
    // The audio time base is one sample. A rate of 0 gives 1/1 so the denominator is never zero.
    codec->time_base = AVRational{1, codec->sample_rate > 0 ? codec->sample_rate : 1};
  } else if (!stream_copy) {
    generic_options_.ApplyTo(codec, generic_options_.Subtitle(),
                             AV_OPT_FLAG_ENCODING_PARAM | AV_OPT_FLAG_SUBTITLE_PARAM);
  }

  if (!language.empty()) runtime::avutil().av_dict_set(&stream->metadata, "language", language.c_str(), 0);
  // The setup is appended only once every step above has succeeded. OpenOutput's lambda reads
  // Streams.back() right after this returns.
  output.Streams.push_back(std::move(setup));
}

// When the scaler cannot write the encoder's pixel format, this picks the closest format it can
// write from the encoder's list or, failing that, the container's. It then refits the size to the
// new format and adjusts the sample aspect so the displayed shape holds. It returns without
// changes when the format is already writable, when no list exists, or when the list holds no
// writable format.
void TCustomFFmpeg::MakeScalerOutputWritable(TOutputStreamState& ost) {
  AVCodecContext* codec = ost.Encoder;
  const AVPixelFormat wanted = codec->pix_fmt;
  if (runtime::ScalerWrites(wanted)) return;
  const AVCodec* encoder = ost.ForcedEncoder != nullptr
                               ? ost.ForcedEncoder
                               : runtime::avcodec().avcodec_find_encoder(codec->codec_id);
  const AVFormatContext* context = output_files_[static_cast<std::size_t>(ost.FileIndex)].Format.get();
  const AVPixelFormat* allowed = encoder != nullptr && encoder->pix_fmts != nullptr
                                     ? encoder->pix_fmts
                                     : ContainerPixelFormats(context->oformat, codec->codec_id);
  // Without a list to choose from, the scaler's refusal is reported when it is made.
  if (allowed == nullptr) return;
  std::vector<AVPixelFormat> writable;
  for (const AVPixelFormat* candidate = allowed; *candidate != AV_PIX_FMT_NONE; ++candidate) {
    if (runtime::ScalerWrites(*candidate)) writable.push_back(*candidate);
  }
  if (writable.empty()) return;
  // avcodec_find_best_pix_fmt_of_list needs the list to end with AV_PIX_FMT_NONE.
  writable.push_back(AV_PIX_FMT_NONE);
  const AVPixelFormat chosen = runtime::avcodec().avcodec_find_best_pix_fmt_of_list(
      writable.data(), wanted, HasAlpha(wanted) ? 1 : 0, nullptr);
  const std::string stream_name = runtime::TextFormat("Output stream #%d.%d", ost.FileIndex, ost.StreamIndex);
  runtime::Log(this, runtime::llWarning,
               runtime::TextFormat("%s: the scaler cannot write pictures in %s; they are converted to %s",
                                   stream_name.c_str(), PixelFormatName(wanted), PixelFormatName(chosen)));
  codec->pix_fmt = chosen;
  // The new format may subsample the chroma; the shown shape stays what it was.
  const PictureSize size =
      OutputPictureSize(this, stream_name, encoder, codec->codec_id, chosen, codec->width, codec->height);
  // An unknown sample aspect (numerator 0) is left alone. Otherwise the aspect is scaled by the
  // size change: 721x480 refitted to 720x480 with 1/1 becomes 721/720, about 1.0014, before
  // reducing to small terms.
  if (size != PictureSize{codec->width, codec->height} && codec->sample_aspect_ratio.num > 0) {
    codec->sample_aspect_ratio =
        NearestAspectFraction(av_q2d(codec->sample_aspect_ratio) * codec->width * size.Height /
                              (static_cast<double>(codec->height) * size.Width));
    ost.Stream->sample_aspect_ratio = codec->sample_aspect_ratio;
  }
  codec->width = size.Width;
  codec->height = size.Height;
}

// Adds one stream to the most recently opened output; the value is ignored. Any name other than
// "newvideo" or "newaudio" makes a subtitle stream.
void TCustomFFmpeg::AddNewStream(const std::string& name, const std::string& /*value*/) {
  if (output_files_.empty()) throw FFmpegException("At least one output file must be specified");
  const AVMediaType kind = name == "newvideo"   ? AVMEDIA_TYPE_VIDEO
                           : name == "newaudio" ? AVMEDIA_TYPE_AUDIO
                                                : AVMEDIA_TYPE_SUBTITLE;
  NewStream(output_files_.back(), kind);
}

}  // namespace engine
