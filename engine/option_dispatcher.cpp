// The option vocabulary of a task: every name either stores its value in the pending values, runs a handler,
// or goes to the generic option contexts of the libraries.
#include <algorithm>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "engine/ffmpeg_exception.h"
#include "engine/number_syntax.h"
#include "engine/task.h"
#include "runtime/log_sink.h"
#include "runtime/logger.h"
#include "runtime/track_number.h"

namespace engine {
namespace {

using Handler = std::function<void(TCustomFFmpeg& task, TPendingValues& pending, const std::string& name,
                                   const std::string& value)>;

// A Boolean value is true unless it is "0": a line with the name alone switches the option on.
bool BooleanValue(const std::string& value) {
  // Only the exact text "0" is false, so "false", "no" or " 0" all count as true.
  return value != "0";
}

// Makes a handler that writes through the member pointer into whichever pending values the call
// passes, so one factory serves every Boolean field and the table can be shared by all tasks.
Handler StoreBoolean(bool TPendingValues::*field) {
  return [field](TCustomFFmpeg&, TPendingValues& p, const std::string&, const std::string& value) {
    p.*field = BooleanValue(value);
  };
}

// The value is ignored: "-copyts 0" still switches the field on, and this entry never switches it
// off.
Handler StoreTrue(bool TPendingValues::*field) {
  return
      [field](TCustomFFmpeg&, TPendingValues& p, const std::string&, const std::string&) { p.*field = true; };
}

// A text that ParseInteger rejects leaves the field as it was, and the exception leaves SetOption
// to the caller.
Handler StoreInteger(int TPendingValues::*field) {
  return [field](TCustomFFmpeg&, TPendingValues& p, const std::string&, const std::string& value) {
    p.*field = ParseInteger(value);
  };
}

// Parsed as a double and then narrowed to float, so digits beyond float precision are dropped.
Handler StoreFloat(float TPendingValues::*field) {
  return [field](TCustomFFmpeg&, TPendingValues& p, const std::string&, const std::string& value) {
    p.*field = static_cast<float>(ParseDecimal(value));
  };
}

// The text is stored as given, so an empty value replaces an earlier one with an empty string.
Handler StoreText(std::string TPendingValues::*field) {
  return [field](TCustomFFmpeg&, TPendingValues& p, const std::string&, const std::string& value) {
    p.*field = value;
  };
}

// The data, video and audio frame limits share one MaxFrames store, indexed by the kind fixed when
// the handler is made.
Handler StoreMaxFrames(TFrameLimitKind kind) {
  return [kind](TCustomFFmpeg&, TPendingValues& p, const std::string&, const std::string& value) {
    p.MaxFrames[kind] = ParseInteger(value);
  };
}

// "all", or a sound track number counted from 1.
int AudioTracksValue(const std::string& value) {
  // An empty result means the text is neither form.
  const std::optional<int> number = runtime::TrackNumberOf(value);
  if (!number) {
    throw FFmpegException("Invalid value '" + value +
                          "' for audio_tracks: \"all\" or a sound track number from 1 is expected");
  }
  // A number of 0 becomes kEveryAudioTrack, and any other number is kept as given, 1 being the
  // first sound track.
  return *number == 0 ? kEveryAudioTrack : *number;
}

}  // namespace

// Looks the name up in one table built on first use: a known name runs its handler against this
// task and its pending values, and any other name goes to SetGeneric. Names match exactly, case
// included.
void TCustomFFmpeg::SetOption(const std::string& option_name, const std::string& option_value) {
  // Built once: the handlers close over nothing but member pointers.
  static const std::unordered_map<std::string_view, Handler> kVocabulary = [] {
    // The keys are string_views of the string literals below, which live as long as the program,
    // so the table's keys never dangle.
    std::unordered_map<std::string_view, Handler> v;
    // These names are accepted and logged with their name; their value is ignored and nothing in
    // the task changes.
    const Handler informational = [](TCustomFFmpeg& task, TPendingValues&, const std::string& n,
                                     const std::string&) {
      runtime::Log(&task, runtime::llInfo, "Do nothing: option - " + n);
    };
    for (const char* n :
         {"h", "version", "formats", "codecs", "bsfs", "protocols", "filters", "i", "y", "benchmark"}) {
      v[n] = informational;
    }
    // OpenInput copies ThreadCount into the thread_count of each decoder context it creates.
    v["threads"] = StoreInteger(&TPendingValues::ThreadCount);
    // The task's own level: tasks converting at the same time each keep theirs.
    v["loglevel"] = [](TCustomFFmpeg& task, TPendingValues&, const std::string&, const std::string& value) {
      try {
        // An invalid level text arrives as std::invalid_argument and is rethrown as
        // ConversionError, the same type a bad number raises.
        task.TaskLogSink().SetLevelByText(value);
      } catch (const std::invalid_argument& error) {
        throw ConversionError(error.what());
      }
    };
    // The option is only warned about; its value is discarded.
    v["timelimit"] = [](TCustomFFmpeg& task, TPendingValues&, const std::string&, const std::string&) {
      runtime::Log(&task, runtime::llWarning, "Warning: -timelimit is not supported");
    };
    // OpenInput dumps the format and fails on missing codec parameters only while Verbosity is 0
    // or more.
    v["v"] = StoreInteger(&TPendingValues::Verbosity);
    v["target"] = [](TCustomFFmpeg& task, TPendingValues&, const std::string&, const std::string& value) {
      task.ParseTarget(value);
    };
    v["f"] = [](TCustomFFmpeg& task, TPendingValues&, const std::string&, const std::string& value) {
      task.SetFormatName(value);
    };

    // Read as a 64-bit integer, so limits above the int range fit.
    v["fs"] = [](TCustomFFmpeg&, TPendingValues& p, const std::string&, const std::string& value) {
      p.LimitFileSize = ParseInteger64(value);
    };
    v["dframes"] = StoreMaxFrames(flData);
    v["vframes"] = StoreMaxFrames(flVideo);
    v["aframes"] = StoreMaxFrames(flAudio);
    v["dump"] = StoreBoolean(&TPendingValues::PacketDump);
    v["hex"] = StoreBoolean(&TPendingValues::HexDump);
    v["re"] = StoreBoolean(&TPendingValues::RateEmulation);
    v["loop_input"] = StoreBoolean(&TPendingValues::LoopInput);
    // Unlike loop_input, which is only on or off, the output loop is stored as a count.
    v["loop_output"] = StoreInteger(&TPendingValues::LoopOutput);
    v["vsync"] = StoreInteger(&TPendingValues::VideoSyncMethod);
    v["async"] = StoreInteger(&TPendingValues::AudioSyncMethod);
    v["adrift_threshold"] = StoreFloat(&TPendingValues::AudioDriftThreshold);
    v["vglobal"] = StoreInteger(&TPendingValues::VideoGlobalHeader);
    // With CopyTs set, OpenInput keeps the input timestamp offset as given instead of subtracting
    // the start time it seeked to.
    v["copyts"] = StoreTrue(&TPendingValues::CopyTs);
    v["shortest"] = StoreBoolean(&TPendingValues::Shortest);
    v["pipeline"] = StoreInteger(&TPendingValues::Pipeline);
    v["dts_delta_threshold"] = StoreFloat(&TPendingValues::DtsDeltaThreshold);
    v["programid"] = StoreInteger(&TPendingValues::ProgramID);
    v["xerror"] = StoreTrue(&TPendingValues::ExitOnError);
    v["copyinkf"] = StoreInteger(&TPendingValues::CopyInitialNonKeyframes);
    v["intra"] = StoreBoolean(&TPendingValues::IntraOnly);
    // When set, OpenInput discards every video stream of the inputs opened afterwards.
    v["vn"] = StoreBoolean(&TPendingValues::DisableVideo);
    // OpenInput casts this number to AVDiscard and applies it to video streams when video is not
    // disabled.
    v["vdt"] = StoreInteger(&TPendingValues::VideoDiscard);
    v["sameq"] = StoreBoolean(&TPendingValues::SameQuality);
    v["deinterlace"] = StoreBoolean(&TPendingValues::Deinterlace);
    v["psnr"] = StoreBoolean(&TPendingValues::DoPsnr);
    v["dc"] = StoreInteger(&TPendingValues::IntraDcPrecision);
    v["qphist"] = StoreBoolean(&TPendingValues::QpHistogram);
    v["force_fps"] = StoreBoolean(&TPendingValues::ForceFps);
    v["aq"] = StoreFloat(&TPendingValues::AudioQScale);
    v["an"] = StoreBoolean(&TPendingValues::DisableAudio);
    v["vol"] = StoreInteger(&TPendingValues::AudioVolume);
    v["sn"] = StoreBoolean(&TPendingValues::DisableSubtitle);
    v["burn_subtitles"] = StoreInteger(&TPendingValues::BurnSubtitle);
    v["audio_tracks"] = [](TCustomFFmpeg&, TPendingValues& p, const std::string&, const std::string& value) {
      p.AudioTracks = AudioTracksValue(value);
    };
    v["copy_chapters"] = StoreBoolean(&TPendingValues::CopyChapters);
    v["copy_tags"] = StoreBoolean(&TPendingValues::CopyTags);
    v["copy_cover"] = StoreBoolean(&TPendingValues::CopyCover);
    v["isync"] = StoreBoolean(&TPendingValues::InputSync);
    v["muxdelay"] = StoreFloat(&TPendingValues::MuxMaxDelay);
    v["muxpreload"] = StoreFloat(&TPendingValues::MuxPreload);
    v["passlogfile"] = StoreText(&TPendingValues::PassLogFile);
    v["vlang"] = StoreText(&TPendingValues::VideoLanguage);
    v["alang"] = StoreText(&TPendingValues::AudioLanguage);
    v["slang"] = StoreText(&TPendingValues::SubtitleLanguage);
    v["top"] = StoreInteger(&TPendingValues::TopFieldFirst);
    v["me_threshold"] = StoreInteger(&TPendingValues::MeThreshold);
    // OpenInput hands a nonzero channel to the demuxer and then resets it to 0, so it holds for
    // one input only.
    v["vc"] = StoreInteger(&TPendingValues::VideoChannel);
    // Stored in an optional, so even an empty value counts as given and reaches the demuxer as its
    // "standard" parameter.
    v["tvstd"] = [](TCustomFFmpeg&, TPendingValues& p, const std::string&, const std::string& value) {
      p.VideoStandard = value;
    };
    v["rc_override"] = [](TCustomFFmpeg&, TPendingValues& p, const std::string&, const std::string& value) {
      p.RcOverride = value;
    };

    // Wraps a one-argument member function; the option name is dropped.
    const auto member = [](void (TCustomFFmpeg::*handler)(const std::string&)) -> Handler {
      return [handler](TCustomFFmpeg& task, TPendingValues&, const std::string&, const std::string& value) {
        (task.*handler)(value);
      };
    };
    // Wraps a member function that also gets the option name, so one function serves several
    // names, such as SetCrop picking its field by name.
    const auto named = [](void (TCustomFFmpeg::*handler)(const std::string&, const std::string&)) -> Handler {
      return [handler](TCustomFFmpeg& task, TPendingValues&, const std::string& n, const std::string& value) {
        (task.*handler)(n, value);
      };
    };
    v["map"] = member(&TCustomFFmpeg::AddStreamMap);
    v["map_meta_data"] = member(&TCustomFFmpeg::AddMetaDataMap);
    v["metadata"] = member(&TCustomFFmpeg::AddMetadata);
    // All four names go to SetTime, which picks both the parse mode and the target field from the
    // name.
    for (const char* n : {"t", "ss", "itsoffset", "timestamp"})
      v[n] = named(&TCustomFFmpeg::SetTime);
    v["itsscale"] = member(&TCustomFFmpeg::SetInputTsScale);
    // SetBitRate maps "b" to "vb" itself, so "b" and "vb" set the same video rate.
    for (const char* n : {"b", "vb", "ab"})
      v[n] = named(&TCustomFFmpeg::SetBitRate);
    v["r"] = member(&TCustomFFmpeg::SetFrameRate);
    v["s"] = member(&TCustomFFmpeg::SetFrameSize);
    v["aspect"] = member(&TCustomFFmpeg::SetAspectRatio);
    v["pix_fmt"] = member(&TCustomFFmpeg::SetPixelFormat);
    v["sample_fmt"] = member(&TCustomFFmpeg::SetSampleFormat);
    for (const char* n : {"croptop", "cropbottom", "cropleft", "cropright"})
      v[n] = named(&TCustomFFmpeg::SetCrop);
    for (const char* n : {"padtop", "padbottom", "padleft", "padright"})
      v[n] = named(&TCustomFFmpeg::SetPad);
    v["padcolor"] = member(&TCustomFFmpeg::SetPadColor);
    v["qscale"] = member(&TCustomFFmpeg::SetQScale);
    for (const char* n : {"vcodec", "acodec", "scodec"})
      v[n] = named(&TCustomFFmpeg::SetCodecName);
    v["pass"] = member(&TCustomFFmpeg::SetPass);
    for (const char* n : {"vstats", "vstats_file"})
      v[n] = named(&TCustomFFmpeg::SetVstats);
    v["vhook"] = member(&TCustomFFmpeg::AddFrameHook);
    // An empty value is ignored, so an earlier filter chain stays.
    v["vfilters"] = [](TCustomFFmpeg&, TPendingValues& p, const std::string&, const std::string& value) {
      if (!value.empty()) p.VideoFilters = value;
    };
    for (const char* n : {"intra_matrix", "inter_matrix"})
      v[n] = named(&TCustomFFmpeg::SetMatrix);
    for (const char* n : {"vtag", "atag", "stag"})
      v[n] = named(&TCustomFFmpeg::SetCodecTag);
    // Zero or negative rates are ignored without an error. The Asked flag separates a rate the
    // user gave from one OpenInput reads back from an input's sound stream into the same field.
    v["ar"] = [](TCustomFFmpeg&, TPendingValues& p, const std::string&, const std::string& value) {
      if (const int rate = ParseInteger(value); rate > 0) {
        p.AudioSampleRate = rate;
        p.AudioSampleRateAsked = true;
      }
    };
    v["ar_max"] = [](TCustomFFmpeg&, TPendingValues& p, const std::string&, const std::string& value) {
      // A negative ceiling is clamped to 0.
      p.AudioSampleRateCeiling = std::max(0, ParseInteger(value));
    };
    // As with "ar": only a positive count is taken, and the Asked flag marks it as given rather
    // than read from an input.
    v["ac"] = [](TCustomFFmpeg&, TPendingValues& p, const std::string&, const std::string& value) {
      if (const int channels = ParseInteger(value); channels > 0) {
        p.AudioChannels = channels;
        p.AudioChannelsAsked = true;
      }
    };
    // All three names go to AddBitstreamFilter, which picks its list from the name's first letter.
    for (const char* n : {"absf", "vbsf", "sbsf"})
      v[n] = named(&TCustomFFmpeg::AddBitstreamFilter);
    for (const char* n : {"apre", "vpre", "spre", "fpre"})
      v[n] = named(&TCustomFFmpeg::ApplyPreset);
    for (const char* n : {"newvideo", "newaudio", "newsubtitle"})
      v[n] = named(&TCustomFFmpeg::AddNewStream);
    return v;
  }();

  // What the option makes the libraries say, and a level the generic "debug" option raises, are the task's.
  const runtime::LogSinkScope log_scope(&TaskLogSink());
  if (const auto entry = kVocabulary.find(option_name); entry != kVocabulary.end()) {
    // Exceptions from the handler are not caught here and reach the caller.
    entry->second(*this, pending_, option_name, option_value);
    return;
  }
  // SetGeneric keeps the value only if a generic context accepts it or the name is "muxrate" or
  // "movflags"; any other name is dropped silently.
  SetGeneric(option_name, option_value);
}

}  // namespace engine
