// Subtitle files that lie beside a video with its base name ("movie.srt", "movie.en.srt", "movie.fre.ass"),
// as players and download sites keep them: each is offered as one more subtitle track of the video.
#pragma once

#include <string>
#include <vector>

namespace profiles {

struct SidecarSubtitle {
  std::string Path;
  std::string Language;   // ISO 639-2 as the containers store it ("eng"); empty when the name tells none
  std::string CodecName;  // the codec its extension stands for, as registered: "subrip", "ass", "webvtt"
};

// The subtitle files beside source_path, in name order: its base name, an optional language part, and the
// extension of a text subtitle format the libraries read (.srt, .ass, .ssa, .vtt; any letter case).
std::vector<SidecarSubtitle> FindSidecarSubtitles(const std::string& source_path);

// The ISO 639-2 tag for a language part of a file name: two letters ("en") or three ("eng", "fre"); empty
// for anything else.
std::string LanguageTagOfNamePart(const std::string& part);

}  // namespace profiles
