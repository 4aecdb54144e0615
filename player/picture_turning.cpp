#include "player/picture_turning.h"

#include <cstddef>

#include "runtime/library_loader.h"

namespace player {

void TurnPlane(const std::uint8_t* source, int source_stride, int width, int height, std::uint8_t* target,
               int target_stride, const runtime::PictureOrientation& orientation) {
  const int shown_width = orientation.ShownWidth(width, height);
  const int shown_height = orientation.ShownHeight(width, height);
  const std::ptrdiff_t stride = source_stride;
  // The shown (x, y) comes from the transposed picture's (x', y') = (mirrored x, mirrored y), which is the
  // stored (y', x') when transposed and (x', y') otherwise: each shown row walks a stored row or column.
  for (int y = 0; y < shown_height; ++y) {
    const int row = orientation.MirrorY ? shown_height - 1 - y : y;
    const int first = orientation.MirrorX ? shown_width - 1 : 0;
    const std::uint8_t* from;
    std::ptrdiff_t step;
    if (orientation.Transpose) {
      from = source + static_cast<std::ptrdiff_t>(first) * stride + row;
      step = orientation.MirrorX ? -stride : stride;
    } else {
      from = source + static_cast<std::ptrdiff_t>(row) * stride + first;
      step = orientation.MirrorX ? -1 : 1;
    }
    std::uint8_t* to = target + static_cast<std::ptrdiff_t>(y) * target_stride;
    for (int x = 0; x < shown_width; ++x, from += step)
      to[x] = *from;
  }
}

runtime::FramePtr TurnedPicture(const AVFrame& picture, const runtime::PictureOrientation& orientation) {
  runtime::FramePtr turned(runtime::avutil().av_frame_alloc());
  if (turned == nullptr) return nullptr;
  turned->format = AV_PIX_FMT_YUV420P;
  turned->width = orientation.ShownWidth(picture.width, picture.height);
  turned->height = orientation.ShownHeight(picture.width, picture.height);
  if (runtime::avutil().av_frame_get_buffer(turned.get(), 0) < 0) return nullptr;
  for (int plane = 0; plane < 3; ++plane) {
    const int shift = plane == 0 ? 0 : 1;  // 4:2:0: the colour planes are half as wide and half as high
    TurnPlane(picture.data[plane], picture.linesize[plane], picture.width >> shift, picture.height >> shift,
              turned->data[plane], turned->linesize[plane], orientation);
  }
  return turned;
}

AVRational ShownSampleAspect(AVRational sample_aspect, const runtime::PictureOrientation& orientation) {
  if (!orientation.Transpose || sample_aspect.num == 0 || sample_aspect.den == 0) return sample_aspect;
  return AVRational{sample_aspect.den, sample_aspect.num};
}

}  // namespace player
