// Sources as today's cameras and downloads bring them, for telling what a file holds: an HDR phone clip and a
// film with several sound tracks, subtitles, chapters and tags.
#pragma once

#include <filesystem>

#include "support/media_fixtures.h"

namespace media_test {

// 1 s of 320x240 10-bit HEVC (Main 10) at 25 fps tagged BT.2020 / SMPTE 2084 (PQ), in MP4, no sound.
inline std::filesystem::path HdrPqClip() {
  return Fixture(
      "described_pq.mp4",
      "-f lavfi -i testsrc2=size=320x240:rate=25:duration=1 -c:v libx265 -x265-params log-level=error "
      "-pix_fmt yuv420p10le -color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc");
}

// 2 s of 320x240 MPEG-4 video at 25 fps in Matroska titled "Holiday film", with an English mono AAC track
// (the default), a French 5.1 AAC track titled "Commentaire", an English SubRip track and two chapters.
inline std::filesystem::path TracksMatroska() {
  const std::filesystem::path text =
      WrittenFixture("described_hello.srt", "1\n00:00:00,000 --> 00:00:01,000\nHello\n");
  const std::filesystem::path tags = WrittenFixture(
      "described_chapters.txt",
      ";FFMETADATA1\ntitle=Holiday film\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1000\ntitle=Start\n"
      "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1000\nEND=2000\ntitle=End\n");
  return Fixture(
      "described_tracks.mkv",
      "-f lavfi -i testsrc2=size=320x240:rate=25:duration=2 -f lavfi -i sine=duration=2 -f lavfi -i "
      "sine=frequency=600:duration=2 -i " +
          Quoted(text) + " -i " + Quoted(tags) +
          " -map 0 -map 1 -map 2 -map 3 -map_metadata 4 -map_chapters 4 -c:v mpeg4 -c:a aac -c:s srt "
          "-ac:a:1 6 -metadata:s:a:0 language=eng -metadata:s:a:1 language=fre -metadata:s:a:1 "
          "title=Commentaire -metadata:s:s:0 language=eng");
}

}  // namespace media_test
