/*
 * Tests the preview window that shows converted frames, driving TPreviewer from worker threads
 * while the test's main thread serves the dispatch queue the previewer posts its window work to.
 * The fixture binds that queue to the main thread, loads the libraries and records log lines of
 * warning severity or worse from any thread. The tests check several cases: a missing display and
 * a stopped main thread each refuse every frame with a single warning, while SDL's dummy driver
 * shows the frame's pixels and its time as the caption in one window until Close. A close event on
 * the window ends the preview without consuming other windows' events.
 */
#include "engine/previewer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine_test_support.h"
#include "runtime/dispatch_queue.h"
#include "runtime/library_loader.h"
#include "runtime/logger.h"

namespace {

// Each pixel's first three bytes get blue, green and red in that order; any further byte of the
// pixel is left as the Bitmap constructor set it.
runtime::Bitmap SolidBitmap(int width, int height, std::uint8_t blue, std::uint8_t green, std::uint8_t red) {
  runtime::Bitmap bitmap(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* pixel = bitmap.ScanLine(y) + x * runtime::Bitmap::kBytesPerPixel;
      pixel[0] = blue;
      pixel[1] = green;
      pixel[2] = red;
    }
  }
  return bitmap;
}

// Fields run red, green, blue, the reverse of SolidBitmap's arguments, so SolidBitmap(w, h, 0, 0,
// 255) is expected back as Rgb{255, 0, 0}.
struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The colour shown at (x, y) of the window; on the main thread.
Rgb WindowPixel(std::uint32_t window_id, int x, int y) {
  const auto& sdl = runtime::sdl();
  SDL_Window* window = sdl.SDL_GetWindowFromID(window_id);
  SDL_Surface* surface = window != nullptr ? sdl.SDL_GetWindowSurface(window) : nullptr;
  // A missing window or surface, or one that is not 4 bytes per pixel, yields a default Rgb, so
  // the comparison fails instead of reading bad memory.
  if (surface == nullptr || surface->format->BytesPerPixel != 4) return {};
  std::uint32_t value = 0;
  // Rows are pitch bytes apart, which can exceed width * 4; memcpy also avoids an unaligned 32-bit
  // read.
  std::memcpy(&value, static_cast<const std::uint8_t*>(surface->pixels) + y * surface->pitch + x * 4,
              sizeof value);
  Rgb rgb;
  sdl.SDL_GetRGB(value, surface->format, &rgb.red, &rgb.green, &rgb.blue);
  return rgb;
}

std::string WindowTitle(std::uint32_t window_id) {
  SDL_Window* window = runtime::sdl().SDL_GetWindowFromID(window_id);
  // Gives a readable string for a missing window so the title comparison fails with a message
  // instead of building a string from null.
  return window != nullptr ? runtime::sdl().SDL_GetWindowTitle(window) : "(no window)";
}

// Puts a synthetic window event on SDL's queue, as if the window system had sent it.
void PushWindowEvent(std::uint32_t window_id, SDL_WindowEventID event_id) {
  SDL_Event event{};
  event.type = SDL_WINDOWEVENT;
  event.window.windowID = window_id;
  event.window.event = static_cast<std::uint8_t>(event_id);
  runtime::sdl().SDL_PushEvent(&event);
}

// The test's thread is the main thread, the owner of the queue the previewers are given; the previewer is
// driven from a worker, one step at a time, while the main thread serves the calls the previewer queues. Log
// warnings are collected.
class PreviewerTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(runtime::FFmpegLoader().LoadLibraries(runtime::EngineLibraries))
        << runtime::FFmpegLoader().LastError();
    // Makes this thread the queue's owner, the one that must serve it for queued calls to run.
    main_queue_.BindOwner();
    // Log handlers run on the logging thread itself, so a worker's warning is recorded even while
    // the main thread is busy waiting.
    runtime::Logger().SetTriggerEventInMainThread(false);
    runtime::Logger().SetOnLog(
        [this](const runtime::LogSource*, std::uint32_t, runtime::TLogLevel level, const std::string& line) {
          // Only levels at or below llWarning in value are kept.
          if (level > runtime::llWarning) return;
          const std::lock_guard lock(mutex_);
          warnings_.push_back(line);
        });
  }
  void TearDown() override {
    runtime::Logger().SetOnLog(nullptr);
    runtime::Logger().SetTriggerEventInMainThread(true);
  }

  // Runs the step on a worker thread, serving the main thread's queue until it is done.
  template <class Step>
  void OnWorker(Step&& step) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
      step();
      done = true;
    });
    // WaitServing runs queued calls on this thread until the worker reports done, returning false
    // if it gives up first.
    const bool finished = engine_test::WaitServing(main_queue_, [&] { return done.load(); });
    if (!finished) main_queue_.Shutdown();  // release the worker rather than hang
    worker.join();
    // Asserting only after join matters: an ASSERT returns from the function, and destroying a
    // still joinable std::thread terminates the process.
    ASSERT_TRUE(finished) << "the worker did not finish";
  }

  std::vector<std::string> Warnings() const {
    const std::lock_guard lock(mutex_);
    return warnings_;
  }

  runtime::DispatchQueue main_queue_;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> warnings_;
};

// With no display variables and the x11 driver forced, window creation fails; both frames are
// refused but the failure is reported only once.
TEST_F(PreviewerTest, WithoutADisplayTheWindowIsRefusedWithOneWarning) {
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  ::setenv("SDL_VIDEODRIVER", "x11", 1);
  const runtime::Bitmap bitmap = SolidBitmap(32, 24, 0, 0, 255);
  std::vector<bool> shown;

  OnWorker([&] {
    engine::TPreviewer previewer(nullptr, &main_queue_);
    shown.push_back(previewer.ShowFrame(bitmap, 1, 0));
    shown.push_back(previewer.ShowFrame(bitmap, 2, 100000));
  });

  EXPECT_EQ(shown, (std::vector<bool>{false, false}));
  const std::vector<std::string> warnings = Warnings();
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings.front().find("The preview window cannot be shown: "), std::string::npos)
      << warnings.front();
}

TEST_F(PreviewerTest, AfterTheMainThreadStoppedServingShowFrameGivesUpAtOnce) {
  // The queue is shut down before any call, so nothing serves it; a plain thread is used and
  // ShowFrame must return at once.
  main_queue_.Shutdown();
  const runtime::Bitmap bitmap = SolidBitmap(32, 24, 0, 0, 255);
  std::vector<bool> shown;

  std::thread worker([&] {
    engine::TPreviewer previewer(nullptr, &main_queue_);
    shown.push_back(previewer.ShowFrame(bitmap, 1, 0));
    shown.push_back(previewer.ShowFrame(bitmap, 2, 0));
  });
  worker.join();

  EXPECT_EQ(shown, (std::vector<bool>{false, false}));
  EXPECT_EQ(Warnings(),
            std::vector<std::string>{"The preview window cannot be shown: the main thread has stopped"});
}

class DummyVideoPreviewerTest : public PreviewerTest {
 protected:
  void SetUp() override {
    // SDL's window-less video driver: windows, their titles and surfaces exist in memory only.
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    PreviewerTest::SetUp();
  }
};

TEST_F(DummyVideoPreviewerTest, FramesArePaintedWithTheirTimeAsTheCaption) {
  engine::TPreviewer previewer(nullptr, &main_queue_);
  std::vector<bool> shown;

  // The time 3723456789 shows as 01:02:03.456: 3723 s is 1 h 2 min 3 s, and the remaining .456789
  // s is cut to milliseconds.
  OnWorker([&] { shown.push_back(previewer.ShowFrame(SolidBitmap(64, 48, 0, 0, 255), 1, 3723456789)); });
  const std::uint32_t window_id = previewer.WindowId();
  ASSERT_NE(window_id, 0u);
  EXPECT_EQ(WindowTitle(window_id), "01:02:03.456");
  // The bottom-right pixel proves the whole 64x48 frame was painted.
  EXPECT_EQ(WindowPixel(window_id, 63, 47), (Rgb{255, 0, 0}));

  // A frame without a timestamp gets the caption "N/A".
  OnWorker([&] { shown.push_back(previewer.ShowFrame(SolidBitmap(64, 48, 255, 0, 0), 2, AV_NOPTS_VALUE)); });
  EXPECT_EQ(previewer.WindowId(), window_id) << "one window for all frames";
  EXPECT_EQ(WindowTitle(window_id), "N/A");
  EXPECT_EQ(WindowPixel(window_id, 0, 0), (Rgb{0, 0, 255}));

  EXPECT_EQ(shown, (std::vector<bool>{true, true}));
  EXPECT_TRUE(Warnings().empty());

  OnWorker([&] { previewer.Close(); });
  EXPECT_EQ(previewer.WindowId(), 0u);
  EXPECT_EQ(runtime::sdl().SDL_GetWindowFromID(window_id), nullptr);
  // After Close the window id is 0, so the next frame is refused.
  OnWorker([&] { shown.push_back(previewer.ShowFrame(SolidBitmap(64, 48, 0, 255, 0), 3, 0)); });
  EXPECT_FALSE(shown.back()) << "a closed previewer shows nothing more";
}

TEST_F(DummyVideoPreviewerTest, ClosingTheWindowEndsThePreviewAndLeavesOtherWindowsEvents) {
  // Another SDL user of the process (the player) keeps the video subsystem up, so its events stay queued.
  ASSERT_TRUE(runtime::FFmpegLoader().LoadLibraries({runtime::lkSDL}));
  ASSERT_EQ(runtime::sdl().SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << runtime::sdl().SDL_GetError();
  const runtime::Bitmap bitmap = SolidBitmap(40, 30, 10, 20, 30);
  engine::TPreviewer previewer(nullptr, &main_queue_);
  std::vector<bool> shown;
  OnWorker([&] { shown.push_back(previewer.ShowFrame(bitmap, 1, 0)); });
  const std::uint32_t window_id = previewer.WindowId();
  ASSERT_NE(window_id, 0u);
  // An id offset by 1000 from the previewer's window, standing for another window's events.
  const std::uint32_t other_window_id = window_id + 1000;

  // The other window's close is queued first; frame 2 still shows, so the previewer must skip
  // events that are not its own.
  PushWindowEvent(other_window_id, SDL_WINDOWEVENT_CLOSE);
  PushWindowEvent(window_id, SDL_WINDOWEVENT_EXPOSED);
  OnWorker([&] { shown.push_back(previewer.ShowFrame(bitmap, 2, 0)); });
  PushWindowEvent(window_id, SDL_WINDOWEVENT_CLOSE);
  OnWorker([&] { shown.push_back(previewer.ShowFrame(bitmap, 3, 0)); });

  EXPECT_EQ(shown, (std::vector<bool>{true, true, false}));
  EXPECT_TRUE(previewer.Closed());
  EXPECT_EQ(previewer.WindowId(), 0u) << "the closed window is gone at once";
  SDL_Event left[8];
  // Peeks without removing: only the other window's close should remain, the previewer having
  // taken its own two events.
  const int count = runtime::sdl().SDL_PeepEvents(left, 8, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(left[0].window.windowID, other_window_id);
  // Balances the SDL_InitSubSystem call above.
  runtime::sdl().SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
