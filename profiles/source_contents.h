// What a source holds that a conversion can use (a picture, sound), and the plain reason a job cannot
// convert it with the chosen profile.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine_records.h"
#include "probe/av_probe.h"
#include "profiles/window_choices.h"

namespace profiles {

// What is said of streams that are left out counts them: a video track, a sound track, a cover picture.
struct SourceContents {
  bool Read = false;  // false: the probe could not read the file; opening it for the job will say why
  // Of the streams the conversion reads (those left out do not count):
  bool HasPicture = false;  // a video stream that is more than a cover picture
  bool HasSound = false;
  bool HasCover = false;  // a video stream marked as attached picture (album art)
  int SoundTracks = 0;    // sound streams
  // The streams left out (FindUnusableStreams), each with its line for the job's log and the row.
  std::vector<engine::TLeftOutStream> LeftOut;
  // Whether the file holds streams of the kind at all, left out or not.
  bool HoldsPicture = false;
  bool HoldsSound = false;
  std::vector<std::string> SubtitleCodecs;  // the codec of each subtitle stream ("subrip", "ass", ...)
  // Lengths in microseconds, -1 when unknown: the first picture stream's, the first sound stream's, and
  // the file's (probe::MeasureLength: the container's, unless its last packets say otherwise; then the
  // streams' own lengths, from the same header, count as unknown).
  std::int64_t PictureLength = -1;
  std::int64_t SoundLength = -1;
  std::int64_t Length = -1;
  std::string LengthWhy;        // which length that is and why, for the job's log
  bool LengthMeasured = false;  // the length was measured from the packets: the container's is wrong
};

// Opens the file with probe, reads which kinds of streams it has, which of them cannot be converted and how
// long it lasts, and closes it again.
SourceContents ReadSourceContents(probe::TCustomAVProbe& probe, const std::string& path);

// Why a job with these choices would have nothing to write for this source ("'talk.mkv' has no sound to
// convert"; with what was left out: "'song.flac' has no sound that can be converted: sound track 1 left out:
// ..."), or empty when it has something. sound_switched_off: the volume is 0, so no sound is written.
std::string NothingToConvertReason(const WindowChoices& choices, const SourceContents& contents,
                                   const std::string& source_path, bool sound_switched_off);

// The input record's share of what was read: the measured length, the streams left out and the lines saying
// which length is used and why.
void ApplySourceContents(const SourceContents& contents, engine::TInputOptions& options);

}  // namespace profiles
