/*
 * Shows decoded pictures, or a waveform when there is only audio, and reports the play position.
 * Refresh takes the single waiting picture from the decode thread under PictureMutex and shows it.
 * It then empties the slot and notifies PictureChanged, which lets the decoder queue the next one.
 * With a host X11 window, output goes through an SDL renderer in a child window. Without one,
 * pictures are scaled to BGR24 into the surface bitmap and handed to PaintFrame. Pictures and the
 * waveform share one texture, which is recreated whenever its kind or size no longer matches.
 */
#include "player/video_output.h"

#include <cmath>
#include <cstring>

#include "player/picture_turning.h"
#include "runtime/logger.h"

namespace player {

// A positive setting is used as the ratio itself, and a negative one means fill the surface.
// Otherwise the stream's sample aspect is used, then the codec's, then 1, times the coded shape.
// For example, SAR 1:1 at 720x576 gives 1.25.
double DisplayAspect(float setting, int surface_width, int surface_height, AVRational stream_sar,
                     AVRational codec_sar, int coded_width, int coded_height) {
  if (setting > 0) return static_cast<double>(setting);
  if (setting < 0 && surface_width > 0 && surface_height > 0)
    return static_cast<double>(surface_width) / surface_height;
  double ratio = 0;
  if (stream_sar.num != 0) {
    ratio = av_q2d(stream_sar);
  } else if (codec_sar.num != 0) {
    ratio = av_q2d(codec_sar);
  }
  if (ratio <= 0) ratio = 1.0;
  // With no coded height, the sample ratio is returned alone rather than dividing by zero.
  if (coded_height <= 0) return ratio;
  return ratio * coded_width / coded_height;
}

// Fits the largest even-sized rect of that aspect into the surface and centres it. For example,
// 800x600 at 16/9 first tries 1066x600, which is too wide, so it ends up as 800x450 at X 0, Y 75.
// Invalid input gives the default rect.
TPictureRect FitPicture(int surface_width, int surface_height, double aspect) {
  TPictureRect rect;
  if (surface_width <= 0 || surface_height <= 0 || aspect <= 0) return rect;
  int height = surface_height;
  // Sizes are kept even, matching the even-sized pictures the decoder produces.
  int width = static_cast<int>(std::nearbyint(height * aspect)) & ~1;
  if (width > surface_width) {
    width = surface_width;
    height = static_cast<int>(std::nearbyint(width / aspect)) & ~1;
  }
  rect.Width = width;
  rect.Height = height;
  rect.X = (surface_width - width) / 2;
  rect.Y = (surface_height - height) / 2;
  return rect;
}

// The ring holds interleaved samples, and start is the index of channel 0's first sample. Each
// column advances one frame (channels samples), wrapping at ring_size. Each channel gets its own
// horizontal band, and thin lines separate the bands.
void DrawWaveform(runtime::Bitmap& bitmap, const std::int16_t* ring, int ring_size, int start, int channels) {
  const int width = bitmap.Width();
  const int height = bitmap.Height();
  bitmap.Fill(0);
  if (channels <= 0 || width <= 0 || height <= 0) return;
  // Clips every pixel to the bitmap, so bars that overrun their band edge are dropped, not written
  // out of bounds.
  auto white = [&](int x, int y) {
    if (x < 0 || x >= width || y < 0 || y >= height) return;
    std::memset(bitmap.ScanLine(y) + x * runtime::Bitmap::kBytesPerPixel, 255,
                runtime::Bitmap::kBytesPerPixel);
  };
  const int h = height / channels;
  // A full-scale sample reaches 45% of the band from its centre. With h 200, scale is 90, and a
  // sample of 16384 gives v 45, which fills 45 rows below the centre. Negative samples fill rows
  // above it.
  const int scale = h * 9 / 20;
  for (int c = 0; c < channels; ++c) {
    const int y1 = c * h + h / 2;
    int index = (start + c) % ring_size;
    for (int x = 0; x < width; ++x) {
      const int v = (ring[index] * scale) >> 15;
      const int top = v < 0 ? y1 + v : y1;
      for (int y = top; y < top + std::abs(v); ++y)
        white(x, y);
      index = (index + channels) % ring_size;
    }
  }
  for (int c = 1; c < channels; ++c)
    for (int x = 0; x < width; ++x)
      white(x, c * h);
}

// Returns the milliseconds to wait before the next call. With no video and no audio, it returns
// 100 and reports no position.
int TVideoOutput::Refresh(TPlayback& playback) {
  int next;
  if (playback.VideoIndex >= 0) {
    bool have = false;
    {
      std::lock_guard lock(playback.PictureMutex);
      have = playback.PictureCount > 0;
    }
    if (!have) {
      // Nothing decoded yet, so poll again in 1 ms.
      next = 1;
    } else {
      runtime::FramePtr frame;
      double pts;
      bool after_seek;
      {
        std::lock_guard lock(playback.PictureMutex);
        // The count is still 1 here, so the decoder cannot overwrite the slot between the check
        // and this move.
        frame = std::move(playback.Picture.Frame);
        pts = playback.Picture.Pts;
        after_seek = playback.Picture.AfterSeek;
      }
      {
        // The pts and its wall time are set together so a clock reader sees a matching pair.
        std::lock_guard lock(playback.ClockMutex);
        playback.VideoCurrentPts = pts;
        playback.VideoCurrentPtsTime = runtime::avutil().av_gettime();
      }
      const double delay = ComputeDelay(playback, pts, after_seek);
      // The delay becomes whole milliseconds. For example, 0.0333 s gives 33.8, which rounds to
      // 34.
      next = static_cast<int>(std::nearbyint(delay * 1000 + 0.5));
      playback.Shown = std::move(frame);
      playback.ShownPts = pts;
      ShowPicture(playback);
      std::lock_guard lock(playback.PictureMutex);
      // The slot is cleared only after the picture is shown, so the decoder converts the next
      // picture while this one is on screen.
      playback.PictureCount = 0;
      playback.PictureChanged.notify_all();
    }
  } else if (playback.AudioIndex >= 0) {
    next = 40;
    ShowWaveform(playback);
  } else {
    return 100;
  }
  ReportPosition(playback);
  return next;
}

// The position is in microseconds from StartOffset. A move is reported only when it is the first
// one or is more than 10 ms from the last report.
void TVideoOutput::ReportPosition(TPlayback& playback) {
  if (playback.IsImage2) return;
  const double clock = playback.VideoIndex >= 0 ? VideoClock(playback) : AudioClock(playback);
  std::int64_t position = static_cast<std::int64_t>(std::nearbyint(clock * 1000000.0)) - playback.StartOffset;
  // For audio only, once the audio has run out but the file claims more time, the position jumps
  // to the file's end.
  if (playback.VideoIndex < 0 && playback.AudioDurationUS > 0 && position >= playback.AudioDurationUS &&
      position < playback.FileDuration)
    position = playback.FileDuration;
  playback.CurrentPosition = position;
  if (playback.FileDuration > 0 && position >= playback.FileDuration) {
    position = playback.FileDuration;
    // Zeroing LastReported forces the end position to be reported even if it lies within 10 ms of
    // the last report. Once it has been reported, it is not sent again.
    if (playback.LastReported != playback.FileDuration) playback.LastReported = 0;
  }
  if (!playback.Reported || std::llabs(position - playback.LastReported) > 10000) {
    playback.Reported = true;
    playback.LastReported = position;
    playback.Ring->Put(TPlayerEvent{ekPosition, psPlay, position, playback.Generation});
  }
  // The end: nothing queued, nothing being read, and the reading has met the end of the file.
  if (playback.VideoQueue.Count() == 0 && playback.AudioQueue.Count() == 0 && !playback.IsVfwCap &&
      !playback.Reading && playback.EndOfFileMet) {
    bool picture_waiting;
    {
      std::lock_guard lock(playback.PictureMutex);
      picture_waiting = playback.PictureCount > 0;
    }
    // A picture still in the slot has not been shown yet, so the end waits for it.
    if (!picture_waiting) playback.SetState(psEnd);
  }
}

namespace {

// The index of SDL's render driver of that name, -1 when there is none.
int RenderDriver(const char* name) {
  const runtime::SdlEntries& sdl = runtime::sdl();
  for (int index = 0; index < sdl.SDL_GetNumRenderDrivers(); ++index) {
    SDL_RendererInfo info{};
    if (sdl.SDL_GetRenderDriverInfo(index, &info) == 0 && std::strcmp(info.name, name) == 0) return index;
  }
  return -1;
}

}  // namespace

// Tries OpenGL first, then software, with each attempt getting a fresh window created under its
// own hint. Failures collect in error as "driver: SDL message", separated by "; ".
void TVideoOutput::CreateRenderer(const TPlayerShared& shared, std::string& error) {
  const runtime::SdlEntries& sdl = runtime::sdl();
  // SDL_CreateWindowFrom takes the native window id as a pointer.
  const void* child = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(child_.Id()));
  // The window is taken as an OpenGL window from the start. Otherwise an OpenGL renderer makes SDL recreate
  // it, which shows it again, and with no window manager running SDL then moves the keyboard focus onto it
  // (and the host's keys with it). Without OpenGL, the software renderer needs no new window either, as
  // long as SDL does not back its surface with a renderer of its own (SDL decides that once per process,
  // so the hint stays).
  struct Way {
    const char* ForeignOpenGl;
    const char* Driver;
    Uint32 Flags;
  };
  for (const Way way : {Way{"1", "opengl", 0U}, Way{"0", "software", SDL_RENDERER_SOFTWARE}}) {
    sdl.SDL_SetHintWithPriority(SDL_HINT_VIDEO_FOREIGN_WINDOW_OPENGL, way.ForeignOpenGl, SDL_HINT_OVERRIDE);
    if (way.Flags == SDL_RENDERER_SOFTWARE)
      sdl.SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_OVERRIDE);
    window_.reset(sdl.SDL_CreateWindowFrom(child));
    const int driver = RenderDriver(way.Driver);
    if (window_ != nullptr && driver >= 0)
      renderer_.reset(sdl.SDL_CreateRenderer(window_.get(), driver, way.Flags));
    if (renderer_ != nullptr) {
      SDL_RendererInfo info{};
      if (sdl.SDL_GetRendererInfo(renderer_.get(), &info) == 0)
        runtime::Log(shared.Sender.load(), runtime::llVerbose, std::string("picture renderer: ") + info.name);
      break;
    }
    error += std::string(error.empty() ? "" : "; ") + way.Driver + ": " + sdl.SDL_GetError();
    // The failed way's window is dropped so the next way creates its own under its hint.
    window_.reset();
  }
  // Later foreign windows are not taken as OpenGL windows.
  sdl.SDL_SetHintWithPriority(SDL_HINT_VIDEO_FOREIGN_WINDOW_OPENGL, "0", SDL_HINT_OVERRIDE);
}

// Sets a default surface size on first use: the shown video size made even, or 640x480. It returns
// true when there is somewhere to draw.
bool TVideoOutput::PrepareSurface(TPlayback& playback) {
  if (playback.SurfaceWidth <= 0 || playback.SurfaceHeight <= 0) {
    int width = 640;
    int height = 480;
    if (playback.VideoIndex >= 0 && playback.VideoCodec->width > 0) {
      width = playback.ShownWidth() & ~1;
      height = playback.ShownHeight() & ~1;
    }
    playback.SurfaceWidth = width;
    playback.SurfaceHeight = height;
  }
  if (host_.X11Window == 0) {
    // With no X11 window, drawing goes only into the bitmap, which always succeeds.
    surface_.SetSize(playback.SurfaceWidth, playback.SurfaceHeight);
    return true;
  }
  if (window_ == nullptr && !window_failed_) {
    std::string error;
    if (child_.Create(host_.X11Window, playback.SurfaceWidth, playback.SurfaceHeight, error)) {
      CreateRenderer(*playback.Shared, error);
    }
    if (renderer_ == nullptr) {
      PlayerLog(playback, runtime::llError, "SDL: could not set video mode.");
      PlayerLog(playback, runtime::llInfo, error);
      // The failure is remembered, so later frames do not retry creating the window. Release drops
      // whatever was partly created.
      window_failed_ = true;
      Release();
      return false;
    }
  }
  return renderer_ != nullptr;
}

void TVideoOutput::ShowPicture(TPlayback& playback) {
  if (playback.Shown == nullptr || !PrepareSurface(playback)) return;
  // The picture is the shown one already (turned on the decode thread); its pixels are turned with it.
  const AVFrame& frame = *playback.Shown;
  // The sample aspects are adjusted for the orientation because the picture was already turned
  // when it was decoded.
  const double aspect =
      DisplayAspect(playback.Shared->AspectRatio, playback.SurfaceWidth, playback.SurfaceHeight,
                    ShownSampleAspect(playback.VideoStream->sample_aspect_ratio, playback.Orientation),
                    ShownSampleAspect(playback.VideoCodec->sample_aspect_ratio, playback.Orientation),
                    frame.width, frame.height);
  const TPictureRect rect = FitPicture(playback.SurfaceWidth, playback.SurfaceHeight, aspect);
  if (rect.Width <= 0 || rect.Height <= 0) return;
  if (host_.X11Window != 0) {
    // The texture is recreated when it held the waveform or the picture size changed.
    if (texture_ == nullptr || !texture_is_picture_ || texture_width_ != frame.width ||
        texture_height_ != frame.height) {
      texture_.reset(runtime::sdl().SDL_CreateTexture(
          renderer_.get(), SDL_PIXELFORMAT_IYUV, SDL_TEXTUREACCESS_STREAMING, frame.width, frame.height));
      texture_is_picture_ = true;
      texture_width_ = frame.width;
      texture_height_ = frame.height;
    }
    if (texture_ == nullptr) return;
    runtime::sdl().SDL_UpdateYUVTexture(texture_.get(), nullptr, frame.data[0], frame.linesize[0],
                                        frame.data[1], frame.linesize[1], frame.data[2], frame.linesize[2]);
    Present(playback, rect, true);
    return;
  }
  surface_.Fill(0);
  SwsContext* scaler = runtime::swscale().sws_getCachedContext(
      scaler_.release(), frame.width, frame.height, static_cast<AVPixelFormat>(frame.format), rect.Width,
      rect.Height, AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr);
  scaler_.reset(scaler);
  if (scaler == nullptr) return;
  // The scaler writes its rows in blocks a little wider than asked: it fills a buffer with room for that, and
  // only the picture's own width goes into the surface, leaving the bars beside it black.
  const std::size_t row_bytes = static_cast<std::size_t>(rect.Width) * runtime::Bitmap::kBytesPerPixel;
  // Each row gets its bytes plus the slack, rounded up to a multiple of 64. For example, 1950
  // bytes becomes 1984.
  const std::size_t stride = (row_bytes + kScaledRowSlack + 63) & ~std::size_t{63};
  // One spare row keeps the last row's overrun inside the buffer.
  scaled_.resize(stride * static_cast<std::size_t>(rect.Height + 1));
  std::uint8_t* destination[4] = {scaled_.data(), nullptr, nullptr, nullptr};
  const int strides[4] = {static_cast<int>(stride), 0, 0, 0};
  runtime::swscale().sws_scale(scaler, frame.data, frame.linesize, 0, frame.height, destination, strides);
  for (int y = 0; y < rect.Height; ++y) {
    std::memcpy(surface_.ScanLine(rect.Y + y) + rect.X * runtime::Bitmap::kBytesPerPixel,
                scaled_.data() + stride * static_cast<std::size_t>(y), row_bytes);
  }
  if (host_.PaintFrame) host_.PaintFrame(surface_);
}

// The ring is read under AudioMutex, both while finding the start and while drawing.
void TVideoOutput::ShowWaveform(TPlayback& playback) {
  if (!playback.Waveform || !PrepareSurface(playback)) return;
  if (host_.X11Window != 0) surface_.SetSize(playback.SurfaceWidth, playback.SurfaceHeight);
  const int width = surface_.Width();
  const int channels = std::max(playback.AudioChannels, 1);
  int start;
  {
    std::lock_guard lock(playback.AudioMutex);
    if (playback.Paused) {
      // Paused, the last start is reused, so the trace stays still.
      start = playback.WaveLastStart;
    } else {
      // This estimates how many frames behind the newest written sample the sound being heard is.
      // It counts the bytes still in the audio buffer as 16-bit frames and adds the frames played
      // since the callback started. For example, 4096 bytes of stereo gives 1024 frames.
      std::int64_t delay =
          static_cast<std::int64_t>(playback.AudioBufferSize - playback.AudioBufferIndex) / (2 * channels);
      if (playback.CallbackRan)
        delay += static_cast<std::int64_t>(playback.AudioRate) *
                 (runtime::avutil().av_gettime() - playback.CallbackStart) / 1000000;
      // Moving back half a width puts the heard sample near the middle of the trace. The start is
      // kept at least one width back.
      delay -= width / 2;
      if (delay < width) delay = width;
      const int size = TPlayback::kWaveSamples;
      // The double modulo keeps a negative offset inside 0..size-1.
      const int x = static_cast<int>(((playback.WaveIndex - delay * channels) % size + size) % size);
      start = x;
      std::int64_t best = std::numeric_limits<std::int32_t>::min();
      const std::int16_t* ring = playback.WaveSamples.data();
      // Searches up to 1000 samples back for a trigger point. It needs a sign change between 4 and
      // 5 frames ahead and picks the largest fall across 9 frames. This keeps a periodic wave at
      // the same place on successive frames.
      for (int i = 0; i < 1000; i += channels) {
        const int idx = ((x - i) % size + size) % size;
        const int a = ring[idx];
        const int b = ring[(idx + 4 * channels) % size];
        const int c = ring[(idx + 5 * channels) % size];
        const int d = ring[(idx + 9 * channels) % size];
        if (a - d > best && ((b ^ c) < 0)) {
          best = a - d;
          start = idx;
        }
      }
      playback.WaveLastStart = start;
    }
    DrawWaveform(surface_, playback.WaveSamples.data(), TPlayback::kWaveSamples, start, channels);
  }
  if (host_.X11Window == 0) {
    if (host_.PaintFrame) host_.PaintFrame(surface_);
    return;
  }
  // A picture texture or a wrong size means a new BGR24 texture of the surface size.
  if (texture_ == nullptr || texture_is_picture_ || texture_width_ != surface_.Width() ||
      texture_height_ != surface_.Height()) {
    texture_.reset(runtime::sdl().SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_BGR24,
                                                    SDL_TEXTUREACCESS_STREAMING, surface_.Width(),
                                                    surface_.Height()));
    texture_is_picture_ = false;
    texture_width_ = surface_.Width();
    texture_height_ = surface_.Height();
  }
  if (texture_ == nullptr) return;
  runtime::sdl().SDL_UpdateTexture(texture_.get(), nullptr, surface_.Pixels(), surface_.Stride());
  // Passing false stretches the whole surface over the output.
  Present(playback, TPictureRect{0, 0, surface_.Width(), surface_.Height()}, false);
}

// The output is cleared to black first, so the bars around a fitted picture are black.
void TVideoOutput::Present(TPlayback&, const TPictureRect& rect, bool picture) {
  const SDL_Rect target{rect.X, rect.Y, rect.Width, rect.Height};
  runtime::sdl().SDL_SetRenderDrawColor(renderer_.get(), 0, 0, 0, 255);
  runtime::sdl().SDL_RenderClear(renderer_.get());
  runtime::sdl().SDL_RenderCopy(renderer_.get(), texture_.get(), nullptr, picture ? &target : nullptr);
  runtime::sdl().SDL_RenderPresent(renderer_.get());
}

// Redraws from playback.Shown without taking a new picture from the slot.
void TVideoOutput::Redraw(TPlayback& playback) {
  if (playback.VideoIndex >= 0) {
    ShowPicture(playback);
  } else if (playback.AudioIndex >= 0) {
    ShowWaveform(playback);
  }
}

void TVideoOutput::Resize(TPlayback& playback, int width, int height) {
  if (width <= 0 || height <= 0) return;
  playback.SurfaceWidth = width;
  playback.SurfaceHeight = height;
  // The child window follows the new size before the redraw.
  if (window_ != nullptr) runtime::sdl().SDL_SetWindowSize(window_.get(), width, height);
  Redraw(playback);
}

void TVideoOutput::ServeWindow(TPlayback& playback) {
  // Redraws when the child window reports that it was exposed.
  if (child_.TakeExposed()) Redraw(playback);
}

// Creates a 16x16 window and renderer and draws one picture through them, then releases
// everything. The real playback then makes its own.
void TVideoOutput::WarmUp(const TPlayerShared& shared) {
  constexpr int kSize = 16;
  std::string error;
  if (child_.Create(host_.X11Window, kSize, kSize, error, false)) CreateRenderer(shared, error);
  if (renderer_ != nullptr) {
    // One black picture through the path a real one takes, so the renderer's first draw is paid here too.
    const runtime::SdlEntries& sdl = runtime::sdl();
    texture_.reset(sdl.SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_IYUV, SDL_TEXTUREACCESS_STREAMING,
                                         kSize, kSize));
    // Y is 16 and U and V are 128, which is black in limited-range YUV. The U and V planes start
    // at a quarter and five quarters of the Y plane size, with half the pitch.
    std::vector<std::uint8_t> planes(kSize * kSize * 3 / 2, 16);
    std::fill(planes.begin() + kSize * kSize, planes.end(), std::uint8_t{128});
    if (texture_ != nullptr &&
        sdl.SDL_UpdateYUVTexture(texture_.get(), nullptr, planes.data(), kSize, planes.data() + kSize * kSize,
                                 kSize / 2, planes.data() + kSize * kSize * 5 / 4, kSize / 2) == 0) {
      sdl.SDL_RenderClear(renderer_.get());
      sdl.SDL_RenderCopy(renderer_.get(), texture_.get(), nullptr, nullptr);
      sdl.SDL_RenderPresent(renderer_.get());
    }
  } else {
    runtime::Log(shared.Sender.load(), runtime::llVerbose,
                 "the picture renderer did not start ahead: " + error);
  }
  Release();
}

// Textures are freed before the renderer that owns them, and the renderer before its window.
void TVideoOutput::Release() {
  texture_.reset();
  renderer_.reset();
  window_.reset();
  child_.Destroy();
  scaler_.reset();
}

}  // namespace player
