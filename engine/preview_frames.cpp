/*
 * Paces the previews, converts each frame into one reused bitmap and makes the preview window on
 * first use; Reset clears all of it, so the next call is due at once.
 */
#include "engine/preview_frames.h"

#include "runtime/library_loader.h"
#include "runtime/logger.h"

namespace engine {

// With an interval of 500000 and the last due call at 1000000, a call at 1400000 is not due; one
// at 1600000 is, and the next interval starts there.
bool PreviewFrames::Due(std::int64_t now_us, std::int64_t interval_us) {
  // A clock that went back (a changed system time) starts a new interval rather than pausing previews.
  if (any_preview_ && now_us >= last_preview_us_ && now_us - last_preview_us_ <= interval_us) return false;
  any_preview_ = true;
  last_preview_us_ = now_us;
  return true;
}

bool PreviewFrames::Convert(const AVFrame* frame, runtime::Bitmap*& bitmap) {
  // A null frame logs the same conversion error.
  if (frame == nullptr ||
      !converter_.PictureToBitmap(frame->data, frame->linesize, static_cast<AVPixelFormat>(frame->format),
                                  frame->width, frame->height)) {
    runtime::Log(sender_, runtime::llError, "Cannot initialize the toRGB conversion context");
    return false;
  }
  bitmap = &converter_.Bitmap();
  return true;
}

TPreviewer& PreviewFrames::Previewer() {
  // The window takes the queue set at this moment; a later SetWindowQueue reaches only a window
  // made after Reset or ClosePreviewer.
  if (previewer_ == nullptr) previewer_ = std::make_unique<TPreviewer>(sender_, window_queue_);
  return *previewer_;
}

void PreviewFrames::Reset() {
  previewer_.reset();
  converter_.Reset();
  any_preview_ = false;
  last_preview_us_ = 0;
}

}  // namespace engine
