#include "profiles/job_builder.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <utility>

#include "engine/option_text.h"
#include "profiles/job_numbers.h"
#include "profiles/letterbox.h"
#include "profiles/modern_picture.h"
#include "profiles/parameter_lists.h"
#include "profiles/profile_traits.h"
#include "profiles/sidecar_subtitles.h"
#include "profiles/size_target.h"
#include "profiles/source_contents.h"
#include "profiles/stream_mapping.h"
#include "profiles/unique_output_name.h"
#include "runtime/trim_blanks.h"

namespace profiles {
namespace {

constexpr int kLetterboxNone = 0;
constexpr int kDvdTarget = 3;
constexpr int kAutomaticNorm = 0;
constexpr int kPalNorm = 1;
constexpr int kNtscNorm = 2;

// The text of the list's selection; a list without one cannot give a job its value.
std::string SelectedOf(const ChoiceList& list, std::string_view what) {
  if (list.Selected < 0 || list.Selected >= list.Count()) {
    throw JobChoiceError(std::string(what) + ": nothing is selected");
  }
  return list.SelectedText();
}

// "Auto": the source's own rate, rounded to a whole number (29.97 gives 30); 25 for a source without
// video, which a sound file whose only picture is its cover is. Any other entry: its number
// ("29.97 fps (NTSC)" gives "29.97").
std::string FrameRateText(const std::string& rate_text, const std::string& source_path,
                          probe::TCustomAVProbe& probe) {
  if (LowerCase(runtime::TrimBlanks(rate_text)) != "auto") {
    return std::string(rate_text.substr(0, rate_text.find(' ')));
  }
  const probe::ProbeCloser close_after_reading(probe);
  if (!probe.Open(source_path))
    throw JobChoiceError("Framerate: the source cannot be read: " + probe.LastError());
  if (probe.NonCoverVideoStreamCount() == 0) return "25";
  probe::TVideoStreamInfo info;
  if (!probe.GetVideoStreamInfo(probe.FirstNonCoverVideoStream(), info))
    throw JobChoiceError("Framerate: " + probe.LastError());
  if (info.FrameRateNum <= 0 || info.FrameRateDen <= 0) {
    throw JobChoiceError("Framerate: the source's frame rate is unknown (" +
                         std::to_string(info.FrameRateNum) + "/" + std::to_string(info.FrameRateDen) + ")");
  }
  return DecimalText(static_cast<double>(
      RoundHalfEven(static_cast<double>(info.FrameRateNum) / static_cast<double>(info.FrameRateDen))));
}

// The source's own frame rate, 0 when it has no picture or does not tell it.
double SourceFrameRate(const std::string& source_path, probe::TCustomAVProbe& probe) {
  const probe::ProbeCloser close_after_reading(probe);
  if (!probe.Open(source_path) || probe.NonCoverVideoStreamCount() == 0) return 0;
  probe::TVideoStreamInfo info;
  if (!probe.GetVideoStreamInfo(probe.FirstNonCoverVideoStream(), info) || info.FrameRateNum <= 0 ||
      info.FrameRateDen <= 0) {
    return 0;
  }
  return static_cast<double>(info.FrameRateNum) / static_cast<double>(info.FrameRateDen);
}

void AppendOption(std::string& text, std::string_view line) {
  if (line.empty()) return;
  if (!text.empty()) text += '\n';
  text += line;
}

// A quality level's position, "Normal" when the list has none selected.
std::size_t QualityPosition(const ChoiceList& quality) {
  return quality.Selected >= 0 && quality.Selected < 5 ? static_cast<std::size_t>(quality.Selected) : 2;
}

// The size alone: the picture keeps the source's shape, so its pixels keep theirs.
void SetPictureSize(const PictureSize& size, engine::TOutputOptions& options) {
  options.FrameSize = std::to_string(size.Width) + "x" + std::to_string(size.Height);
  options.PadTop = options.PadBottom = options.PadLeft = options.PadRight = 0;
}

// The source's picture as it is shown, in square pixels: its height, and the width its display aspect gives
// (a 176x144 clip of 12:11 pixels is 192x144). A size made from it with square pixels keeps the shape in
// every player, an animated picture's too, whose pixel aspect few viewers honour.
PictureSize SquarePixelShape(const JobSource& source, probe::TCustomAVProbe& probe) {
  const PictureSize shown = *source.Picture;
  const probe::ProbeCloser close_after_reading(probe);
  probe::TVideoStreamInfo info;
  if (!probe.Open(source.Path) || probe.NonCoverVideoStreamCount() == 0 ||
      !probe.GetVideoStreamInfo(probe.FirstNonCoverVideoStream(), info) || info.DisplayAspectRatio <= 0.0F ||
      shown.Height <= 0) {
    return shown;
  }
  const double width = static_cast<double>(info.DisplayAspectRatio) * shown.Height;
  if (!(width >= 1.0 && width <= 100000.0)) return shown;
  return PictureSize{static_cast<int>(std::lround(width)), shown.Height};
}

// The size with square pixels: the engine's display aspect is the size's own.
void SetSquarePixelSize(const PictureSize& size, engine::TOutputOptions& options) {
  SetPictureSize(size, options);
  options.FrameAspectRatio = std::to_string(size.Width) + ":" + std::to_string(size.Height);
}

// The picture of today's profiles: sizes by height or width in the source's shape, the source's frame rate
// (or the device's limit), constant quality at the level chosen or the average rate chosen.
void FillModernVideoOptions(const WindowChoices& choices, const ProfileTraits& traits,
                            const JobSource& source, probe::TCustomAVProbe& probe,
                            engine::TOutputOptions& options) {
  if (source.HasVideo && source.Picture) {
    const std::string size_text = SelectedOf(choices.ComboVideoSize, "Video Size");
    const PictureSize shape = SquarePixelShape(source, probe);
    const std::optional<PictureSize> size = traits.AnimatedPicture
                                                ? SizeByWidth(size_text, shape)
                                                : SizeByHeight(size_text, shape, traits.NeverEnlarge);
    if (size) SetSquarePixelSize(*size, options);
  }
  const std::string rate_text = SelectedOf(choices.ComboVideoFrameRate, "Framerate");
  options.FrameRate = ModernFrameRate(
      rate_text, traits.MaxFrameRate,
      LowerCase(runtime::TrimBlanks(rate_text)) == "auto" ? SourceFrameRate(source.Path, probe) : 0.0);
  options.VideoBitrate = 0;
  if (traits.IndexFirst) AppendOption(options.ExtOptions, "movflags=+faststart");
  if (traits.AnimatedPicture) {
    // The palette is made from the clip itself, in the same graph: every frame is looked at first.
    options.VideoFilters =
        "split[frames][sample];[sample]palettegen=stats_mode=diff[palette];"
        "[frames][palette]paletteuse=dither=bayer:bayer_scale=3";
    options.PixelFormat.clear();
    return;
  }
  const VideoEncoding& encoding = *traits.Encoding;
  AppendOption(options.ExtOptions, encoding.Options);
  if (traits.MaxVideoKbps > 0) {
    AppendOption(options.ExtOptions, "maxrate=" + std::to_string(traits.MaxVideoKbps * 1000));
    AppendOption(options.ExtOptions, "bufsize=" + std::to_string(traits.MaxVideoKbps * 2000));
  }
  const std::string rate = SelectedOf(choices.ComboVideoBitrate, "Video Bitrate");
  if (LowerCase(runtime::TrimBlanks(rate)) == "auto") {
    AppendOption(options.ExtOptions,
                 std::string(encoding.QualityOption) + "=" +
                     std::to_string(encoding.QualityLevels[QualityPosition(choices.ComboVideoQuality)]));
    if (encoding.QualityNeedsZeroRate) AppendOption(options.ExtOptions, "b=0");
    return;
  }
  const long long video_kbps = ReadListInteger(rate, "Video Bitrate");
  if (video_kbps <= 0 || video_kbps > 2'000'000) throw JobChoiceError("Video Bitrate: out of range");
  options.VideoBitrate = static_cast<int>(video_kbps * 1000);
}

void FillVideoOptions(const WindowChoices& choices, const JobSource& source, probe::TCustomAVProbe& probe,
                      engine::TOutputOptions& options) {
  const std::string row_text = choices.ComboOutputFormat.SelectedText();
  const ProfileTraits& traits = TraitsOf(row_text);
  options.VideoCodec = EngineVideoCodecName(SelectedOf(choices.ComboVideoCodec, "Video Codec"));
  options.VideoTag = std::string(traits.VideoTag);
  // Every profile's players and discs take 8-bit 4:2:0 pictures, whatever the source's depth and chroma (a
  // 10-bit source would otherwise give "High 10" H.264 that no such device plays); HDR is tone-mapped to it.
  options.PixelFormat = "yuv420p";
  options.BurnSubtitle = choices.BurnSubtitles;
  options.DisableVideo = false;
  if (traits.Encoding != nullptr || traits.AnimatedPicture) {
    FillModernVideoOptions(choices, traits, source, probe, options);
    return;
  }
  if (options.VideoCodec == "libx264") options.VideoPreset = "libx264-default";

  // A source without video gets no output picture, so it gets no size either.
  if (source.HasVideo && source.Picture) {
    const std::string size_text = SelectedOf(choices.ComboVideoSize, "Video Size");
    if (choices.ComboBoxLetterbox.Selected == kLetterboxNone) {
      ApplyFrameSize(size_text, source.Picture, options);
    } else {
      ComputeLetterbox(size_text, source.Picture, options);
    }
  }

  options.FrameRate = FrameRateText(SelectedOf(choices.ComboVideoFrameRate, "Framerate"), source.Path, probe);
  const long long video_kbps =
      ReadListInteger(SelectedOf(choices.ComboVideoBitrate, "Video Bitrate"), "Video Bitrate");
  if (video_kbps <= 0 || video_kbps > 2'000'000) throw JobChoiceError("Video Bitrate: out of range");
  options.VideoBitrate = static_cast<int>(video_kbps * 1000);
}

// A track chosen by number is that track wherever the container holds one; "all" is every track where it
// holds several, else the one the source marks as its default (the engine's choice of one).
int AudioTrackFor(const WindowChoices& choices, const JobSource& source) {
  const SoundTrackChoice tracks = source.SoundTrack.value_or(choices.SoundTrack);
  if (!tracks.IsAll()) return tracks.Number();
  return !choices.IsAudioOnlyFormat() && KeepsEverySoundTrack(choices.CurrentFormatCode)
             ? engine::kEveryAudioTrack
             : engine::kOneAudioTrack;
}

// The sample format that keeps a lossless copy's depth: 16 bits where the source has at most 16 (or says
// nothing, as lossy sound does), else 24 bits held in 32. Named always: the encoders' own first choice is
// not the source's depth (ALAC's is 24 bits).
void KeepLosslessDepth(const JobSource& source, probe::TCustomAVProbe& probe,
                       engine::TOutputOptions& options) {
  int depth = 16;
  {
    const probe::ProbeCloser close_after_reading(probe);
    probe::TStreamSummary sound;
    if (probe.Open(source.Path) && probe.AudioStreamCount() > 0 &&
        probe.GetStreamSummary(probe.FirstAudioStream(), sound) && sound.BitDepth > 16) {
      depth = 24;
    }
  }
  const bool planar = options.AudioCodec == "alac";
  AppendOption(options.ExtOptions,
               std::string("sample_fmt=") + (depth == 16 ? "s16" : "s32") + (planar ? "p" : ""));
  AppendOption(options.ExtOptions, "bits_per_raw_sample=" + std::to_string(depth));
}

void FillAudioOptions(const WindowChoices& choices, const JobSource& source, probe::TCustomAVProbe& probe,
                      engine::TOutputOptions& options) {
  const ProfileTraits& traits = TraitsOf(choices.ComboOutputFormat.SelectedText());
  if (traits.AnimatedPicture) {
    options.DisableAudio = true;
    options.DisableSubtitle = true;
    return;
  }
  options.AudioCodec = EngineAudioCodecName(SelectedOf(choices.ComboAudioCodec, "Audio Codec"));
  if (traits.Lossless) {
    options.AudioBitrate = 0;
    KeepLosslessDepth(source, probe, options);
  } else {
    const double audio_kbps =
        ReadListDecimal(SelectedOf(choices.ComboAudioBitrate, "Audio Bitrate"), "Audio Bitrate");
    if (audio_kbps <= 0.0 || audio_kbps > 2'000'000.0) throw JobChoiceError("Audio Bitrate: out of range");
    options.AudioBitrate = static_cast<int>(RoundHalfEven(audio_kbps * 1000.0));
  }
  const std::string sample_rate_text = SelectedOf(choices.ComboSamplingRate, "Sampling Rate");
  if (traits.OriginalSound && LowerCase(runtime::TrimBlanks(sample_rate_text)) == "original") {
    options.AudioSampleRate = 0;  // the source's, within what the encoder and the devices take
    if (traits.MaxSampleRate > 0) {
      AppendOption(options.ExtOptions, "ar_max=" + std::to_string(traits.MaxSampleRate));
    }
  } else {
    const long long sample_rate = ReadListInteger(sample_rate_text, "Sampling Rate");
    if (sample_rate <= 0 || sample_rate > 10'000'000) throw JobChoiceError("Sampling Rate: out of range");
    options.AudioSampleRate = static_cast<int>(sample_rate);
  }

  const std::string channels =
      LowerCase(runtime::TrimBlanks(SelectedOf(choices.ComboAudioChannels, "Audio Channels")));
  options.AudioChannels = channels == "mono" ? 1 : 2;
  if (traits.OriginalSound && channels == "original") options.AudioChannels = 0;  // the source's
  const std::string code = LowerCase(choices.CurrentFormatCode);
  if (code == "3gp" || code == "3g2" || code == "amr") options.AudioChannels = 1;

  options.AudioVolume = VolumeToEngine(choices.OutputVolume);
  if (options.AudioVolume == 0) options.DisableAudio = true;
  options.AudioTrack = AudioTrackFor(choices, source);
}

// 25 and 50 frames per second are PAL's rates; the others (29.97, 30, 23.976, 24) are played on NTSC discs.
int NormOfFrameRate(const std::string& rate_text) {
  double rate = 0;
  try {
    rate = ReadListDecimal(rate_text, "Framerate");
  } catch (const JobChoiceError&) {
    return kNtscNorm;
  }
  const long long whole = RoundHalfEven(rate);
  return whole == 25 || whole == 50 ? kPalNorm : kNtscNorm;
}

JobStart Failed(std::string output_path, std::string reason) {
  JobStart start;
  start.OutputPath = std::move(output_path);
  start.FailureText = std::move(reason);
  return start;
}

}  // namespace

JobSource JobSourceOf(std::string path, const SourceFacts& facts,
                      std::optional<SoundTrackChoice> sound_track) {
  return JobSource{std::move(path), HasVideo(facts), facts.Picture, sound_track};
}

int VolumeToEngine(int spin_value) {
  static constexpr int kEngineVolume[] = {0, 50, 100, 150, 200, 256, 300, 350, 400, 450, 600};
  if (spin_value < 0 || spin_value > 200 || spin_value % 20 != 0) return 256;
  return kEngineVolume[spin_value / 20];
}

std::string OutputPathFor(const WindowChoices& choices, const std::string& source_path) {
  const std::string extension = "." + LowerCase(choices.CurrentFormatCode);
  const std::string in_folder = choices.OutputFolder + "/" + FileNameOf(source_path);
  return choices.Overwrite ? ReplaceExtension(in_folder, extension) : UniqueOutputName(in_folder, extension);
}

void FillOutputOptions(const WindowChoices& choices, const JobSource& source, probe::TCustomAVProbe& probe,
                       engine::TOutputOptions& options) {
  engine::InitOutputOptions(options);
  if (TraitsOf(choices.ComboOutputFormat.SelectedText()).DvdTarget) {
    options.Target = kDvdTarget;
    options.TargetNorm = kAutomaticNorm;
  }
  if (choices.IsAudioOnlyFormat()) {
    // A sound file holds sound: no picture, and none of the film's subtitle tracks.
    options.DisableVideo = true;
    options.DisableSubtitle = true;
  } else {
    FillVideoOptions(choices, source, probe, options);
    // The disc's norm is read from the source's picture; sound alone takes the norm of the chosen rate.
    if (options.Target == kDvdTarget && !source.HasVideo) {
      options.TargetNorm = NormOfFrameRate(options.FrameRate);
    }
  }
  FillAudioOptions(choices, source, probe, options);
  // The muxer writes what its container can hold of them.
  options.CopyChapters = true;
  options.CopyTags = true;
  options.CopyCoverArt = KeepsCoverArt(choices.CurrentFormatCode);
}

namespace {

// The option text without its line for name ("crf=22" for "crf"), read as the engine reads it.
void RemoveOptionLine(std::string& text, std::string_view name) {
  std::string kept;
  for (const auto& [option, value] : engine::SplitOptionText(text)) {
    if (option == name) continue;
    AppendOption(kept, option + "=" + value);
  }
  text = std::move(kept);
}

// The value of the option text's line for name; empty without one.
std::string OptionValue(const std::string& text, std::string_view name) {
  for (const auto& [option, value] : engine::SplitOptionText(text)) {
    if (option == name) return value;
  }
  return {};
}

std::string SecondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f s", seconds);
  return text;
}

// A size target met by sound alone (a source without a picture in a video row): one run, no passes, at the
// sound rate chosen, or the highest of the row's lower rates that fits when it does not.
void FitSoundToSize(const SizeTarget& target, const JobAttempt& attempt, const SourceContents& contents,
                    const ChoiceList& sound_rates, engine::TOutputOptions& options) {
  if (options.DisableAudio || !contents.HasSound || options.AudioBitrate <= 0) return;
  const double seconds = static_cast<double>(contents.Length) / 1e6;
  if (contents.Length <= 0) {
    throw JobChoiceError(
        "Target Size: the length of the source is unknown, so no sound rate can be chosen for " +
        SizeText(target.Bytes));
  }
  const int tracks = options.AudioTrack == engine::kEveryAudioTrack ? std::max(contents.SoundTracks, 1) : 1;
  // What is left of the size for each track's sound, per second, with nothing for a picture.
  const double fitting_bps =
      VideoKbpsForSize(target.Bytes, seconds, 0.0) * 1000.0 * attempt.RateScale / tracks;
  if (options.AudioBitrate <= fitting_bps) return;
  int best = 0;
  int lowest = 0;
  for (const std::string& entry : sound_rates.Entries) {
    double kbps = 0;
    try {
      kbps = ReadListDecimal(entry, "Audio Bitrate");
    } catch (const JobChoiceError&) {
      continue;
    }
    const int bps = static_cast<int>(RoundHalfEven(kbps * 1000.0));
    if (bps <= 0) continue;
    lowest = lowest == 0 ? bps : std::min(lowest, bps);
    if (bps <= fitting_bps && bps < options.AudioBitrate) best = std::max(best, bps);
  }
  if (best == 0) {
    const int least = lowest > 0 ? std::min(lowest, options.AudioBitrate) : options.AudioBitrate;
    throw JobChoiceError("Target Size: " + SizeText(target.Bytes) + " cannot hold the " +
                         SecondsText(seconds) + " of sound of this file, even at " +
                         std::to_string(least / 1000) + " kbit/s, the lowest sound rate");
  }
  options.AudioBitrate = best;
}

// A size target: the average rate that fits the source's length and sound into the size, lowered by the
// attempt's scale, in place of constant quality; the passes where the encoder makes two.
void ApplySizeTarget(const SizeTarget& target, const JobAttempt& attempt, const SourceContents& contents,
                     const std::string& output_path, const ProfileTraits& traits,
                     engine::TOutputOptions& options) {
  const VideoEncoding& encoding = *traits.Encoding;
  const double seconds = static_cast<double>(contents.Length) / 1e6;
  if (contents.Length <= 0) {
    throw JobChoiceError("Target Size: the length of the source is unknown, so no rate can be chosen for " +
                         SizeText(target.Bytes));
  }
  double sound_bps = 0;
  if (!options.DisableAudio && contents.HasSound) {
    const int tracks = options.AudioTrack == engine::kEveryAudioTrack ? std::max(contents.SoundTracks, 1) : 1;
    sound_bps = static_cast<double>(options.AudioBitrate) * tracks;
  }
  const double kbps = VideoKbpsForSize(target.Bytes, seconds, sound_bps);
  if (kbps < kLeastVideoKbps) {
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.0f", std::max(kbps, 0.0));
    throw JobChoiceError(
        "Target Size: " + SizeText(target.Bytes) + " cannot hold the " + SecondsText(seconds) +
        " of this file: it leaves " + rate + " kbit/s for the picture, less than the " +
        std::to_string(static_cast<int>(kLeastVideoKbps)) + " kbit/s even the smallest size needs");
  }
  RemoveOptionLine(options.ExtOptions, encoding.QualityOption);
  RemoveOptionLine(options.ExtOptions, "b");
  // A short clip's target would give a rate beyond what the devices take: their limit holds.
  const double capped =
      traits.MaxVideoKbps > 0 ? std::min(kbps, static_cast<double>(traits.MaxVideoKbps)) : kbps;
  options.VideoBitrate = static_cast<int>(std::lround(capped * attempt.RateScale * 1000.0));
  if (attempt.Pass == JobAttempt::Run::kOnly) return;
  const bool first = attempt.Pass == JobAttempt::Run::kFirstPass;
  const std::string prefix = PassFilesPrefix(output_path);
  if (encoding.Passes == VideoEncoding::TwoPass::kX265Params) {
    std::string params = OptionValue(options.ExtOptions, "x265-params");
    RemoveOptionLine(options.ExtOptions, "x265-params");
    params += std::string(params.empty() ? "" : ":") + "pass=" + (first ? "1" : "2") + ":stats=" + prefix +
              "-x265.log";
    AppendOption(options.ExtOptions, "x265-params=" + params);
  } else {
    AppendOption(options.ExtOptions, std::string("pass=") + (first ? "1" : "2"));
    AppendOption(options.ExtOptions, "passlogfile=" + prefix);
    if (!encoding.StatisticsOption.empty()) {
      AppendOption(options.ExtOptions,
                   std::string(encoding.StatisticsOption) + "=" + prefix + "-encoder.log");
    }
  }
  // The first pass only measures the picture: no sound, and its output is thrown away.
  if (first) options.DisableAudio = true;
}

// The subtitle files that hold subtitles the libraries read: an empty or damaged file beside a film is left
// out rather than failing the film.
std::vector<SidecarSubtitle> ReadableSidecars(probe::TCustomAVProbe& probe,
                                              std::vector<SidecarSubtitle> found) {
  std::erase_if(found, [&probe](const SidecarSubtitle& sidecar) {
    const probe::ProbeCloser close_after_reading(probe);
    return !probe.Open(sidecar.Path) || probe.SubtitleStreamCount() <= 0;
  });
  return found;
}

}  // namespace

JobAttempt FirstAttemptOf(const std::optional<SizeTarget>& target) {
  JobAttempt attempt;
  if (target && target->TwoPasses) attempt.Pass = JobAttempt::Run::kFirstPass;
  return attempt;
}

void ApplySizeTargetOf(const WindowChoices& choices, const JobAttempt& attempt,
                       const SourceContents& contents, const std::string& output_path,
                       engine::TOutputOptions& options) {
  const std::optional<SizeTarget> target = SizeTargetOf(choices);
  const ProfileTraits& traits = TraitsOf(choices.ComboOutputFormat.SelectedText());
  if (!target || traits.Encoding == nullptr || choices.IsAudioOnlyFormat()) return;
  // Without a picture there is no video rate to choose: the sound alone meets the size.
  if (contents.Read && !contents.HasPicture) {
    FitSoundToSize(*target, attempt, contents, choices.ComboAudioBitrate, options);
    return;
  }
  ApplySizeTarget(*target, attempt, contents, output_path, traits, options);
}

std::string AttemptLabel(const JobAttempt& attempt) {
  if (attempt.Retry) return "Retry";
  switch (attempt.Pass) {
    case JobAttempt::Run::kFirstPass:
      return "Pass 1/2";
    case JobAttempt::Run::kSecondPass:
      return "Pass 2/2";
    default:
      return {};
  }
}

void RemovePassFiles(const std::string& output_path) {
  // A conversion that writes the output now (another lane's, another program's) still needs them.
  if (OutputBeingWritten(output_path)) return;
  const std::filesystem::path prefix(PassFilesPrefix(output_path));
  std::error_code error;
  const std::string start = prefix.filename().string();
  for (const auto& entry : std::filesystem::directory_iterator(prefix.parent_path(), error)) {
    if (entry.path().filename().string().starts_with(start)) std::filesystem::remove(entry.path(), error);
  }
}

JobStart BuildAndStartJob(engine::TCustomVidrel& vidrel, const WindowChoices& choices,
                          const JobSource& source, engine::TOutputOptions& output_options,
                          const JobAttempt& attempt) {
  vidrel.ClearTasks();
  const std::string source_path(runtime::TrimBlanks(source.Path));
  std::string output_path;
  OutputExpectation expected;
  std::vector<std::string> notes;
  bool only_run = false;
  int task = -1;
  try {
    output_path = OutputPathFor(choices, source_path);
    // What a killed run for this output left beside it (statistics, a first pass) is no part of this job.
    if (attempt.Pass != JobAttempt::Run::kSecondPass && !attempt.Retry) RemovePassFiles(output_path);

    // What the file holds that can be converted, and how long it really lasts, decide the job before the
    // engine opens it: the streams left out are never read.
    SourceContents contents = ReadSourceContents(vidrel.Probe(), source_path);
    engine::TInputOptions input_options;
    engine::InitInputOptions(input_options);
    input_options.FileName = source_path;
    ApplySourceContents(contents, input_options);
    // A film's subtitle files beside it join it as further tracks; a sound file has none to show, and a
    // sound-only output none to hold.
    const bool takes_subtitles = source.HasVideo && !choices.IsAudioOnlyFormat();
    const std::vector<SidecarSubtitle> sidecars =
        takes_subtitles ? ReadableSidecars(vidrel.Probe(), FindSidecarSubtitles(source_path))
                        : std::vector<SidecarSubtitle>{};
    for (const SidecarSubtitle& sidecar : sidecars)
      input_options.SubtitleFiles.push_back({sidecar.Path, sidecar.Language});
    task = vidrel.AddTask(source_path, &input_options);
    if (task < 0) return Failed(output_path, vidrel.LastErrorText());

    JobSource trimmed = source;
    trimmed.Path = source_path;
    // A picture left out leaves a source of sound alone.
    if (contents.Read && !contents.HasPicture) trimmed.HasVideo = false;
    FillOutputOptions(choices, trimmed, vidrel.Probe(), output_options);
    for (const SidecarSubtitle& sidecar : sidecars)
      contents.SubtitleCodecs.push_back(sidecar.CodecName);
    // A subtitle drawn into the picture is no track of the output.
    const auto burnt = static_cast<std::size_t>(output_options.BurnSubtitle);
    if (burnt > 0 && burnt <= contents.SubtitleCodecs.size()) {
      contents.SubtitleCodecs.erase(contents.SubtitleCodecs.begin() + static_cast<std::ptrdiff_t>(burnt - 1));
    }
    const std::string nothing_to_convert =
        NothingToConvertReason(choices, contents, source_path, output_options.DisableAudio);
    if (!nothing_to_convert.empty()) {
      vidrel.ClearTasks();
      return Failed(output_path, nothing_to_convert);
    }
    // A size met by sound alone takes one run, whatever run was asked for.
    only_run = SizeTargetOf(choices) && contents.Read && !contents.HasPicture;
    const bool first_pass = SizeTargetOf(choices) && attempt.Pass == JobAttempt::Run::kFirstPass && !only_run;
    ApplySizeTargetOf(choices, attempt, contents, output_path, output_options);
    const std::string written_path = first_pass ? FirstPassOutput(output_path) : output_path;
    if (!vidrel.SetOutputFile(task, written_path, &output_options)) {
      JobStart failed = Failed(output_path, vidrel.LastErrorText());
      vidrel.ClearTasks();
      return failed;
    }
    for (const engine::TLeftOutStream& stream : contents.LeftOut)
      notes.push_back(stream.Reason);
    // A first pass's output is thrown away: nothing to read back.
    if (!first_pass) expected = ExpectedOutput(output_path, output_options, contents, source_path);
  } catch (const std::exception& error) {
    vidrel.ClearTasks();
    return Failed(output_path, error.what());
  }

  try {
    vidrel.StartTask(1);
  } catch (const std::exception& error) {
    // Nothing runs, so no termination will ever be reported: the job counts as not started.
    vidrel.StopTask(true);
    vidrel.ClearTasks();
    return Failed(output_path, error.what());
  }
  JobStart started;
  started.Started = true;
  started.OutputPath = output_path;
  started.Expected = std::move(expected);
  started.Notes = std::move(notes);
  started.OnlyRun = only_run;
  return started;
}

}  // namespace profiles
