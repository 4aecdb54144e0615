// The queue over real engines: two lanes convert two small clips at the same time, each job's events reach
// the queue on the main thread, and a stop ends paused jobs as stopped.
#include "queue/vidrel_job_engine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine_test_support.h"
#include "profiles/job_runner.h"
#include "profiles/source_facts.h"
#include "queue/conversion_queue.h"
#include "runtime/dispatch_queue.h"
#include "runtime/program_folder.h"
#include "support/media_fixtures.h"

namespace {

constexpr auto kRunBound = std::chrono::seconds(100);

// Remembers each job's end and whether every event came on the thread that runs the test.
class OutcomeListener final : public queue::QueueListener {
 public:
  void JobStarted(std::size_t, const std::string&) override {
    Note();
    ++started;
  }
  void JobProgress(std::size_t job, const engine::TProgressInfo&) override {
    Note();
    progress_seen.push_back(job);
  }
  void JobFinished(std::size_t job, queue::JobState state, const std::string& reason) override {
    Note();
    finished.push_back(std::to_string(job) + " " + queue::JobStateName(state) + (reason.empty() ? "" : ": ") +
                       reason);
  }
  void AllDone(const queue::QueueCounts& counts, bool stopped_by_user) override {
    Note();
    ++all_done;
    totals = counts;
    stopped = stopped_by_user;
  }

  int started = 0;
  std::vector<std::size_t> progress_seen;
  std::vector<std::string> finished;
  // Every event so far.
  std::size_t Events() const { return started + progress_seen.size() + finished.size() + all_done; }
  int all_done = 0;
  queue::QueueCounts totals;
  bool stopped = false;
  bool elsewhere = false;  // an event came on another thread

 private:
  void Note() { elsewhere = elsewhere || std::this_thread::get_id() != main_; }
  const std::thread::id main_ = std::this_thread::get_id();
};

class RealLanes : public ::testing::Test {
 protected:
  // Two lanes, each with its own engine bound to the media libraries, and each engine's event queue served
  // by the test's thread as the host's main loop serves it.
  std::unique_ptr<queue::ConversionQueue> MakeQueue() {
    std::vector<std::unique_ptr<queue::JobEngine>> engines;
    for (int lane = 0; lane < 2; ++lane) {
      auto engine = std::make_unique<queue::VidrelJobEngine>();
      runtime::DispatchQueue& events = engine->Vidrel().EventQueue();
      events.BindOwner();
      events.SetWakeup([this] { lane_called_.Interrupt(); });
      lane_servers_.push_back(events.Server());
      EXPECT_TRUE(engine->Vidrel().LoadMediaLibraries(runtime::ProgramFolder()));
      probe_ = &engine->Vidrel().Probe();
      engines.push_back(std::move(engine));
    }
    return std::make_unique<queue::ConversionQueue>(std::move(engines), listener_);
  }

  // A job as the file list gives it: the source's picture size read with an engine's probe.
  profiles::JobSource SourceOf(const std::filesystem::path& path) {
    const profiles::SourceFacts facts = profiles::ReadSourceFacts(*probe_, path.string());
    EXPECT_TRUE(facts.Opened) << path;
    return profiles::JobSourceOf(path.string(), facts);
  }

  // Serves the lanes' event queues (those that still exist); returns how many calls ran.
  std::size_t ServeLanes() {
    std::size_t served = 0;
    for (const auto& serve : lane_servers_)
      served += serve();
    return served;
  }

  // Serves the lanes until the condition holds (false after the timeout); each call queued on a lane wakes
  // the wait.
  bool ServeLanesUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    return engine_test::WaitServing(
        lane_called_,
        [&] {
          ServeLanes();
          return condition();
        },
        timeout);
  }

  // Ticks the queue and serves the main thread until the run is over.
  bool RunToTheEnd(queue::ConversionQueue& queue) {
    return ServeLanesUntil(
        [&] {
          queue.Step();
          return listener_.all_done > 0;
        },
        kRunBound);
  }

  OutcomeListener listener_;
  probe::TAVProbe* probe_ = nullptr;
  runtime::DispatchQueue lane_called_;  // interrupted by every call queued on a lane
  std::vector<std::function<std::size_t()>> lane_servers_;
};

TEST_F(RealLanes, TwoLanesConvertTwoClipsAtOnceAndReadThemBack) {
  const std::filesystem::path first = media_test::Fixture(
      "queue_clip_a.mp4",
      "-f lavfi -i testsrc=size=160x120:rate=25:duration=1 -f lavfi -i sine=frequency=440:duration=1 "
      "-c:v mpeg4 -c:a aac -shortest");
  const std::filesystem::path second = media_test::Fixture(
      "queue_clip_b.mkv",
      "-f lavfi -i testsrc=size=176x144:rate=25:duration=1 -f lavfi -i sine=frequency=220:duration=1 "
      "-c:v mpeg4 -c:a mp2 -shortest");
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  const std::filesystem::path folder = engine_test::TestFolder();
  const std::unique_ptr<queue::ConversionQueue> queue = MakeQueue();
  queue->Add(SourceOf(first));
  queue->Add(SourceOf(second));

  ASSERT_TRUE(queue->Start(profiles_test::FirstRunChoices("MP4 - MPEG4 Video (*.mp4)", folder.string())));
  EXPECT_EQ(queue->Step(), 2U) << "both lanes take a job on the first tick";
  EXPECT_EQ(queue->BusyLanes(), 2U);
  ASSERT_TRUE(RunToTheEnd(*queue));

  EXPECT_EQ(listener_.all_done, 1);
  EXPECT_FALSE(listener_.stopped);
  queue::QueueCounts expected;
  expected.Done = 2;
  EXPECT_EQ(listener_.totals, expected);
  EXPECT_EQ(listener_.finished.size(), 2U);
  EXPECT_FALSE(listener_.elsewhere) << "every event comes on the main thread";
  for (std::size_t job = 0; job < 2; ++job) {
    const queue::QueueJob& converted = queue->Job(job);
    SCOPED_TRACE(converted.Source.Path);
    EXPECT_EQ(converted.State, queue::JobState::kDone) << converted.Reason;
    EXPECT_EQ(converted.Lane, job);
    EXPECT_EQ(std::filesystem::path(converted.OutputPath).parent_path(), folder);
    EXPECT_TRUE(media_test::DecodesCleanly(converted.OutputPath));
    // The last report of a job comes before its end, with what it wrote.
    ASSERT_TRUE(converted.LastProgress.has_value());
    EXPECT_GT(converted.LastProgress->CurrentSize, 0);
  }
  EXPECT_NE(queue->Job(0).OutputPath, queue->Job(1).OutputPath);
  EXPECT_EQ(queue->Step(), 0U);
  EXPECT_EQ(listener_.all_done, 1);
}

TEST_F(RealLanes, AStopEndsPausedJobsAsStoppedAndStartsNoOther) {
  const std::filesystem::path clip = media_test::Fixture(
      "queue_long_clip.mp4",
      "-f lavfi -i testsrc=size=320x240:rate=25:duration=20 -f lavfi -i sine=frequency=440:duration=20 "
      "-c:v mpeg4 -c:a aac -shortest");
  ASSERT_FALSE(clip.empty());
  const std::filesystem::path folder = engine_test::TestFolder();
  const std::unique_ptr<queue::ConversionQueue> queue = MakeQueue();
  for (int copy = 0; copy < 3; ++copy)
    queue->Add(SourceOf(clip));

  ASSERT_TRUE(queue->Start(profiles_test::FirstRunChoices("MP4 - MPEG4 Video (*.mp4)", folder.string())));
  EXPECT_EQ(queue->Step(), 2U);
  // Paused at once, twenty seconds of pictures cannot have been converted: the stop finds both running.
  queue->Pause();
  queue->Stop();
  EXPECT_EQ(queue->Job(2).State, queue::JobState::kSkipped);
  ASSERT_TRUE(RunToTheEnd(*queue));

  EXPECT_TRUE(listener_.stopped);
  queue::QueueCounts expected;
  expected.Stopped = 2;
  expected.Skipped = 1;
  EXPECT_EQ(listener_.totals, expected);
  EXPECT_FALSE(listener_.elsewhere);
  EXPECT_EQ(queue->Job(0).State, queue::JobState::kStopped);
  EXPECT_EQ(queue->Job(1).State, queue::JobState::kStopped);
  EXPECT_FALSE(queue->Job(2).Started);
}

TEST_F(RealLanes, AQueueGoingDuringARunStopsItsJobsAndTellsNothingMore) {
  // Large enough that an idle machine is still converting both when the queue goes (320x240 took 0.6 s).
  const std::filesystem::path clip = media_test::Fixture(
      "queue_long_vga_clip.mp4",
      "-f lavfi -i testsrc=size=640x480:rate=25:duration=20 -f lavfi -i sine=frequency=440:duration=20 "
      "-c:v mpeg4 -c:a aac -shortest");
  ASSERT_FALSE(clip.empty());
  const std::filesystem::path folder = engine_test::TestFolder();
  std::unique_ptr<queue::ConversionQueue> queue = MakeQueue();
  queue->Add(SourceOf(clip));
  queue->Add(SourceOf(clip));
  ASSERT_TRUE(queue->Start(profiles_test::FirstRunChoices("MP4 - MPEG4 Video (*.mp4)", folder.string())));
  EXPECT_EQ(queue->Step(), 2U);
  // Let the jobs get going, so that their reports are on their way to the main thread as the queue goes.
  EXPECT_TRUE(ServeLanesUntil([&] { return listener_.progress_seen.size() >= 2; }, kRunBound));
  ASSERT_TRUE(listener_.finished.empty())
      << "a job ended before the queue went: " << listener_.finished.front();

  const auto start = std::chrono::steady_clock::now();
  queue.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, kRunBound);
  const std::size_t told = listener_.Events();
  for (int slice = 0; slice < 20; ++slice) {
    ServeLanes();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(listener_.Events(), told);
  EXPECT_EQ(listener_.all_done, 0);
  EXPECT_TRUE(listener_.finished.empty());
}

}  // namespace
