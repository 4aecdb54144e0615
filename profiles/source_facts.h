// What the file list shows of an added file, read with the media probe: the picture size, the length, and
// what the file holds (the row's tooltip).
#pragma once

#include <string>
#include <vector>

#include "probe/av_probe.h"

namespace profiles {

struct SourceFacts {
  bool Opened = false;         // false: the probe could not read the file (the list shows "Error")
  std::string SizeColumn;      // "<width>x<height>" of the first video stream that is no cover picture, as
                               // it is shown (a portrait phone clip stored as 320x240 is "240x320");
                               // " " without one
  std::string DurationColumn;  // "hh:mm:ss", "Unknown" when the length is negative
  // SourceDescriptionLines of the file, then a line for each subtitle file beside it
  // ("Subtitle file: movie.en.srt, English"), which the conversion takes as one more track.
  std::vector<std::string> Description;
  std::vector<std::string> SoundTracks;  // SoundTrackLabels of the file: one per sound track
  std::string ProbeError;                // why the probe could not read it
};

// Opens the file with probe, reads it and closes it again.
SourceFacts ReadSourceFacts(probe::TCustomAVProbe& probe, const std::string& path);
// The facts of the file at path, which the probe has open.
SourceFacts ReadOpenedSourceFacts(probe::TCustomAVProbe& probe, const std::string& path);

// seconds as hours, minutes and seconds joined by separator, each at least two digits ("01:02:05",
// "100:00:00"); the fraction of a second is rounded.
std::string FormatDuration(const std::string& separator, double seconds);

}  // namespace profiles
