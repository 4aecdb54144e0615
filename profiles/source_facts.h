// What the file list shows of an added file, read with the media probe: the picture size, the length, and
// what the file holds (the row's tooltip).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "probe/av_probe.h"

namespace profiles {

// A picture's width and height in pixels, as it is shown.
struct PictureSize {
  int Width = 0;
  int Height = 0;
  friend bool operator==(const PictureSize&, const PictureSize&) = default;
};

// "<width>x<height>"; " " for a file without a picture, as the list's "Size" column shows it.
std::string PictureSizeText(const std::optional<PictureSize>& picture);

// How long measuring a file's length from its packets may take (probe::MeasureLength) before the
// container's own length stands.
inline constexpr std::chrono::milliseconds kLengthMeasuringBudget{2000};

struct SourceFacts {
  bool Opened = false;  // false: the probe could not read the file (the list shows "Error")
  // The size of the first video stream that is no cover picture, as it is shown (a portrait phone clip
  // stored as 320x240 is 240x320); none without one.
  std::optional<PictureSize> Picture;
  // How many streams of each kind the file holds; cover pictures are no video.
  int VideoStreams = 0;
  int SoundStreams = 0;
  int SubtitleStreams = 0;
  // The length in whole seconds (the fraction dropped), as probe::MeasureLength finds it; none when it is
  // unknown.
  std::optional<long long> DurationSeconds;
  // SourceDescriptionLines of the file, a "Length: ..." line where the length is not the container's, then a
  // line for each subtitle file beside it
  // ("Subtitle file: movie.en.srt, English"), which the conversion takes as one more track.
  std::vector<std::string> Description;
  std::vector<std::string> SoundTracks;  // SoundTrackLabels of the file: one per sound track
  std::string ProbeError;                // why the probe could not read it
};

bool HasVideo(const SourceFacts& facts);
// The list's "Size" and "Duration" texts: "640x480" (" " without video), "hh:mm:ss" ("Unknown" without a
// length).
std::string SizeColumnText(const SourceFacts& facts);
std::string DurationColumnText(const SourceFacts& facts);

// Opens the file with probe, reads it and closes it again.
SourceFacts ReadSourceFacts(probe::TCustomAVProbe& probe, const std::string& path);
// The facts of the file at path, which the probe has open.
SourceFacts ReadOpenedSourceFacts(probe::TCustomAVProbe& probe, const std::string& path);

// seconds as hours, minutes and seconds joined by separator, each at least two digits ("01:02:05",
// "100:00:00"); the fraction of a second is rounded.
std::string FormatDuration(const std::string& separator, double seconds);

}  // namespace profiles
