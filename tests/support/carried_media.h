// Sources whose conversion carries more than one picture and one sound: a film with three sound tracks,
// two subtitle tracks, chapters and tags; a tagged song with its cover; an AVI as GStreamer writes it, whose
// container outlasts its sound; a dark clip to draw subtitles into. And what ffprobe and ffmpeg say of the
// outputs made from them.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "support/media_fixtures.h"

namespace media_test {

// The tones of the film's sound tracks, in track order: each track can be told by its pitch.
inline constexpr int kEnglishTone = 440;
inline constexpr int kFrenchTone = 550;
inline constexpr int kGermanTone = 660;

// 2 s of 160x120 MPEG-4 video at 25 fps in Matroska with three AAC sound tracks: English stereo titled
// "Main" (440 Hz), French 5.1 (550 Hz, the track marked as default) and German mono (660 Hz); an English
// SubRip and a French ASS subtitle track; the chapters "Opening" (0 to 0.8 s) and "Ending" (0.8 to 2 s); the
// tags title "Carried film", artist "Tarvello Tests", date 2024 and comment "Three tongues".
inline std::filesystem::path CarriedFilm() {
  const std::filesystem::path english =
      WrittenFixture("carried_english.srt", "1\n00:00:00,200 --> 00:00:01,500\nHello\n");
  const std::filesystem::path french = WrittenFixture(
      "carried_french.ass",
      "[Script Info]\nScriptType: v4.00+\nPlayResX: 160\nPlayResY: 120\n\n[V4+ Styles]\n"
      "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, "
      "Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, "
      "Alignment, "
      "MarginL, MarginR, MarginV, Encoding\n"
      "Style: "
      "Default,Arial,12,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,1,0,2,5,5,5,1"
      "\n\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
      "Dialogue: 0,0:00:00.30,0:00:01.60,Default,,0,0,0,,Bonjour\n");
  const std::filesystem::path details = WrittenFixture(
      "carried_details.txt",
      ";FFMETADATA1\ntitle=Carried film\nartist=Tarvello Tests\ndate=2024\ncomment=Three tongues\n"
      "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=800\ntitle=Opening\n"
      "[CHAPTER]\nTIMEBASE=1/1000\nSTART=800\nEND=2000\ntitle=Ending\n");
  const std::string tone = " -f lavfi -i sine=duration=2:frequency=";
  return Fixture(
      "carried_film.mkv",
      "-f lavfi -i testsrc=size=160x120:rate=25:duration=2" + tone + std::to_string(kEnglishTone) + tone +
          std::to_string(kFrenchTone) + tone + std::to_string(kGermanTone) + " -i " + Quoted(english) +
          " -i " + Quoted(french) + " -i " + Quoted(details) +
          " -map 0 -map 1 -map 2 -map 3 -map 4 -map 5 -map_metadata 6 -map_chapters 6 -c:v mpeg4 -c:a aac "
          "-ac:a:0 2 -ac:a:1 6 -ac:a:2 1 -c:s:0 srt -c:s:1 ass -metadata:s:a:0 language=eng "
          "-metadata:s:a:0 title=Main -metadata:s:a:1 language=fre -metadata:s:a:2 language=ger "
          "-metadata:s:s:0 language=eng -metadata:s:s:1 language=fre -disposition:a:0 0 "
          "-disposition:a:1 default -disposition:a:2 0");
}

// 2 s of MP3 (ID3v2) titled "Song of tests" by "Tarvello Band", with a red 200x200 JPEG cover.
inline std::filesystem::path TaggedSongWithCover() {
  const std::filesystem::path picture = CoverPicture();
  if (picture.empty()) return {};
  return Fixture("tagged_song.mp3",
                 "-f lavfi -i sine=duration=2 -i " + Quoted(picture) +
                     " -map 0 -map 1 -c:a libmp3lame -c:v mjpeg -disposition:v attached_pic "
                     "-metadata title='Song of tests' -metadata artist='Tarvello Band'");
}

namespace carried_detail {

inline std::uint32_t ReadLittle(const std::string& bytes, std::size_t at, int count) {
  std::uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i)
    value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

inline void WriteLittle(std::string& bytes, std::size_t at, int count, std::uint32_t value) {
  for (int i = 0; i < count; ++i)
    bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Rewrites the header of the AVI's MP3 sound stream to count it in bytes, as a constant-rate stream may be
// counted (scale 1, rate the bytes per second, sample size and block align 1, length the stream's bytes): a
// reader then finds no length of the stream's own, as in the AVIs GStreamer writes. False when the bytes hold
// no sound stream or no index.
inline bool CountSoundInBytes(std::string& bytes, std::uint32_t bytes_per_second) {
  // strh: fccType, fccHandler, flags, priority and language, initial frames, scale, rate, start, length,
  // buffer size, quality, sample size.
  std::size_t header = bytes.find("strh");
  while (header != std::string::npos && bytes.compare(header + 8, 4, "auds") != 0)
    header = bytes.find("strh", header + 4);
  if (header == std::string::npos) return false;
  const std::size_t stream_header = header + 8;
  // strf (WAVEFORMATEX): format tag, channels, sample rate, bytes per second, block align.
  const std::size_t format = bytes.find("strf", stream_header);
  const std::size_t index = bytes.rfind("idx1");
  if (format == std::string::npos || index == std::string::npos) return false;
  std::uint32_t sound_bytes = 0;
  const std::uint32_t index_size = ReadLittle(bytes, index + 4, 4);
  for (std::size_t entry = index + 8; entry + 16 <= index + 8 + index_size && entry + 16 <= bytes.size();
       entry += 16) {
    if (bytes.compare(entry, 4, "01wb") == 0) sound_bytes += ReadLittle(bytes, entry + 12, 4);
  }
  if (sound_bytes == 0) return false;
  WriteLittle(bytes, stream_header + 20, 4, 1);
  WriteLittle(bytes, stream_header + 24, 4, bytes_per_second);
  WriteLittle(bytes, stream_header + 32, 4, sound_bytes);
  WriteLittle(bytes, stream_header + 44, 4, 1);
  WriteLittle(bytes, format + 8 + 8, 4, bytes_per_second);
  WriteLittle(bytes, format + 8 + 12, 2, 1);
  return true;
}

}  // namespace carried_detail

// An AVI as GStreamer writes one from a camera: 8.3 s of 160x120 Motion JPEG at 15 fps with 5 s of 64 kbit/s
// MP3 sound whose stream header tells no length of its own, so that the container's 8.4 s is all a reader
// is told. (The ffmpeg tool writes the sound's length; the header is rewritten.)
inline std::filesystem::path GStreamerAvi() {
  const std::filesystem::path written =
      Fixture("gstreamer_written.avi",
              "-f lavfi -i testsrc=size=160x120:rate=15:duration=8.3 -f lavfi -i sine=duration=5 -c:v mjpeg "
              "-c:a libmp3lame -b:a 64k -ar 44100 -ac 1");
  if (written.empty()) return {};
  const std::filesystem::path path = written.parent_path() / "gstreamer_like.avi";
  if (std::filesystem::exists(path)) return path;
  std::error_code error;
  const std::uintmax_t length = std::filesystem::file_size(written, error);
  if (error) return {};
  std::string bytes(static_cast<std::size_t>(length), '\0');
  std::ifstream in(written, std::ios::binary);
  if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return {};
  if (!carried_detail::CountSoundInBytes(bytes, 64000 / 8)) return {};
  const std::filesystem::path partial =
      written.parent_path() / (std::to_string(::getpid()) + "-" + std::to_string(::gettid()) + "-gst.avi");
  std::ofstream(partial, std::ios::binary) << bytes;
  std::filesystem::rename(partial, path);
  return path;
}

// 2 s of black 320x240 MPEG-4 video at 25 fps with AAC sound, in MP4: any subtitle drawn into it shows.
inline std::filesystem::path DarkClip() {
  return Fixture("dark_320x240.mp4",
                 "-f lavfi -i color=c=black:size=320x240:rate=25:duration=2 -f lavfi -i sine=duration=2 "
                 "-c:v mpeg4 -q:v 2 -c:a aac -shortest");
}

// Every key=value of each line ffprobe prints with "-of compact=p=0" for the entries asked, keys in lower
// case ("tag:language", "start_time"): one map per stream, chapter or format.
inline std::vector<std::map<std::string, std::string>> ProbeEntries(const std::filesystem::path& path,
                                                                    const std::string& arguments) {
  const CommandResult listed =
      RunCommand("ffprobe -v error " + arguments + " -of compact=p=0 " + Quoted(path) + " 2>/dev/null");
  std::vector<std::map<std::string, std::string>> entries;
  std::istringstream lines(listed.Output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    std::map<std::string, std::string> fields;
    std::istringstream parts(line);
    std::string part;
    while (std::getline(parts, part, '|')) {
      const std::size_t equals = part.find('=');
      if (equals == std::string::npos) continue;
      std::string key = part.substr(0, equals);
      std::transform(key.begin(), key.end(), key.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      fields[key] = part.substr(equals + 1);
    }
    entries.push_back(std::move(fields));
  }
  return entries;
}

// The entry's value, or "" when there is none.
inline std::string EntryOf(const std::map<std::string, std::string>& entries, const std::string& key) {
  const auto found = entries.find(key);
  return found != entries.end() ? found->second : std::string();
}

// The pitch of the selected sound stream ("a:1") in Hz, from the zero crossings of a second mixed to mono,
// from 0.2 s on (an encoder's first frames may ring); 0 when it cannot be decoded.
inline double TonePitch(const std::filesystem::path& path, const std::string& stream) {
  const CommandResult decoded =
      RunCommand("ffmpeg -nostdin -v error -i " + Quoted(path) + " -map 0:" + stream +
                 " -ss 0.2 -t 1 -ac 1 -ar 44100 -f s16le -c:a pcm_s16le - 2>/dev/null");
  const std::size_t samples = decoded.Output.size() / 2;
  if (decoded.Status != 0 || samples < 4410) return 0;
  int crossings = 0;
  int previous = 0;
  for (std::size_t at = 0; at < samples; ++at) {
    std::int16_t sample = 0;
    std::memcpy(&sample, decoded.Output.data() + 2 * at, 2);
    const int sign = sample > 0 ? 1 : sample < 0 ? -1 : 0;
    if (sign != 0 && previous != 0 && sign != previous) ++crossings;
    if (sign != 0) previous = sign;
  }
  return crossings / 2.0 * 44100.0 / static_cast<double>(samples);
}

// The picture shown at `seconds` of the file's first video stream, as grey levels row after row.
struct GreyPicture {
  int Width = 0;
  int Height = 0;
  std::string Levels;

  // How many pixels of the rectangle are brighter than mid grey.
  int BrightIn(int left, int top, int right, int bottom) const {
    int bright = 0;
    for (int y = std::max(top, 0); y < std::min(bottom, Height); ++y) {
      for (int x = std::max(left, 0); x < std::min(right, Width); ++x) {
        if (static_cast<unsigned char>(Levels[static_cast<std::size_t>(y * Width + x)]) > 128) ++bright;
      }
    }
    return bright;
  }
};

inline GreyPicture GreyPictureAt(const std::filesystem::path& path, double seconds) {
  GreyPicture picture;
  picture.Width = std::atoi(StreamEntry(path, "v:0", "width").c_str());
  picture.Height = std::atoi(StreamEntry(path, "v:0", "height").c_str());
  std::ostringstream time;
  time << seconds;
  const CommandResult decoded =
      RunCommand("ffmpeg -nostdin -v error -i " + Quoted(path) + " -ss " + time.str() +
                 " -map 0:v:0 -frames:v 1 -pix_fmt gray -f rawvideo - "
                 "2>/dev/null");
  if (decoded.Status == 0 && picture.Width > 0 &&
      decoded.Output.size() == static_cast<std::size_t>(picture.Width) * picture.Height) {
    picture.Levels = decoded.Output;
  } else {
    picture.Width = picture.Height = 0;
  }
  return picture;
}

}  // namespace media_test
