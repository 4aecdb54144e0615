// What a profile's output keeps of a source beyond one picture and one sound track: which containers hold
// every sound track, and which keep the cover picture. Subtitles, chapters and tags go wherever the container
// can hold them (the engine decides per stream and the muxer per tag); docs/profiles.md has the whole table.
#pragma once

#include <string_view>

namespace profiles {

// Matroska and the ISO media family (MP4, MOV, 3GP, 3G2: their players choose one track of each kind) keep
// every sound track. AVI, ASF/WMV, FLV, SWF, RM and the MPEG program streams keep one, as the devices and
// discs they are made for expect, and so does every sound-only profile.
bool KeepsEverySoundTrack(std::string_view format_code);

// The sound profiles whose container holds a cover picture in this library generation: MP3 (ID3v2 APIC)
// and M4A ("covr"). The Ogg muxer refuses picture streams, the others have no place for one.
bool KeepsCoverArt(std::string_view format_code);

}  // namespace profiles
