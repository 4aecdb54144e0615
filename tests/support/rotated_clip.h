// Turned pictures for tests: MP4 clips whose video track carries a display matrix (as every portrait clip
// from a phone does), and a way to tell where a coloured corner marker lies in a picture. The ffmpeg tool's
// MP4 muxer writes no matrix of its own here, so the clip is made upright and the matrix is then written into
// the video track's header ('tkhd') of a copy.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/media_fixtures.h"

namespace media_test {

using DisplayMatrix = std::array<std::int32_t, 9>;

enum class Corner { kNone, kTopLeft, kTopRight, kBottomLeft, kBottomRight };

inline const char* CornerName(Corner corner) {
  switch (corner) {
    case Corner::kTopLeft:
      return "top left";
    case Corner::kTopRight:
      return "top right";
    case Corner::kBottomLeft:
      return "bottom left";
    case Corner::kBottomRight:
      return "bottom right";
    case Corner::kNone:
      break;
  }
  return "nowhere";
}

// One way a player is told to show the stored picture: the matrix (16.16 fixed point, w in 2.30, as the
// container stores it), where a marker in the stored picture's top left corner is shown, and whether the
// shown picture's sides are swapped (a stored 320x240 shown as 240x320).
struct Turn {
  const char* Name;
  DisplayMatrix Matrix;
  Corner MarkerShownAt;
  bool SwapsSides;
};

inline constexpr std::int32_t kOne = 0x10000;   // 1.0 in 16.16
inline constexpr std::int32_t kW = 0x40000000;  // 1.0 in 2.30
inline constexpr Turn kUpright = {"upright", {kOne, 0, 0, 0, kOne, 0, 0, 0, kW}, Corner::kTopLeft, false};
// ffprobe: "rotation=-90"; the ffmpeg tool turns the picture a quarter clockwise.
inline constexpr Turn kClockwise90 = {
    "90 clockwise", {0, kOne, 0, -kOne, 0, 0, 0, 0, kW}, Corner::kTopRight, true};
inline constexpr Turn kHalfTurn = {"180", {-kOne, 0, 0, 0, -kOne, 0, 0, 0, kW}, Corner::kBottomRight, false};
inline constexpr Turn kCounterClockwise90 = {
    "90 counter-clockwise", {0, -kOne, 0, kOne, 0, 0, 0, 0, kW}, Corner::kBottomLeft, true};
inline constexpr Turn kMirrorLeftRight = {
    "mirrored", {-kOne, 0, 0, 0, kOne, 0, 0, 0, kW}, Corner::kTopRight, false};
inline constexpr Turn kMirrorTopBottom = {
    "upside-down mirror", {kOne, 0, 0, 0, -kOne, 0, 0, 0, kW}, Corner::kBottomLeft, false};
// Rows become columns: the marker stays where it is.
inline constexpr Turn kTransposed = {
    "transposed", {0, kOne, 0, kOne, 0, 0, 0, 0, kW}, Corner::kTopLeft, true};
inline constexpr Turn kAntiTransposed = {
    "anti-transposed", {0, -kOne, 0, -kOne, 0, 0, 0, 0, kW}, Corner::kBottomRight, true};

inline constexpr std::array<Turn, 8> kAllTurns = {
    kUpright,         kClockwise90,     kHalfTurn,   kCounterClockwise90,
    kMirrorLeftRight, kMirrorTopBottom, kTransposed, kAntiTransposed};

namespace rotated_clip_detail {

inline std::uint64_t ReadBig(const std::string& bytes, std::size_t at, int count) {
  std::uint64_t value = 0;
  for (int i = 0; i < count; ++i)
    value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

struct Box {
  std::size_t Start = 0;    // the box's header
  std::size_t Payload = 0;  // after the header
  std::size_t End = 0;
  std::string Type;
};

// The boxes directly inside [from, to).
inline std::vector<Box> BoxesIn(const std::string& bytes, std::size_t from, std::size_t to) {
  std::vector<Box> boxes;
  std::size_t at = from;
  while (at + 8 <= to) {
    Box box;
    box.Start = at;
    box.Type = bytes.substr(at + 4, 4);
    std::uint64_t size = ReadBig(bytes, at, 4);
    box.Payload = at + 8;
    if (size == 1) {
      if (at + 16 > to) break;
      size = ReadBig(bytes, at + 8, 8);
      box.Payload = at + 16;
    } else if (size == 0) {
      size = to - at;
    }
    if (size < box.Payload - at || at + size > to) break;
    box.End = at + static_cast<std::size_t>(size);
    boxes.push_back(box);
    at = box.End;
  }
  return boxes;
}

inline const Box* Find(const std::vector<Box>& boxes, const char* type) {
  for (const Box& box : boxes)
    if (box.Type == type) return &box;
  return nullptr;
}

}  // namespace rotated_clip_detail

// Writes the matrix into the header of the first video track of the MP4 (or MOV) file's bytes. False when the
// bytes hold no such track.
inline bool WriteTrackMatrix(std::string& bytes, const DisplayMatrix& matrix) {
  using namespace rotated_clip_detail;
  // Each box list is kept in a variable: Find points into it.
  const std::vector<Box> top = BoxesIn(bytes, 0, bytes.size());
  const Box* movie = Find(top, "moov");
  if (movie == nullptr) return false;
  for (const Box& track : BoxesIn(bytes, movie->Payload, movie->End)) {
    if (track.Type != "trak") continue;
    const std::vector<Box> inside = BoxesIn(bytes, track.Payload, track.End);
    const Box* header = Find(inside, "tkhd");
    const Box* media = Find(inside, "mdia");
    if (header == nullptr || media == nullptr) continue;
    const std::vector<Box> in_media = BoxesIn(bytes, media->Payload, media->End);
    const Box* handler = Find(in_media, "hdlr");
    // hdlr: version and flags, pre-defined, then the handler type.
    if (handler == nullptr || handler->Payload + 12 > handler->End ||
        bytes.compare(handler->Payload + 8, 4, "vide") != 0) {
      continue;
    }
    // tkhd: version and flags, the times and track id (20 bytes in version 0, 32 in version 1), reserved 8,
    // layer, alternate group, volume, reserved (2 each), then the matrix.
    const bool long_times = bytes[header->Payload] == 1;
    const std::size_t at = header->Payload + 4 + (long_times ? 32 : 20) + 8 + 8;
    if (at + 36 > header->End) return false;
    for (std::size_t i = 0; i < 9; ++i) {
      const auto value = static_cast<std::uint32_t>(matrix[i]);
      for (std::size_t b = 0; b < 4; ++b)
        bytes[at + 4 * i + b] = static_cast<char>((value >> (24 - 8 * b)) & 0xFF);
    }
    return true;
  }
  return false;
}

// The fixture `name`: a copy of the MP4 `upright` with the matrix in its video track's header. Empty when the
// upright clip is missing or holds no video track. Written under a temporary name and renamed, as Fixture
// does.
inline std::filesystem::path RotatedCopy(const std::filesystem::path& upright, const std::string& name,
                                         const DisplayMatrix& matrix) {
  if (upright.empty()) return {};
  const std::filesystem::path folder = TARVELLO_FIXTURE_DIR;
  const std::filesystem::path path = folder / name;
  if (std::filesystem::exists(path)) return path;
  std::error_code error;
  const std::uintmax_t length = std::filesystem::file_size(upright, error);
  if (error) return {};
  std::string bytes(static_cast<std::size_t>(length), '\0');
  std::ifstream in(upright, std::ios::binary);
  if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return {};
  if (bytes.empty() || !WriteTrackMatrix(bytes, matrix)) return {};
  const std::filesystem::path partial =
      folder / (std::to_string(::getpid()) + "-" + std::to_string(::gettid()) + "-" + name);
  std::ofstream(partial, std::ios::binary) << bytes;
  std::filesystem::rename(partial, path);
  return path;
}

// 2 s of 320x240 H.264 at 25 fps (a key frame every half second), blue with a red 80x60 marker in the top
// left corner, and a 44.1 kHz stereo AAC tone, in MP4: as stored, upright.
inline std::filesystem::path MarkerClip() {
  return Fixture("marker_320x240.mp4",
                 "-f lavfi -i color=c=blue:size=320x240:rate=25:duration=2,drawbox=x=0:y=0:w=80:h=60:"
                 "color=red:t=fill -f lavfi -i sine=frequency=440:duration=2 -ac 2 -c:v libx264 -preset "
                 "ultrafast -pix_fmt yuv420p -g 12 -c:a aac -b:a 96k -shortest");
}

// MarkerClip with the turn's matrix ("marker_90_clockwise.mp4", ...).
inline std::filesystem::path TurnedMarkerClip(const Turn& turn) {
  std::string name = "marker_";
  for (const char* c = turn.Name; *c != '\0'; ++c)
    name += *c == ' ' ? '_' : *c;
  return RotatedCopy(MarkerClip(), name + ".mp4", turn.Matrix);
}

// A picture as red, green, blue bytes, row after row.
struct RgbPicture {
  int Width = 0;
  int Height = 0;
  std::vector<std::uint8_t> Pixels;

  const std::uint8_t* At(int x, int y) const {
    return Pixels.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(Width) + x) * 3;
  }
};

// The picture in a binary PPM ("P6", 8 bits), as the ffmpeg tool's ppm encoder writes it; empty when the
// bytes hold none.
inline RgbPicture RgbPictureOfPpm(const std::string& bytes) {
  RgbPicture picture;
  // "P6\n<width> <height>\n255\n" then the pixels.
  int width = 0;
  int height = 0;
  int max_value = 0;
  int header_length = 0;
  if (bytes.compare(0, 2, "P6") != 0 ||
      std::sscanf(bytes.c_str(), "P6 %d %d %d%n", &width, &height, &max_value, &header_length) != 3 ||
      max_value != 255 || width <= 0 || height <= 0) {
    return picture;
  }
  const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
  const std::size_t start = static_cast<std::size_t>(header_length) + 1;
  if (bytes.size() < start + size) return picture;
  picture.Width = width;
  picture.Height = height;
  picture.Pixels.assign(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                        bytes.begin() + static_cast<std::ptrdiff_t>(start + size));
  return picture;
}

// The first picture of the file's first video stream, decoded by the ffmpeg tool (which turns it as the
// file's display matrix says unless keep_stored is set). Empty when it cannot be decoded.
inline RgbPicture FirstPicture(const std::filesystem::path& path, bool keep_stored = false) {
  const CommandResult decoded = RunCommand(
      std::string("ffmpeg -nostdin -v error ") + (keep_stored ? "-noautorotate " : "") + "-i " +
      Quoted(path) + " -map 0:v:0 -frames:v 1 -pix_fmt rgb24 -c:v ppm -f image2pipe - 2>/dev/null");
  return decoded.Status == 0 ? RgbPictureOfPpm(decoded.Output) : RgbPicture{};
}

// Where a red marker lies in a picture of any other colour that may sit between black bars (letterbox): the
// quarter of the non-black area that holds the red pixels' centre. kNone without a clear red area. pixel(x,
// y) gives red, green and blue.
template <typename PixelOf>
Corner MarkerCorner(int width, int height, PixelOf pixel) {
  long long red_count = 0;
  long long red_x = 0;
  long long red_y = 0;
  int left = width;
  int right = -1;
  int top = height;
  int bottom = -1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::array<int, 3> rgb = pixel(x, y);
      if (rgb[0] + rgb[1] + rgb[2] > 60) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
      if (rgb[0] > 150 && rgb[1] < 90 && rgb[2] < 90) {
        ++red_count;
        red_x += x;
        red_y += y;
      }
    }
  }
  const long long area = static_cast<long long>(right - left + 1) * (bottom - top + 1);
  // The marker covers a sixteenth of the picture; a few stray pixels are no marker.
  if (right < left || red_count * 40 < area) return Corner::kNone;
  const bool on_left = 2 * red_x < red_count * (left + right);
  const bool on_top = 2 * red_y < red_count * (top + bottom);
  return on_top ? (on_left ? Corner::kTopLeft : Corner::kTopRight)
                : (on_left ? Corner::kBottomLeft : Corner::kBottomRight);
}

inline Corner MarkerCorner(const RgbPicture& picture) {
  return MarkerCorner(picture.Width, picture.Height, [&picture](int x, int y) {
    const std::uint8_t* p = picture.At(x, y);
    return std::array<int, 3>{p[0], p[1], p[2]};
  });
}

}  // namespace media_test
