// Picture subtitles (DVD, Blu-ray PGS, DVB) drawn into the picture: the whole track is read and decoded
// before the conversion starts (such tracks are small), then each picture gets the subtitle shown at its time
// blended into it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

namespace engine {

class PictureSubtitleTrack {
 public:
  // Reads the stream_index'th stream of file_name (its own demuxer and decoder) and keeps its subtitles on
  // the conversion's time line: a stream time plus ts_offset, in microseconds. False with ErrorText when the
  // file cannot be read or the stream holds no picture subtitles.
  bool Load(const std::string& file_name, int stream_index, std::int64_t ts_offset);
  const std::string& ErrorText() const { return error_text_; }
  std::size_t Count() const { return subtitles_.size(); }

  // Draws the subtitle shown at time (microseconds on the conversion's time line) into picture, an 8-bit
  // planar YUV picture that must be writable; the subtitle's canvas is fitted to the picture's size. Returns
  // whether anything was drawn.
  bool DrawInto(AVFrame& picture, std::int64_t time) const;

  // Whether DrawInto takes pictures of the format.
  static bool TakesFormat(int pixel_format);

 private:
  struct Rectangle {
    int X = 0;
    int Y = 0;
    int Width = 0;
    int Height = 0;
    std::vector<std::uint32_t> Argb;  // Width * Height colours, 0xAARRGGBB
  };
  struct Subtitle {
    std::int64_t Start = 0;  // microseconds on the conversion's time line
    std::int64_t End = 0;    // exclusive; INT64_MAX: until the next one
    std::vector<Rectangle> Rectangles;
  };

  std::vector<Subtitle> subtitles_;  // in the order of their start
  int canvas_width_ = 0;             // the picture size the subtitles were made for; 0: unknown
  int canvas_height_ = 0;
  std::string error_text_;
};

}  // namespace engine
