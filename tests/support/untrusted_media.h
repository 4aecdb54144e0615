// Files made by others, as converters meet them: headers whose length is only a hint (a fragmented MP4 that
// claims hours, an AVI header far longer than its data, a Matroska header shorter than it, an MP3 with
// trailing garbage and no seek table, a raw H.264 stream), and streams that cannot be decoded (an MP4 sound
// track without its sample description or without a decoder, a transport stream whose picture has no known
// size, an empty second video track, a FLAC that says it holds 32-bit samples, an audio book whose index
// claims 6,422 s and holds nothing). Each is made with the ffmpeg tool and a few bytes patched.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/media_fixtures.h"

namespace untrusted_media {

inline std::string Bytes(const std::filesystem::path& path) {
  std::string bytes(static_cast<std::size_t>(std::filesystem::file_size(path)), '\0');
  std::ifstream(path, std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

inline std::uint32_t Big32(const std::string& bytes, std::size_t at) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

inline void PutBig32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int shift = 24, offset = 0; shift >= 0; shift -= 8, ++offset)
    bytes[at + static_cast<std::size_t>(offset)] = static_cast<char>((value >> shift) & 0xFF);
}

// An MP4 box: where it starts and how long it is.
struct Box {
  std::size_t At = 0;
  std::size_t Size = 0;
  std::string Type;
};

// The boxes in [begin, end), and those inside the container boxes among them, in file order.
inline void WalkBoxes(const std::string& bytes, std::size_t begin, std::size_t end, std::vector<Box>& found) {
  static const std::string_view kContainers[] = {"moov", "trak", "mdia", "minf", "stbl", "edts"};
  std::size_t at = begin;
  while (at + 8 <= end) {
    const std::size_t size = Big32(bytes, at);
    if (size < 8 || at + size > end) return;
    const Box box{at, size, bytes.substr(at + 4, 4)};
    found.push_back(box);
    for (const std::string_view container : kContainers) {
      if (box.Type == container) WalkBoxes(bytes, at + 8, at + size, found);
    }
    at += size;
  }
}

inline std::vector<Box> BoxesIn(const std::string& bytes, std::size_t begin, std::size_t end) {
  std::vector<Box> found;
  WalkBoxes(bytes, begin, end, found);
  return found;
}

inline std::vector<Box> Tracks(const std::string& bytes) {
  std::vector<Box> tracks;
  for (const Box& box : BoxesIn(bytes, 0, bytes.size())) {
    if (box.Type == "trak") tracks.push_back(box);
  }
  return tracks;
}

inline std::vector<Box> InTrack(const std::string& bytes, const Box& track, std::string_view type) {
  std::vector<Box> found;
  for (const Box& box : BoxesIn(bytes, track.At + 8, track.At + track.Size)) {
    if (box.Type == type) found.push_back(box);
  }
  return found;
}

// Empties a track's sample tables: the track stays, with its codec and its header's length, and holds no
// sample.
inline void EmptyTrack(std::string& bytes, const Box& track) {
  for (const char* table : {"stts", "stss", "stsc", "stco", "co64", "ctts", "sdtp", "elst"}) {
    for (const Box& box : InTrack(bytes, track, table))
      PutBig32(bytes, box.At + 12, 0);
  }
  for (const Box& box : InTrack(bytes, track, "stsz")) {
    PutBig32(bytes, box.At + 12, 0);
    PutBig32(bytes, box.At + 16, 0);
  }
}

inline std::filesystem::path Patched(const std::string& name, const std::filesystem::path& source,
                                     void (*patch)(std::string&)) {
  if (source.empty()) return {};
  std::string bytes = Bytes(source);
  patch(bytes);
  return media_test::WrittenFixture(name, bytes);
}

// 1 s of 160x120 H.264 and AAC, fragmented, whose duration boxes claim days.
inline std::filesystem::path FragmentedClaimingHours() {
  return Patched("untrusted_fragmented.mp4",
                 media_test::Fixture("untrusted_fragmented_source.mp4",
                                     "-f lavfi -i testsrc2=size=160x120:rate=25:duration=1 "
                                     "-f lavfi -i sine=duration=1 -c:v libx264 -preset ultrafast -c:a aac "
                                     "-movflags frag_keyframe+empty_moov -frag_duration 200000"),
                 [](std::string& bytes) {
                   const std::size_t header = bytes.find("mvhd") - 4;
                   PutBig32(bytes, header + 20, 30000);
                   PutBig32(bytes, header + 24, 0xFFFFFFFFU);
                   for (const Box& track : Tracks(bytes)) {
                     for (const Box& media : InTrack(bytes, track, "mdhd"))
                       PutBig32(bytes, media.At + 24, 0xFFFFFFF0U);
                   }
                 });
}

// 2 s of MPEG-4 video and MP3 in AVI, whose header claims 250,000 frames.
inline std::filesystem::path AviHeaderFarTooLong() {
  return Patched("untrusted_long_header.avi",
                 media_test::Fixture("untrusted_long_header_source.avi",
                                     "-f lavfi -i testsrc2=size=160x120:rate=25:duration=2 "
                                     "-f lavfi -i sine=duration=2 -c:v mpeg4 -c:a mp3"),
                 [](std::string& bytes) {
                   const auto put_little = [&bytes](std::size_t at, std::uint32_t value) {
                     for (int byte = 0; byte < 4; ++byte)
                       bytes[at + static_cast<std::size_t>(byte)] =
                           static_cast<char>((value >> (8 * byte)) & 0xFF);
                   };
                   put_little(bytes.find("avih") + 8 + 16, 250000);  // total frames
                   put_little(bytes.find("strh") + 8 + 32, 250000);  // the picture stream's length
                 });
}

// 3 s of MPEG-4 video and MP3 in Matroska, whose header says 1 s.
inline std::filesystem::path MatroskaHeaderTooShort() {
  return Patched("untrusted_short_header.mkv",
                 media_test::Fixture("untrusted_short_header_source.mkv",
                                     "-f lavfi -i testsrc2=size=160x120:rate=25:duration=3 "
                                     "-f lavfi -i sine=duration=3 -c:v mpeg4 -c:a mp3"),
                 [](std::string& bytes) {
                   // The Duration element (0x4489) holds a float of milliseconds: 8 bytes here.
                   const std::size_t at = bytes.find("\x44\x89\x88");
                   const double one_second = 1000.0;
                   std::uint64_t raw = 0;
                   std::memcpy(&raw, &one_second, sizeof raw);
                   for (int byte = 0; byte < 8; ++byte)
                     bytes[at + 3 + static_cast<std::size_t>(byte)] =
                         static_cast<char>((raw >> (56 - 8 * byte)) & 0xFF);
                 });
}

// 2.8 s of MP3 at 128 kbit/s without a seek table, followed by 150 kB of bytes that hold no frame: the
// library estimates 12.2 s from the bit rate.
inline std::filesystem::path Mp3WithTrailingGarbage() {
  return Patched("untrusted_garbage.mp3",
                 media_test::Fixture("untrusted_garbage_source.mp3",
                                     "-f lavfi -i sine=duration=2.8 -c:a libmp3lame -b:a 128k -write_xing 0 "
                                     "-id3v2_version 0"),
                 [](std::string& bytes) {
                   std::uint32_t state = 12345;
                   for (int at = 0; at < 150000; ++at) {
                     state = state * 1103515245U + 12345U;
                     // No 0xFF byte, so no frame sync.
                     bytes += static_cast<char>((state >> 16) & 0x7F);
                   }
                 });
}

// 2 s of raw H.264 at 25 frames per second: no container, no times.
inline std::filesystem::path RawH264() {
  return media_test::Fixture(
      "untrusted_raw.h264",
      "-f lavfi -i testsrc2=size=160x120:rate=25:duration=2 -c:v libx264 -preset ultrafast");
}

// 1 s of 160x120 H.264 and stereo AAC in MP4, the source of the sound track fixtures.
inline std::filesystem::path PictureAndSoundMp4() {
  return media_test::Fixture(
      "untrusted_two_tracks.mp4",
      "-f lavfi -i testsrc2=size=160x120:rate=25:duration=1 -f lavfi -i sine=duration=1 "
      "-ac 2 -c:v libx264 -preset ultrafast -c:a aac");
}

// The sound track's sample description renamed to a codec no library knows ("zzzz", its "esds" gone).
inline std::filesystem::path SoundWithoutSampleDescription() {
  return Patched("untrusted_no_sample_description.mp4", PictureAndSoundMp4(), [](std::string& bytes) {
    const Box description = InTrack(bytes, Tracks(bytes).at(1), "stsd").at(0);
    bytes.replace(description.At + 20, 4, "zzzz");
    bytes.replace(bytes.find("esds", description.At), 4, "free");
  });
}

// The sound track named MPEG-H 3D Audio ("mhm1"), which this library generation cannot decode.
inline std::filesystem::path SoundWithoutDecoder() {
  return Patched("untrusted_no_decoder.mp4", PictureAndSoundMp4(), [](std::string& bytes) {
    const Box description = InTrack(bytes, Tracks(bytes).at(1), "stsd").at(0);
    bytes.replace(description.At + 20, 4, "mhm1");
    bytes.replace(bytes.find("esds", description.At), 4, "free");
  });
}

// A transport stream with 5.1 AC-3 beside H.264 announced as MPEG-4 Part 2 (stream type 0x10): the picture
// has no known size.
inline std::filesystem::path TransportStreamWithUnreadablePicture() {
  return Patched(
      "untrusted_unreadable_picture.ts",
      media_test::Fixture("untrusted_unreadable_picture_source.ts",
                          "-f lavfi -i testsrc2=size=160x120:rate=25:duration=1 "
                          "-f lavfi -i sine=duration=1 -c:v libx264 -preset ultrafast -c:a ac3 -ac 6"),
      [](std::string& bytes) {
        const auto crc = [](const std::string& data, std::size_t begin, std::size_t end) {
          std::uint32_t value = 0xFFFFFFFFU;
          for (std::size_t at = begin; at < end; ++at) {
            value ^= static_cast<std::uint32_t>(static_cast<unsigned char>(data[at])) << 24;
            for (int bit = 0; bit < 8; ++bit)
              value = (value & 0x80000000U) != 0 ? (value << 1) ^ 0x04C11DB7U : value << 1;
          }
          return value;
        };
        for (std::size_t packet = 0; packet + 188 <= bytes.size(); packet += 188) {
          const auto byte = [&bytes](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
          const int pid = ((byte(packet + 1) & 0x1F) << 8) | byte(packet + 2);
          if (pid != 0x1000 || (byte(packet + 1) & 0x40) == 0) continue;  // the muxer's PMT
          const std::size_t section = packet + 5 + byte(packet + 4);
          const std::size_t end = section + 3 + (((byte(section + 1) & 0x0F) << 8) | byte(section + 2)) - 4;
          std::size_t entry = section + 12 + (((byte(section + 10) & 0x0F) << 8) | byte(section + 11));
          while (entry < end) {
            if (byte(entry) == 0x1B) bytes[entry] = 0x10;
            entry += 5 + (((byte(entry + 3) & 0x0F) << 8) | byte(entry + 4));
          }
          PutBig32(bytes, end, crc(bytes, section, end));
        }
      });
}

// 1 s of H.264 and AAC whose second video track holds no sample (a phone editor's), as the third stream.
inline std::filesystem::path EmptySecondVideoTrack() {
  return Patched(
      "untrusted_empty_track.mp4",
      media_test::Fixture("untrusted_empty_track_source.mp4",
                          "-f lavfi -i testsrc2=size=160x120:rate=25:duration=1 -f lavfi -i sine=duration=1 "
                          "-f lavfi -i color=size=160x120:rate=25:duration=1 -map 0:v -map 1:a -map 2:v "
                          "-c:v libx264 -preset ultrafast -c:a aac"),
      [](std::string& bytes) { EmptyTrack(bytes, Tracks(bytes).at(2)); });
}

// 2.7 s of stereo FLAC whose stream header says 32 bits per sample, which this library generation does not
// decode.
inline std::filesystem::path Flac32Bit() {
  return Patched(
      "untrusted_32bit.flac",
      media_test::Fixture("untrusted_32bit_source.flac", "-f lavfi -i sine=duration=2.7 -ac 2 -c:a flac"),
      [](std::string& bytes) {
        // STREAMINFO: the five bits of the depth less one straddle its bytes 12 and 13.
        bytes[8 + 12] = static_cast<char>(static_cast<unsigned char>(bytes[8 + 12]) | 0x01);
        bytes[8 + 13] = static_cast<char>((static_cast<unsigned char>(bytes[8 + 13]) & 0x0F) | 0xF0);
      });
}

// An audio book whose index claims 6,422 s and holds no sample.
inline std::filesystem::path EmptyAudioBook() {
  return Patched(
      "untrusted_empty_book.m4b",
      media_test::Fixture("untrusted_empty_book_source.m4b", "-f lavfi -i sine=duration=1 -c:a aac -f ipod"),
      [](std::string& bytes) {
        const Box track = Tracks(bytes).at(0);
        EmptyTrack(bytes, track);
        const std::size_t movie = bytes.find("mvhd") - 4;
        PutBig32(bytes, movie + 24, 6422 * Big32(bytes, movie + 20));
        for (const Box& media : InTrack(bytes, track, "mdhd"))
          PutBig32(bytes, media.At + 24, 6422 * Big32(bytes, media.At + 20));
      });
}

// 1 s of ADTS AAC behind an ID3v2 tag whose cover picture is damaged: its PNG data is zeroed, so the picture
// has no size.
inline std::filesystem::path AdtsWithDamagedCover() {
  const std::filesystem::path tagged =
      media_test::SoundWithCover("untrusted_tagged_source.mp3", "libmp3lame");
  const std::filesystem::path sound =
      media_test::Fixture("untrusted_plain_source.aac", "-f lavfi -i sine=duration=1 -c:a aac -f adts");
  if (tagged.empty() || sound.empty()) return {};
  const std::string mp3 = Bytes(tagged);
  // The tag's size: four bytes of seven bits each, after its ten-byte header.
  std::size_t size = 0;
  for (std::size_t at = 6; at < 10; ++at)
    size = (size << 7) | (static_cast<unsigned char>(mp3[at]) & 0x7F);
  std::string tag = mp3.substr(0, 10 + size);
  const std::size_t picture = tag.find("\x89PNG");
  if (picture == std::string::npos) return {};
  tag.replace(picture, 40, std::string(40, '\0'));
  return media_test::WrittenFixture("untrusted_damaged_cover.aac", tag + Bytes(sound));
}

}  // namespace untrusted_media
