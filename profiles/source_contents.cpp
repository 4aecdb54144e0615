/*
 * Reads a source through the probe to learn which stream kinds it holds and which of them the
 * conversion can use. That result fills the input record and explains why a job would write
 * nothing. ReadSourceContents gets the left-out streams first, then opens the file, sorts each
 * stream by kind and measures the length last. ApplySourceContents copies the measured length, the
 * left-out list and the length note into the engine's options. NothingToConvertReason turns the
 * flags into a message for the chosen profile.
 */
#include "profiles/source_contents.h"

#include <algorithm>
#include <string_view>

#include "profiles/profile_traits.h"
#include "profiles/source_facts.h"
#include "profiles/stream_choice.h"
#include "profiles/unique_output_name.h"
#include "runtime/stream_kind.h"

namespace profiles {

SourceContents ReadSourceContents(probe::TCustomAVProbe& probe, const std::string& path) {
  SourceContents contents;
  // The left-out list is filled first so that each stream in the loop below can be checked against
  // it by index.
  contents.LeftOut = FindUnusableStreams(probe, path);
  const auto left_out = [&contents](int index) {
    return std::any_of(contents.LeftOut.begin(), contents.LeftOut.end(),
                       [index](const engine::TLeftOutStream& stream) { return stream.Index == index; });
  };
  const probe::ProbeCloser close_after_reading(probe);
  if (!probe.Open(path)) return contents;
  contents.Read = true;
  int first_picture = -1;
  int first_sound = -1;
  probe::TStreamSummary stream;
  for (int index = 0; index < probe.StreamCount(); ++index) {
    // A stream whose summary cannot be read is ignored entirely: it counts neither as held nor as
    // usable.
    if (!probe.GetStreamSummary(index, stream)) continue;
    const bool read = !left_out(index);
    // Subtitle codecs are recorded whether or not the stream is left out.
    if (stream.Kind == runtime::StreamKindName(AVMEDIA_TYPE_SUBTITLE)) {
      contents.SubtitleCodecs.push_back(stream.CodecId);
    } else if (stream.Kind == runtime::StreamKindName(AVMEDIA_TYPE_AUDIO)) {
      contents.HoldsSound = true;
      // Only the first usable sound stream is remembered, for its length below, while SoundTracks
      // counts every usable one.
      if (read && first_sound < 0) first_sound = index;
      contents.SoundTracks += read ? 1 : 0;
    } else if (stream.Kind == runtime::StreamKindName(AVMEDIA_TYPE_VIDEO)) {
      // An album picture is a still that goes with the sound, not a video to convert.
      if (stream.AttachedPicture) {
        // A cover counts only when usable. The continue keeps a cover from setting HoldsPicture,
        // so a sound file with album art holds no picture.
        contents.HasCover = contents.HasCover || read;
        continue;
      }
      contents.HoldsPicture = true;
      if (read && first_picture < 0) first_picture = index;
    }
  }
  contents.HasPicture = first_picture >= 0;
  contents.HasSound = first_sound >= 0;
  // The summary is read again by index because the loop overwrote `stream` with each later stream.
  if (contents.HasPicture && probe.GetStreamSummary(first_picture, stream))
    contents.PictureLength = stream.DurationUS;
  if (contents.HasSound && probe.GetStreamSummary(first_sound, stream))
    contents.SoundLength = stream.DurationUS;
  // Last: measuring the length moves the read position.
  const probe::TMeasuredLength length = probe.MeasureLength(kLengthMeasuringBudget);
  contents.Length = length.Duration;
  contents.LengthWhy = length.Why;
  // Only a length taken from packets counts as measured. A length from the container's header
  // leaves the streams' own lengths in place.
  contents.LengthMeasured = length.From == probe::TMeasuredLength::Source::kLastPackets ||
                            length.From == probe::TMeasuredLength::Source::kEveryPacket;
  if (contents.LengthMeasured) {
    // The streams' own lengths come from the same header that was wrong: the measured length stands for them.
    contents.PictureLength = -1;
    contents.SoundLength = -1;
  }
  return contents;
}

void ApplySourceContents(const SourceContents& contents, engine::TInputOptions& options) {
  // The duration is overridden only for a measured length; otherwise options.Duration is left as
  // it was.
  if (contents.LengthMeasured) options.Duration = contents.Length;
  options.LeftOutStreams = contents.LeftOut;
  if (!contents.LengthWhy.empty()) options.Notes.push_back("Length of the source: " + contents.LengthWhy);
}

namespace {

// "sound track 1 left out: ...; video track 1 left out: ..." for the streams of the kind; empty without any.
std::string LeftOutOfKind(const SourceContents& contents, std::string_view kind) {
  std::string lines;
  for (const engine::TLeftOutStream& stream : contents.LeftOut) {
    // Matches on the reason's leading word, so kind must be written as the reasons start: "sound"
    // or "video".
    if (!stream.Reason.starts_with(kind)) continue;
    lines += (lines.empty() ? "" : "; ") + stream.Reason;
  }
  return lines;
}

std::string WithLeftOut(const std::string& reason, const std::string& left_out) {
  return left_out.empty() ? reason : reason + ": " + left_out;
}

}  // namespace

std::string NothingToConvertReason(const WindowChoices& choices, const SourceContents& contents,
                                   const std::string& source_path, bool sound_switched_off) {
  // Nothing is said about a file that was not read.
  if (!contents.Read) return {};
  const std::string name = "'" + FileNameOf(source_path) + "'";
  const std::string sound_left_out = LeftOutOfKind(contents, "sound");
  const std::string picture_left_out = LeftOutOfKind(contents, "video");
  // An audio-only profile needs only sound; whether there is a picture does not matter there.
  if (choices.IsAudioOnlyFormat()) {
    if (!contents.HasSound) {
      return contents.HoldsSound ? WithLeftOut(name + " has no sound that can be converted", sound_left_out)
                                 : name + " has no sound to convert";
    }
    // With sound present but the volume at 0, the output would be silent, which counts as nothing
    // to convert.
    if (sound_switched_off) return "The volume is 0: " + name + " would be converted into no sound at all";
    return {};
  }
  // For any other profile a usable picture is enough, even with the volume at 0.
  if (contents.HasPicture) return {};
  // An animated picture carries no sound, so sound cannot stand in for a missing picture.
  if (TraitsOf(choices.ComboOutputFormat.SelectedText()).AnimatedPicture) {
    return contents.HoldsPicture
               ? WithLeftOut(name + " has no picture that can be made into an animated picture",
                             picture_left_out)
               : name + " has no picture to make an animated picture of";
  }
  if (!contents.HasSound) {
    // With neither kind held at all, there is nothing left out to list.
    if (!contents.HoldsPicture && !contents.HoldsSound)
      return name + " has neither a picture nor sound to convert";
    std::string left_out = picture_left_out;
    // The picture's list comes first, then the sound's, joined with "; " as LeftOutOfKind joins
    // within one kind.
    if (!sound_left_out.empty()) left_out += (left_out.empty() ? "" : "; ") + sound_left_out;
    return WithLeftOut(name + " has neither a picture nor sound that can be converted", left_out);
  }
  // Sound alone is enough for a picture profile unless it is switched off.
  if (sound_switched_off) {
    return name + " has no picture to convert, and its sound is switched off (volume 0)";
  }
  return {};
}

}  // namespace profiles
