// What a source holds, for people: its container, its streams (codec, shown size and how the stored picture
// is turned, dynamic range, frame rate, channels, sampling rate, language, title, default) and its chapters.
// The file list's tooltip and `tarvello-convert --probe` show these lines as they are.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "probe/av_probe.h"

namespace profiles {

struct SourceDescription {
  std::string Container;  // the container format for people ("Matroska / WebM")
  std::int32_t BitRate = -1;
  std::string Title;                           // the container's tags, empty where it has none
  std::string Artist;                          // "artist", else "author"
  std::vector<probe::TStreamSummary> Streams;  // every stream, in the file's order
  int ChapterCount = 0;
};

// The description of the file the probe has open.
SourceDescription DescribeOpenedSource(probe::TCustomAVProbe& probe);

// One line for the container, one for each tag there is, one per stream, one for the chapters when there are
// any:
//   "Container: Matroska / WebM, 1024 kb/s"
//   "Title: Holiday"
//   "Stream 0: Video, h264 (High), 240x320 (stored 320x240, turned 90° clockwise), 25 fps, HDR (PQ), default"
//   "Stream 1: Audio, aac (LC), 48000 Hz, 5.1, 384 kb/s, French, “Commentary”"
//   "Chapters: 2"
std::vector<std::string> SourceDescriptionLines(const SourceDescription& description);

// A stream's line without the "Stream N: " in front.
std::string StreamDescription(const probe::TStreamSummary& stream);

// A name for each sound track, numbered from 1 in the file's order, as the user picks one:
// "1: English, AAC 5.1", "2: French, AC3 stereo, “Commentary”", "3: MP3 mono".
std::vector<std::string> SoundTrackLabels(const SourceDescription& description);

}  // namespace profiles
