// Creating a task's output: the container format, its streams, its metadata and the file.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "engine/ffmpeg_exception.h"
#include "engine/pending_stream_settings.h"
#include "engine/task.h"
#include "runtime/library_loader.h"
#include "runtime/logger.h"
#include "runtime/open_error_text.h"
#include "runtime/stream_kind.h"
#include "runtime/text_format.h"

namespace engine {
namespace {

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

// Muxers know "preload" and "loop" as private options; setting them where the muxer lacks them would only
// leave unused entries behind.
bool MuxerHasOption(const AVOutputFormat* format, const char* name) {
  if (format->priv_class == nullptr) return false;
  const AVClass* muxer_class = format->priv_class;
  return runtime::avutil().av_opt_find(&muxer_class, name, nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ) != nullptr;
}

// ISO 8601 in UTC, as the muxers expect "creation_time".
std::string CreationTimeText(std::int64_t seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm utc{};
  gmtime_r(&time, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000000Z", &utc);
  return text;
}

// An input stream that feeds a stream made for it.
struct StreamSource {
  int File = 0;
  int Stream = 0;
};

std::string SoundTrackCountText(std::size_t count) {
  if (count == 0) return "no sound track";
  if (count == 1) return "only 1 sound track";
  return "only " + std::to_string(count) + " sound tracks";
}

}  // namespace

int TCustomFFmpeg::OpenOutput(const std::string& file_name, bool join) {
  TPendingValues& p = pending_;
  video_filters_on_ = !p.VideoFilters.empty();
  // Decided first: a subtitle drawn into the picture is carried as no track of its own.
  if (!ChooseBurntSubtitle(p.BurnSubtitle)) return -1;

  AVFormatContext* raw_context = runtime::avformat().avformat_alloc_context();
  if (raw_context == nullptr) throw FFmpegException("avformat_alloc_context failed");
  OutputFile output;
  output.FileName = file_name;
  output.Format.reset(raw_context);
  AVFormatContext* context = raw_context;
  runtime::InstallFileLayer(context);

  const std::string library_name = runtime::LibraryFileName(file_name);
  const AVOutputFormat* format;
  if (!p.FileFormat.empty()) {
    format = runtime::avformat().av_guess_format(p.FileFormat.c_str(), nullptr, nullptr);
    if (format == nullptr) {
      task_error_text_ = "Requested output format '" + p.FileFormat + "' is not a suitable output format";
      return -1;
    }
    p.FileFormat.clear();
  } else {
    format = runtime::avformat().av_guess_format(nullptr, library_name.c_str(), nullptr);
    if (format == nullptr) {
      task_error_text_ = "Unable to find a suitable output format for '" + file_name + "'";
      return -1;
    }
  }
  context->oformat = format;
  context->url = runtime::avutil().av_strdup(library_name.c_str());
  if (context->url == nullptr) throw FFmpegException("av_strdup failed");
  output.WritesFile = (format->flags & AVFMT_NOFILE) == 0;

  // An output must never overwrite what the task reads.
  for (const InputFile& input : input_files_) {
    if (SameFile(input.FileName, file_name)) {
      task_error_text_ = "Output file '" + file_name + "' is the same file as input '" + input.FileName + "'";
      return -1;
    }
  }

  // Audio formats that can carry a cover picture name PNG as their video codec; that is no video stream.
  const bool format_has_video =
      format->video_codec != AV_CODEC_ID_NONE && format->video_codec != AV_CODEC_ID_PNG;
  bool use_video = format_has_video || p.VideoStreamCopy || p.VideoCodecName.has_value();
  bool use_audio =
      format->audio_codec != AV_CODEC_ID_NONE || p.AudioStreamCopy || p.AudioCodecName.has_value();
  const bool subtitle_named = p.SubtitleStreamCopy || p.SubtitleCodecName.has_value();
  bool use_subtitle = format->subtitle_codec != AV_CODEC_ID_NONE || subtitle_named;
  std::vector<AutomaticSubtitle> automatic_subtitles;
  std::vector<StreamSource> sound_streams;  // of the examined inputs, in their order
  std::vector<StreamSource> covers;
  const std::size_t examined = input_files_.empty() ? 0 : join ? 1 : input_files_.size();
  if (!input_files_.empty()) {
    bool has_video = false;
    bool has_subtitle = false;
    for (std::size_t file = 0; file < examined; ++file) {
      const AVFormatContext* input = input_files_[file].Format.get();
      for (unsigned index = 0; index < input->nb_streams; ++index) {
        const AVStream& stream = *input->streams[index];
        const StreamSource source{static_cast<int>(file), static_cast<int>(index)};
        switch (stream.codecpar->codec_type) {
          case AVMEDIA_TYPE_VIDEO:
            // A cover picture is no video to convert, unless a stream map asks for it; nor is a stream left
            // out.
            has_video = has_video ||
                        (!runtime::IsAttachedPicture(stream) && stream.discard != AVDISCARD_ALL) ||
                        MapsInputStream(p.StreamMaps, source.File, source.Stream);
            if (runtime::IsAttachedPicture(stream) && stream.discard != AVDISCARD_ALL)
              covers.push_back(source);
            break;
          case AVMEDIA_TYPE_AUDIO:
            if (stream.discard != AVDISCARD_ALL) sound_streams.push_back(source);
            break;
          case AVMEDIA_TYPE_SUBTITLE:
            has_subtitle = true;
            break;
          case AVMEDIA_TYPE_DATA:
          case AVMEDIA_TYPE_ATTACHMENT:
          case AVMEDIA_TYPE_UNKNOWN:
            break;
          default:
            task_error_text_ = "check_audio_video_sub_inputs fail: invalid codec_type of input file";
            return -1;
        }
      }
    }
    use_video = use_video && has_video;
    use_audio = use_audio && !sound_streams.empty();
    if (!subtitle_named && has_subtitle && !p.DisableSubtitle) {
      // Without a named encoder the subtitles go where the container can carry them, or are left out.
      automatic_subtitles = ChooseAutomaticSubtitles(*format, examined, file_name);
    }
    use_subtitle = has_subtitle && (subtitle_named || !automatic_subtitles.empty());
  }
  if (p.DisableVideo) use_video = false;
  if (burnt_subtitle_.Wanted() && (!use_video || p.VideoStreamCopy)) {
    task_error_text_ = "Subtitles can be burnt in only where the picture is converted";
    return -1;
  }
  if (p.DisableAudio) use_audio = false;
  if (p.DisableSubtitle) use_subtitle = false;

  // The sound streams fed one each from a chosen input stream; none: one sound stream, which the mapping
  // feeds (stream maps always decide alone).
  std::vector<StreamSource> sound_sources;
  const bool sound_asked =
      (format->audio_codec != AV_CODEC_ID_NONE || p.AudioStreamCopy || p.AudioCodecName.has_value()) &&
      !p.DisableAudio;
  if (!input_files_.empty() && sound_asked && p.StreamMaps.empty() && p.AudioTracks != kOneAudioTrack) {
    if (p.AudioTracks == kEveryAudioTrack) {
      sound_sources = sound_streams;
    } else if (static_cast<std::size_t>(p.AudioTracks) <= sound_streams.size()) {
      sound_sources.push_back(sound_streams[static_cast<std::size_t>(p.AudioTracks) - 1]);
    } else {
      task_error_text_ = runtime::TextFormat("Sound track %d was asked for, but '%s' has %s", p.AudioTracks,
                                             input_files_.front().FileName.c_str(),
                                             SoundTrackCountText(sound_streams.size()).c_str());
      return -1;
    }
  }
  if (!p.CopyCover || !p.StreamMaps.empty()) covers.clear();

  const bool several_sound_tracks = sound_sources.size() > 1;
  const auto new_stream = [this, &output, several_sound_tracks](AVMediaType kind, const char* failure,
                                                                std::optional<StreamSource> source) {
    try {
      NewStream(output, kind);
    } catch (const std::exception& error) {
      task_error_text_ = failure + std::string(error.what());
      return false;
    }
    if (source) {
      OutputStreamSetup& made = output.Streams.back();
      made.SourceFile = source->File;
      made.SourceStream = source->Stream;
      // One of several sound tracks keeps its channels up to the count asked for: a mono commentary stays
      // mono beside a film's stereo. A lone track gets the count asked for, as it always has.
      const AVCodecParameters& from =
          *input_files_[static_cast<std::size_t>(source->File)].Format->streams[source->Stream]->codecpar;
      if (kind == AVMEDIA_TYPE_AUDIO && several_sound_tracks && !made.StreamCopy &&
          from.ch_layout.nb_channels > 0 &&
          from.ch_layout.nb_channels < made.Encoder->ch_layout.nb_channels) {
        runtime::avutil().av_channel_layout_uninit(&made.Encoder->ch_layout);
        runtime::avutil().av_channel_layout_default(&made.Encoder->ch_layout, from.ch_layout.nb_channels);
      }
    }
    return true;
  };
  if (use_video && !new_stream(AVMEDIA_TYPE_VIDEO, "new_video_stream fail: ", std::nullopt)) return -1;
  if (use_audio) {
    if (sound_sources.empty()) {
      if (!new_stream(AVMEDIA_TYPE_AUDIO, "new_audio_stream fail: ", std::nullopt)) return -1;
    }
    // Each sound stream takes the same encoder settings; a language given applies to the first.
    const PendingStreamSettings settings = PendingStreamSettings::Save(p, AVMEDIA_TYPE_AUDIO);
    for (std::size_t at = 0; at < sound_sources.size(); ++at) {
      if (at > 0) settings.RestoreInto(p, AVMEDIA_TYPE_AUDIO, false);
      if (!new_stream(AVMEDIA_TYPE_AUDIO, "new_audio_stream fail: ", sound_sources[at])) return -1;
    }
  }
  if (use_subtitle) {
    if (automatic_subtitles.empty()) {
      if (!new_stream(AVMEDIA_TYPE_SUBTITLE, "new_subtitle_stream fail: ", std::nullopt)) return -1;
    }
    for (const AutomaticSubtitle& subtitle : automatic_subtitles) {
      // Taken over by the new stream as if they had been asked for.
      if (subtitle.Choice.Way == SubtitleWay::kCopy) {
        p.SubtitleStreamCopy = true;
      } else {
        p.SubtitleCodecName = subtitle.Choice.Encoder->name;
      }
      if (!new_stream(AVMEDIA_TYPE_SUBTITLE,
                      "new_subtitle_stream fail: ", StreamSource{subtitle.FileIndex, subtitle.StreamIndex})) {
        return -1;
      }
    }
  }
  if (!covers.empty()) {
    // A cover is copied as it is and is no video: the video settings still pending stay for what follows.
    const PendingStreamSettings video = PendingStreamSettings::Save(p, AVMEDIA_TYPE_VIDEO);
    for (const StreamSource& cover : covers) {
      PendingStreamSettings::Clear(p, AVMEDIA_TYPE_VIDEO);
      p.VideoStreamCopy = true;
      if (!new_stream(AVMEDIA_TYPE_VIDEO, "new_video_stream fail: ", cover)) return -1;
      output.Streams.back().Encoder->codec_tag = 0;
      context->streams[context->nb_streams - 1]->disposition = AV_DISPOSITION_ATTACHED_PIC;
    }
    video.RestoreInto(p, AVMEDIA_TYPE_VIDEO, true);
  }

  if (p.RecTimestamp != 0) {
    runtime::avutil().av_dict_set(&context->metadata, "creation_time",
                                  CreationTimeText(p.RecTimestamp).c_str(), 0);
  }
  for (auto pair = p.Metadata.rbegin(); pair != p.Metadata.rend(); ++pair) {
    runtime::avutil().av_dict_set(&context->metadata, pair->first.c_str(), pair->second.c_str(), 0);
  }
  p.Metadata.clear();

  if ((format->flags & AVFMT_NEEDNUMBER) != 0 &&
      runtime::avformat().av_filename_number_test(library_name.c_str()) == 0) {
    task_error_text_ = runtime::OpenErrorText(file_name, AVERROR(EDOM));
    return -1;
  }

  if (join && input_files_.size() > 1) {
    // Only a task holding several inputs could join them, and a task holds the one input it was made for.
    task_error_text_ = "Joining several inputs into one output is not supported";
    return -1;
  }

  if (output.WritesFile) {
    std::error_code status_error;
    output.CreatedByTask = !std::filesystem::exists(std::filesystem::symlink_status(file_name, status_error));
    int error = 0;
    // A regular file is written under a hidden name and renamed at the end (PutOutputsInPlace), so that a
    // run that is killed or fails leaves nothing under the output's name. A link, a device or a pipe at the
    // name, and the protocols, are written in place as they are.
    if (!runtime::IsNeverWrappedUrl(file_name) && runtime::TemporaryOutput::Suits(file_name)) {
      output.Temporary = runtime::TemporaryOutput::Create(file_name, &error);
      if (output.Temporary)
        output.Io = runtime::WriteFileIoOn(output.Temporary->Descriptor(), file_name, &error);
    } else {
      output.Io = runtime::OpenFileIo(file_name, AVIO_FLAG_WRITE, &error);
    }
    if (output.Io == nullptr) {
      runtime::Log(this, runtime::llError, runtime::DescribeLibraryError("Creating", file_name, error));
      task_error_text_ = error == AVERROR(EBUSY)
                             ? "Another conversion is writing '" + file_name + "' now"
                             : runtime::DescribeLibraryError("Could not open", file_name, error);
      return -1;
    }
    context->pb = output.Io.get();
    if (output.Temporary) {
      // The muxer was chosen by the output's own name; what it opens again by its URL (the MP4 muxer moving
      // its index to the front) is the file being written.
      runtime::avutil().av_freep(&context->url);
      context->url =
          runtime::avutil().av_strdup(runtime::LibraryFileName(output.Temporary->TemporaryName()).c_str());
      if (context->url == nullptr) throw FFmpegException("av_strdup failed");
    }
  }

  // The muxing settings travel with the header.
  context->max_delay = static_cast<int>(p.MuxMaxDelay * 1000000.0F);
  if (MuxerHasOption(format, "preload")) {
    runtime::avutil().av_dict_set_int(output.MuxerOptions.Address(), "preload",
                                      static_cast<std::int64_t>(p.MuxPreload * 1000000.0F), 0);
  }
  if (p.LoopOutput >= 0 && MuxerHasOption(format, "loop")) {
    runtime::avutil().av_dict_set_int(output.MuxerOptions.Address(), "loop", p.LoopOutput, 0);
  }
  for (const auto& [name, value] : p.MuxerOptions) {
    runtime::avutil().av_dict_set(output.MuxerOptions.Address(), name.c_str(), value.c_str(), 0);
  }
  context->flags |= AVFMT_FLAG_NONBLOCK;
  generic_options_.ApplyTo(context, generic_options_.Format(), AV_OPT_FLAG_ENCODING_PARAM);

  join_ = join;
  output_files_.push_back(std::move(output));
  return static_cast<int>(output_files_.size());
}

}  // namespace engine
