// The conversion queue over scripted engines: which job each lane takes and when, how the two terminations
// of a job pair up in either order, what a job's outcome is, and how a stop, a pause and the end of a run go.
#include "queue/conversion_queue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "profiles/parameter_lists.h"
#include "queue/recording_listener.h"
#include "queue/scripted_engine.h"
#include "support/test_files.h"

namespace {

using queue::JobState;
using queue_test::ScriptedEngine;
using queue_test::TaskEnding;
using Events = std::vector<std::string>;

// A queue over scripted engines, one lane each, with one checked job per name ("/in/<name>.avi", converted
// into "/out/<name>.mp4"). On its way out it checks that no engine was asked to start a job before both
// terminations of its last one were in, and that no run told AllDone twice.
class Harness {
 public:
  // Each name is added as a checked job with a 320x240 picture size. MakeEngines runs while queue_
  // is being built and fills engines_. This works only because engines_ and events_ are declared
  // before queue_ and so are built first.
  Harness(std::size_t lanes, const std::vector<std::string>& names) : queue_(MakeEngines(lanes), events_) {
    for (const std::string& name : names)
      queue_.Add(profiles::JobSource{Source(name), true, profiles::PictureSize{320, 240}});
  }
  // On destruction, each lane must never have been started while both terminations of its last job
  // were not yet in. There can also be no more run ends than calls to Start.
  ~Harness() {
    for (std::size_t lane = 0; lane < engines_.size(); ++lane) {
      EXPECT_EQ(engines_[lane]->StartsWhileBusy(), 0) << "lane " << lane << " started a job too early";
    }
    EXPECT_LE(events_.AllDoneCount(), runs_);
  }
  // Not copyable, since engines_ holds raw pointers into engines owned by queue_.
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  static std::string Source(const std::string& name) { return "/in/" + name + ".avi"; }
  static std::string Output(const std::string& name) { return "/out/" + name + ".mp4"; }

  // The default choices set only the output folder, which is why every output is
  // "/out/<name>.mp4".
  bool Start() {
    profiles::WindowChoices choices;
    choices.OutputFolder = "/out";
    return Start(choices);
  }
  bool Start(const profiles::WindowChoices& choices) {
    // Every call is counted, even one the queue refuses, so the destructor's bound allows one run
    // end per call.
    ++runs_;
    return queue_.Start(choices);
  }
  queue::ConversionQueue& Queue() { return queue_; }
  ScriptedEngine& Engine(std::size_t lane) { return *engines_.at(lane); }
  // Hands over the events recorded since the last call and leaves none behind. Tests call it just
  // to discard the events so far.
  Events Take() { return events_.Take(); }
  int AllDoneCount() const { return events_.AllDoneCount(); }

 private:
  // Keeps a raw pointer to each engine for the tests before moving ownership into the list handed
  // to the queue.
  std::vector<std::unique_ptr<queue::JobEngine>> MakeEngines(std::size_t lanes) {
    std::vector<std::unique_ptr<queue::JobEngine>> engines;
    for (std::size_t lane = 0; lane < lanes; ++lane) {
      auto engine = std::make_unique<ScriptedEngine>();
      engines_.push_back(engine.get());
      engines.push_back(std::move(engine));
    }
    return engines;
  }

  std::vector<ScriptedEngine*> engines_;  // owned by queue_
  queue_test::RecordingListener events_;
  queue::ConversionQueue queue_;
  int runs_ = 0;
};

// The source paths in the order an engine's Starts() is expected to have recorded them.
std::vector<std::string> Sources(std::initializer_list<const char*> names) {
  std::vector<std::string> sources;
  for (const char* name : names)
    sources.push_back(Harness::Source(name));
  return sources;
}

// A job on an engine ends with two terminations: the task's own (EndTask) and the all-done one
// (EndAll). AllDoneFirst picks which arrives first.
struct TerminationCase {
  const char* Name;
  bool AllDoneFirst;
  TaskEnding Ending;
  const char* Message;
  const char* Finished;  // the event of the first job's end
  const char* AllDone;   // the event of the run's end, after the second job is done
};

TEST(ConversionQueueTerminations, PairInEitherOrderBeforeTheLaneTakesTheNextJob) {
  const TerminationCase cases[] = {
      {"finished, the task's termination first", false, TaskEnding::kFinished, "", "finished 0 Done",
       "all done done=2 failed=0 stopped=0 skipped=0 waiting=0 converting=0"},
      {"finished, the all-done termination first", true, TaskEnding::kFinished, "", "finished 0 Done",
       "all done done=2 failed=0 stopped=0 skipped=0 waiting=0 converting=0"},
      {"an error, the task's termination first", false, TaskEnding::kError, "Video encoding failed",
       "finished 0 Failed: Video encoding failed",
       "all done done=1 failed=1 stopped=0 skipped=0 waiting=0 converting=0"},
      {"an error, the all-done termination first", true, TaskEnding::kError, "Video encoding failed",
       "finished 0 Failed: Video encoding failed",
       "all done done=1 failed=1 stopped=0 skipped=0 waiting=0 converting=0"},
      {"an error without a text", true, TaskEnding::kError, "", "finished 0 Failed: the conversion failed",
       "all done done=1 failed=1 stopped=0 skipped=0 waiting=0 converting=0"},
      {"ended unfinished, the task's termination first", false, TaskEnding::kStopped, "",
       "finished 0 Stopped", "all done done=1 failed=0 stopped=1 skipped=0 waiting=0 converting=0"},
      {"ended unfinished, the all-done termination first", true, TaskEnding::kStopped, "",
       "finished 0 Stopped", "all done done=1 failed=0 stopped=1 skipped=0 waiting=0 converting=0"},
  };
  for (const TerminationCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Harness h(1, {"a", "b"});
    ASSERT_TRUE(h.Start());
    // Step returns how many starts it tried on this tick. Here one lane tries the first job.
    EXPECT_EQ(h.Queue().Step(), 1U);
    EXPECT_EQ(h.Take(), (Events{"starting 0", "started 0 /out/a.mp4"}));
    EXPECT_EQ(h.Queue().Job(0).State, JobState::kConverting);

    if (c.AllDoneFirst) {
      h.Engine(0).EndAll();
    } else {
      h.Engine(0).EndTask(c.Ending, c.Message);
    }
    // One of the two frees nothing: the job still converts and the lane takes no job.
    EXPECT_EQ(h.Queue().Step(), 0U);
    EXPECT_EQ(h.Take(), Events{});
    EXPECT_EQ(h.Queue().Job(0).State, JobState::kConverting);
    EXPECT_EQ(h.Queue().BusyLanes(), 1U);

    if (c.AllDoneFirst) {
      h.Engine(0).EndTask(c.Ending, c.Message);
    } else {
      h.Engine(0).EndAll();
    }
    // Only the second termination ends the job, frees the lane and gives the one finished event.
    EXPECT_EQ(h.Take(), Events{c.Finished});
    EXPECT_EQ(h.Queue().BusyLanes(), 0U);
    // Only a finished job's output is read back.
    const bool finished = c.Ending == TaskEnding::kFinished;
    EXPECT_EQ(h.Engine(0).Checks(), finished ? Events{Harness::Output("a")} : Events{});

    // The next job runs whatever the last one's outcome.
    EXPECT_EQ(h.Queue().Step(), 1U);
    EXPECT_EQ(h.Take(), (Events{"starting 1", "started 1 /out/b.mp4"}));
    // End delivers both terminations at once.
    h.Engine(0).End(TaskEnding::kFinished);
    EXPECT_EQ(h.Take(), Events{"finished 1 Done"});
    EXPECT_TRUE(h.Queue().Running());
    // With nothing left and no lane busy, the end of the run is reported by the next Step, not by
    // the last job's terminations.
    EXPECT_EQ(h.Queue().Step(), 0U);
    EXPECT_EQ(h.Take(), Events{c.AllDone});
    EXPECT_FALSE(h.Queue().Running());
    EXPECT_EQ(h.Engine(0).Starts(), Sources({"a", "b"}));
  }
}

struct StartFailureCase {
  const char* Name;
  bool Throws;
  const char* Text;    // the engine's reason, or the exception's text
  const char* Reason;  // the job's
};

TEST(ConversionQueueStart, AJobThatCannotStartFailsAndTheNextOneRunsOnTheNextTick) {
  const StartFailureCase cases[] = {
      {"refused with the engine's reason", false, "could not open the input", "could not open the input"},
      {"refused without a reason", false, "", "the job could not start"},
      {"an exception from the start", true, "Cannot ClearTasks while working.",
       "Cannot ClearTasks while working."},
  };
  for (const StartFailureCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Harness h(1, {"a", "b", "c"});
    // Jobs a and c fail to start, in the way the case chooses; b starts normally.
    for (const char* name : {"a", "c"}) {
      if (c.Throws) {
        h.Engine(0).ThrowOnStart(Harness::Source(name), c.Text);
      } else {
        h.Engine(0).RefuseToStart(Harness::Source(name), c.Text);
      }
    }
    ASSERT_TRUE(h.Start());
    // One try per lane and tick, whether it starts or not.
    EXPECT_EQ(h.Queue().Step(), 1U);
    // A failed start gives "starting" then "finished … Failed" on the same tick, with no "started"
    // event. A refusal without text gets the queue's own reason.
    EXPECT_EQ(h.Take(), (Events{"starting 0", "finished 0 Failed: " + std::string(c.Reason)}));
    const queue::QueueJob& first = h.Queue().Job(0);
    EXPECT_EQ(first.State, JobState::kFailed);
    EXPECT_FALSE(first.Started);
    EXPECT_EQ(first.Reason, c.Reason);
    // A refusal knows the output it had chosen; an exception knows nothing.
    EXPECT_EQ(first.OutputPath, c.Throws ? "" : Harness::Output("a"));
    EXPECT_EQ(h.Engine(0).Starts(), Sources({"a"}));
    // The lane is free again at once, yet this tick tried only one start (Step returned 1), so b
    // waits for the next tick.
    EXPECT_EQ(h.Queue().BusyLanes(), 0U);

    EXPECT_EQ(h.Queue().Step(), 1U);
    EXPECT_EQ(h.Take(), (Events{"starting 1", "started 1 /out/b.mp4"}));
    h.Engine(0).End(TaskEnding::kFinished);
    EXPECT_EQ(h.Take(), Events{"finished 1 Done"});

    // The last job fails to start too: the run ends on the tick after, not on the same one.
    EXPECT_EQ(h.Queue().Step(), 1U);
    EXPECT_EQ(h.Take(), (Events{"starting 2", "finished 2 Failed: " + std::string(c.Reason)}));
    EXPECT_TRUE(h.Queue().Running());
    EXPECT_EQ(h.Queue().Step(), 0U);
    // Worked count: a and c failed to start and b was done, so done=1 and failed=2.
    EXPECT_EQ(h.Take(), Events{"all done done=1 failed=2 stopped=0 skipped=0 waiting=0 converting=0"});
    EXPECT_FALSE(h.Queue().Running());
  }
}

TEST(ConversionQueueStop, BetweenTwoJobsEndsTheRunAtOnceAndStartsNothingMore) {
  Harness h(1, {"a", "b", "c"});
  ASSERT_TRUE(h.Start());
  EXPECT_EQ(h.Queue().Step(), 1U);
  h.Engine(0).End(TaskEnding::kFinished);
  EXPECT_EQ(h.Take(), (Events{"starting 0", "started 0 /out/a.mp4", "finished 0 Done"}));

  // With no lane busy, Stop ends the run at once. The two waiting jobs become skipped, and the
  // engine is never asked to stop.
  h.Queue().Stop();
  EXPECT_EQ(h.Take(), Events{"stopped done=1 failed=0 stopped=0 skipped=2 waiting=0 converting=0"});
  EXPECT_EQ(h.Engine(0).StopCalls(), 0) << "nothing ran to be stopped";
  EXPECT_FALSE(h.Queue().Running());
  // StopRequested stays true after the run is over, and a later Step or Stop reports nothing.
  EXPECT_TRUE(h.Queue().StopRequested());
  EXPECT_EQ(h.Queue().Job(1).State, JobState::kSkipped);
  EXPECT_EQ(h.Queue().Job(2).State, JobState::kSkipped);

  EXPECT_EQ(h.Queue().Step(), 0U);
  h.Queue().Stop();
  EXPECT_EQ(h.Take(), Events{});
  EXPECT_EQ(h.Engine(0).Starts(), Sources({"a"}));
  // The stopped end counts as this run's one end.
  EXPECT_EQ(h.AllDoneCount(), 1);
}

struct StoppedJobCase {
  const char* Name;
  TaskEnding Ending;
  bool AllDoneFirst;
  const char* Finished;
  const char* AllDone;
};

TEST(ConversionQueueStop, DuringAJobStopsItOnceAndTheRunEndsWithItsTerminations) {
  const StoppedJobCase cases[] = {
      {"it ends unfinished", TaskEnding::kStopped, false, "finished 0 Stopped",
       "stopped done=0 failed=0 stopped=1 skipped=1 waiting=0 converting=0"},
      {"it ends unfinished, the all-done termination first", TaskEnding::kStopped, true, "finished 0 Stopped",
       "stopped done=0 failed=0 stopped=1 skipped=1 waiting=0 converting=0"},
      {"it had finished before the stop reached it", TaskEnding::kFinished, false, "finished 0 Done",
       "stopped done=1 failed=0 stopped=0 skipped=1 waiting=0 converting=0"},
      {"it ends with an error", TaskEnding::kError, false, "finished 0 Failed: Broken pipe",
       "stopped done=0 failed=1 stopped=0 skipped=1 waiting=0 converting=0"},
  };
  for (const StoppedJobCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Harness h(1, {"a", "b"});
    ASSERT_TRUE(h.Start());
    EXPECT_EQ(h.Queue().Step(), 1U);
    h.Take();

    // A second Stop while the first is pending must not ask the engine again.
    h.Queue().Stop();
    h.Queue().Stop();
    EXPECT_EQ(h.Engine(0).StopCalls(), 1);
    // The waiting job is skipped at once; the run lasts until the stopped job's terminations are in.
    EXPECT_EQ(h.Queue().Job(1).State, JobState::kSkipped);
    EXPECT_EQ(h.Queue().Job(0).State, JobState::kConverting);
    EXPECT_TRUE(h.Queue().Running());
    EXPECT_EQ(h.Queue().Step(), 0U);
    EXPECT_EQ(h.Take(), Events{});

    // Only the error ending carries a message, and it appears in the job's Failed reason.
    const std::string message = c.Ending == TaskEnding::kError ? "Broken pipe" : "";
    if (c.AllDoneFirst) {
      h.Engine(0).EndAll();
      EXPECT_EQ(h.Take(), Events{});
      h.Engine(0).EndTask(c.Ending, message);
    } else {
      h.Engine(0).End(c.Ending, message);
    }
    // Once a stop is under way, the run's "stopped" event follows the last termination at once,
    // with no Step needed. The job's own outcome is kept: finished stays Done and an error stays
    // Failed.
    EXPECT_EQ(h.Take(), (Events{c.Finished, c.AllDone}));
    EXPECT_FALSE(h.Queue().Running());
    EXPECT_EQ(h.Queue().Step(), 0U);
    EXPECT_EQ(h.Take(), Events{});
    EXPECT_EQ(h.Engine(0).Starts(), Sources({"a"}));
    EXPECT_EQ(h.Engine(0).StopCalls(), 1);
  }
}

TEST(ConversionQueueStop, StopsEachRunningLaneOnceAndNoLaneWhoseTaskHasEnded) {
  Harness h(3, {"a", "b", "c", "d"});
  ASSERT_TRUE(h.Start());
  EXPECT_EQ(h.Queue().Step(), 3U);
  h.Take();
  // Lane 1 has had only its task's termination, so its job still counts as converting, but Stop
  // must not be sent to an engine whose task is over.
  h.Engine(1).EndTask(TaskEnding::kFinished);  // b's task is over; its all-done termination is on its way

  h.Queue().Stop();
  EXPECT_EQ(h.Engine(0).StopCalls(), 1);
  EXPECT_EQ(h.Engine(1).StopCalls(), 0);
  EXPECT_EQ(h.Engine(2).StopCalls(), 1);
  EXPECT_EQ(h.Queue().Job(3).State, JobState::kSkipped);

  h.Engine(1).EndAll();
  // b's all-done termination completes it as Done even though a stop came in between.
  EXPECT_EQ(h.Take(), Events{"finished 1 Done"});
  h.Engine(2).End(TaskEnding::kStopped);
  EXPECT_EQ(h.Take(), Events{"finished 2 Stopped"});
  EXPECT_TRUE(h.Queue().Running());
  h.Engine(0).End(TaskEnding::kStopped);
  // Worked count: b done, a and c stopped, d skipped while waiting.
  EXPECT_EQ(h.Take(), (Events{"finished 0 Stopped",
                              "stopped done=1 failed=0 stopped=2 skipped=1 waiting=0 converting=0"}));
}

TEST(ConversionQueueLanes, ALaneThatFinishesWhileAnotherRunsTakesTheNextJob) {
  Harness h(2, {"a", "b", "c", "d"});
  ASSERT_TRUE(h.Start());
  EXPECT_EQ(h.Queue().Step(), 2U);
  EXPECT_EQ(h.Take(), (Events{"starting 0", "started 0 /out/a.mp4", "starting 1", "started 1 /out/b.mp4"}));

  h.Engine(1).End(TaskEnding::kFinished);
  // Lane 1 is free while lane 0 still converts, so this tick starts exactly one job, on lane 1.
  EXPECT_EQ(h.Queue().Step(), 1U);
  EXPECT_EQ(h.Take(), (Events{"finished 1 Done", "starting 2", "started 2 /out/c.mp4"}));
  h.Engine(1).End(TaskEnding::kFinished);
  EXPECT_EQ(h.Queue().Step(), 1U);
  EXPECT_EQ(h.Take(), (Events{"finished 2 Done", "starting 3", "started 3 /out/d.mp4"}));

  // Nothing is left to start, but the run lasts while a lane is busy.
  h.Engine(0).End(TaskEnding::kFinished);
  // Nothing is left to start, so Step starts nothing, but the run goes on while lane 1 is busy.
  EXPECT_EQ(h.Queue().Step(), 0U);
  EXPECT_TRUE(h.Queue().Running());
  h.Engine(1).End(TaskEnding::kFinished);
  EXPECT_EQ(h.Queue().Step(), 0U);
  EXPECT_EQ(h.Take(), (Events{"finished 0 Done", "finished 3 Done",
                              "all done done=4 failed=0 stopped=0 skipped=0 waiting=0 converting=0"}));

  EXPECT_EQ(h.Engine(0).Starts(), Sources({"a"}));
  EXPECT_EQ(h.Engine(1).Starts(), Sources({"b", "c", "d"}));
  // Expected lane of each job: a stayed on lane 0 throughout, and b, c and d all went to lane 1.
  const std::size_t lanes[] = {0, 1, 1, 1};
  for (std::size_t job = 0; job < 4; ++job)
    EXPECT_EQ(h.Queue().Job(job).Lane, lanes[job]) << job;
}

TEST(ConversionQueueLanes, MoreLanesThanJobsLeaveTheRestIdle) {
  Harness h(4, {"a", "b"});
  ASSERT_TRUE(h.Start());
  EXPECT_EQ(h.Queue().Step(), 2U);
  EXPECT_TRUE(h.Engine(2).Starts().empty());
  EXPECT_TRUE(h.Engine(3).Starts().empty());
  h.Engine(1).End(TaskEnding::kFinished);
  EXPECT_EQ(h.Queue().Step(), 0U);
  EXPECT_TRUE(h.Queue().Running());
  h.Engine(0).End(TaskEnding::kFinished);
  // The first of these Steps reports the run's end and the second reports nothing, so a run ends
  // once.
  EXPECT_EQ(h.Queue().Step(), 0U);
  EXPECT_EQ(h.Queue().Step(), 0U);
  EXPECT_EQ(h.Take(), (Events{"starting 0", "started 0 /out/a.mp4", "starting 1", "started 1 /out/b.mp4",
                              "finished 1 Done", "finished 0 Done",
                              "all done done=2 failed=0 stopped=0 skipped=0 waiting=0 converting=0"}));
  EXPECT_TRUE(h.Engine(2).Starts().empty());
  EXPECT_TRUE(h.Engine(3).Starts().empty());
}

TEST(ConversionQueueSelection, JobsGoInListOrderAndOneUncheckedWhenItsTurnCameIsSkipped) {
  // Five jobs, the second and the fourth checked.
  Harness h(1, {"a", "b", "c", "d", "e"});
  for (const std::size_t job : {0U, 2U, 4U})
    h.Queue().SetChecked(job, false);
  ASSERT_TRUE(h.Start());
  // On this tick a is skipped and b starts. A skipped job is not counted as a try.
  EXPECT_EQ(h.Queue().Step(), 1U);
  EXPECT_EQ(h.Queue().Job(0).State, JobState::kSkipped);
  h.Engine(0).End(TaskEnding::kFinished);
  EXPECT_EQ(h.Queue().Step(), 1U);
  EXPECT_EQ(h.Queue().Job(2).State, JobState::kSkipped);

  // While the fourth converts: the fifth is checked (its turn is still to come), the first too (its turn is
  // over), and a sixth is added.
  h.Queue().SetChecked(4, true);
  h.Queue().SetChecked(0, true);
  EXPECT_EQ(h.Queue().Add(profiles::JobSource{Harness::Source("f"), true, profiles::PictureSize{320, 240}}),
            5U);
  h.Engine(0).End(TaskEnding::kFinished);
  EXPECT_EQ(h.Queue().Step(), 1U);
  h.Engine(0).End(TaskEnding::kFinished);
  EXPECT_EQ(h.Queue().Step(), 1U);
  h.Engine(0).End(TaskEnding::kFinished);
  EXPECT_EQ(h.Queue().Step(), 0U);
  EXPECT_EQ(h.Engine(0).Starts(), Sources({"b", "d", "e", "f"}));
  EXPECT_EQ(h.Queue().Job(0).State, JobState::kSkipped);
  EXPECT_FALSE(h.Queue().Running());
  const Events events = h.Take();
  ASSERT_FALSE(events.empty());
  // Worked count: b, d, e and f done; a and c skipped.
  EXPECT_EQ(events.back(), "all done done=4 failed=0 stopped=0 skipped=2 waiting=0 converting=0");
}

TEST(ConversionQueueOutcome, AnOutputThatDoesNotReadBackAsAskedFails) {
  Harness h(2, {"a", "b"});
  // The read-back of a's output is made to fail, so a finished engine run still makes the job
  // Failed with that reason, keeping its output path.
  h.Engine(0).FailCheck(Harness::Output("a"), "the output has no video");
  ASSERT_TRUE(h.Start());
  EXPECT_EQ(h.Queue().Step(), 2U);
  h.Take();
  h.Engine(0).End(TaskEnding::kFinished);
  h.Engine(1).End(TaskEnding::kFinished);
  EXPECT_EQ(h.Queue().Step(), 0U);
  EXPECT_EQ(h.Take(), (Events{"finished 0 Failed: the output has no video", "finished 1 Done",
                              "all done done=1 failed=1 stopped=0 skipped=0 waiting=0 converting=0"}));
  EXPECT_EQ(h.Queue().Job(0).Reason, "the output has no video");
  EXPECT_EQ(h.Queue().Job(0).OutputPath, Harness::Output("a"));
  EXPECT_EQ(h.Engine(0).Checks(), Events{Harness::Output("a")});
  EXPECT_EQ(h.Engine(1).Checks(), Events{Harness::Output("b")});
}

TEST(ConversionQueueEvents, ProgressAndPreviewFramesReachTheJobOfTheirLane) {
  Harness h(2, {"a", "b"});
  ASSERT_TRUE(h.Start());
  // Progress from a lane with no job is dropped and gives no event.
  h.Engine(0).ReportProgress(100000, 1000000);  // no job runs there yet
  EXPECT_EQ(h.Queue().Step(), 2U);
  h.Take();

  h.Engine(1).ReportProgress(500000, 1000000);
  h.Engine(0).ReportProgress(250000, 1000000);
  h.Engine(1).ReportPreview(12);
  // Events name the job, not the lane, and the current length. Each job keeps its own
  // LastProgress.
  EXPECT_EQ(h.Take(), (Events{"progress 1 500000", "progress 0 250000", "preview 1 12 picture"}));
  ASSERT_TRUE(h.Queue().Job(1).LastProgress.has_value());
  EXPECT_EQ(h.Queue().Job(1).LastProgress->CurrentDuration, 500000);
  EXPECT_EQ(h.Queue().Job(0).LastProgress->CurrentDuration, 250000);

  h.Engine(1).End(TaskEnding::kFinished);
  // After the job ends, its lane's reports are dropped and the job's LastProgress stays at 500000.
  h.Engine(1).ReportProgress(900000, 1000000);  // its lane is free: nobody's progress
  h.Engine(1).ReportPreview(13);
  EXPECT_EQ(h.Take(), Events{"finished 1 Done"});
  EXPECT_EQ(h.Queue().Job(1).LastProgress->CurrentDuration, 500000);
}

TEST(ConversionQueuePause, PausesTheRunningJobsAndStartsNothingUntilResumed) {
  Harness h(2, {"a", "b", "c"});
  // Pause with no run does nothing.
  h.Queue().Pause();
  EXPECT_FALSE(h.Queue().Paused()) << "no run, nothing to pause";
  ASSERT_TRUE(h.Start());
  EXPECT_EQ(h.Queue().Step(), 2U);
  h.Queue().Pause();
  // A second Pause must not reach the engines again.
  h.Queue().Pause();
  EXPECT_TRUE(h.Queue().Paused());
  EXPECT_EQ(h.Engine(0).PauseCalls(), 1);
  EXPECT_EQ(h.Engine(1).PauseCalls(), 1);

  h.Engine(1).End(TaskEnding::kFinished);
  // While paused, a freed lane starts nothing.
  EXPECT_EQ(h.Queue().Step(), 0U);
  EXPECT_EQ(h.Engine(1).Starts(), Sources({"b"}));

  h.Queue().Resume();
  EXPECT_FALSE(h.Queue().Paused());
  EXPECT_EQ(h.Engine(0).ResumeCalls(), 1);
  // Resume goes only to lanes whose job still runs.
  EXPECT_EQ(h.Engine(1).ResumeCalls(), 0) << "its job had ended";
  EXPECT_EQ(h.Queue().Step(), 1U);
  EXPECT_EQ(h.Engine(1).Starts(), Sources({"b", "c"}));
  // c starts after Resume and is not paused, since the pause count stays 1.
  EXPECT_EQ(h.Engine(1).PauseCalls(), 1) << "a job started after the pause runs";
}

TEST(ConversionQueueRuns, ARunIsNotStartedTwiceAndTheNextOneStartsOver) {
  Harness h(1, {"a"});
  ASSERT_TRUE(h.Start());
  EXPECT_FALSE(h.Start()) << "a run is going on";
  // Clear refuses with std::logic_error while a run is going on.
  EXPECT_THROW(h.Queue().Clear(), std::logic_error);
  EXPECT_EQ(h.Queue().Step(), 1U);
  h.Engine(0).End(TaskEnding::kError, "Broken pipe");
  EXPECT_EQ(h.Queue().Step(), 0U);
  EXPECT_EQ(h.Take(), (Events{"starting 0", "started 0 /out/a.mp4", "finished 0 Failed: Broken pipe",
                              "all done done=0 failed=1 stopped=0 skipped=0 waiting=0 converting=0"}));

  // A new run resets each job's state, reason, output path, start flag and lane before starting
  // again.
  ASSERT_TRUE(h.Start());
  const queue::QueueJob& job = h.Queue().Job(0);
  EXPECT_EQ(job.State, JobState::kWaiting);
  EXPECT_EQ(job.Reason, "");
  EXPECT_EQ(job.OutputPath, "");
  EXPECT_FALSE(job.Started);
  EXPECT_FALSE(job.Lane.has_value());
  EXPECT_EQ(h.Queue().Step(), 1U);
  h.Engine(0).End(TaskEnding::kFinished);
  EXPECT_EQ(h.Queue().Step(), 0U);
  EXPECT_EQ(h.Take(), (Events{"starting 0", "started 0 /out/a.mp4", "finished 0 Done",
                              "all done done=1 failed=0 stopped=0 skipped=0 waiting=0 converting=0"}));
  EXPECT_EQ(h.AllDoneCount(), 2);

  // Between runs Clear removes every job.
  h.Queue().Clear();
  EXPECT_TRUE(h.Queue().Jobs().empty());
}

TEST(ConversionQueueRuns, NeedsAnEngineForEachLane) {
  queue_test::RecordingListener listener;
  // The queue needs at least one engine, and none may be null. Either breach throws
  // std::invalid_argument.
  EXPECT_THROW(queue::ConversionQueue({}, listener), std::invalid_argument);
  std::vector<std::unique_ptr<queue::JobEngine>> missing;
  missing.push_back(nullptr);
  EXPECT_THROW(queue::ConversionQueue(std::move(missing), listener), std::invalid_argument);
}

// A size target: two passes, the output measured after the second; above the target the second pass runs
// again at a rate lowered by the overshoot, at most twice; the statistics are gone however the job ends.
class SizeTargets : public ::testing::Test {
 protected:
  // Selects the 10 MB row and fails the fixture if the target list does not show "10 MB".
  void SetUp() override {
    folder_ = test_files::TestFolder().string();
    profiles::FillPreferenceLists(choices_);
    profiles::FillOutputFormatList(choices_);
    profiles::RestoreProfileChoices(
        choices_, choices_.ComboOutputFormat.IndexOf("Chat & Social - 10 MB (*.mp4)"), 2, 2);
    ASSERT_EQ(choices_.ComboTargetSize.SelectedText(), "10 MB");
    choices_.OutputFolder = folder_;
  }
  std::string Output() const {
    // The output path the scripted engine chooses for "/in/clip.avi" in the test folder.
    return queue_test::ScriptedEngine::OutputFor(folder_, Harness::Source("clip"));
  }
  // The engine's run ends with an output of bytes (none for a first pass) and statistics beside it.
  void EndRun(Harness& h, std::uintmax_t bytes) {
    // Stands in the engine's pass statistics so the test can check that the queue removes them.
    std::ofstream(profiles::PassFilesPrefix(Output()) + "-0.log") << "statistics";
    if (bytes > 0) {
      std::ofstream out(Output(), std::ios::binary);
      out << std::string(static_cast<std::size_t>(bytes), 'x');
    }
    h.Engine(0).End(queue_test::TaskEnding::kFinished);
  }
  // Any file in the folder whose name starts with the pass-file prefix counts as left over.
  bool PassFilesLeft() const {
    const std::string prefix = std::filesystem::path(profiles::PassFilesPrefix(Output())).filename().string();
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
      if (entry.path().filename().string().starts_with(prefix)) return true;
    }
    return false;
  }
  std::string folder_;
  profiles::WindowChoices choices_;
};

TEST_F(SizeTargets, TwoPassesThenARetryAtALowerRateFitTheTarget) {
  Harness h(1, {"clip"});
  ASSERT_TRUE(h.Start(choices_));
  h.Queue().Step();
  EndRun(h, 0);           // the first pass
  // Worked numbers: 10,600,000 bytes against the 10,000,000-byte target is 6 % too large. The
  // retry must run below 10/10.6 ≈ 0.943 of the rate.
  EndRun(h, 10'600'000);  // the second: 6 % too large
  // The oversized output is removed before the retry writes it again.
  ASSERT_FALSE(std::filesystem::exists(Output())) << "the too large output is written anew";
  EndRun(h, 9'700'000);  // the retry fits
  // This Step reports the run's end after the retry's output fit.
  h.Queue().Step();
  const std::vector<profiles::JobAttempt>& attempts = h.Engine(0).Attempts();
  ASSERT_EQ(attempts.size(), 3U);
  EXPECT_EQ(attempts[0].Pass, profiles::JobAttempt::Run::kFirstPass);
  EXPECT_EQ(attempts[1].Pass, profiles::JobAttempt::Run::kSecondPass);
  EXPECT_EQ(attempts[1].RateScale, 1.0);
  EXPECT_EQ(attempts[2].Pass, profiles::JobAttempt::Run::kSecondPass);
  EXPECT_TRUE(attempts[2].Retry);
  EXPECT_LT(attempts[2].RateScale, 10.0 / 10.6);
  EXPECT_EQ(h.Take(), (Events{"starting 0", "started 0 " + Output(), "run 0 Pass 1/2", "run 0 Pass 2/2",
                              "run 0 Retry", "finished 0 Done",
                              "all done done=1 failed=0 stopped=0 skipped=0 "
                              "waiting=0 converting=0"}));
  // The kept output is the retry's 9,700,000 bytes, and no pass statistics remain.
  EXPECT_EQ(std::filesystem::file_size(Output()), 9'700'000U);
  EXPECT_FALSE(PassFilesLeft());
}

TEST_F(SizeTargets, AnOutputStillTooLargeAfterTwoRetriesFails) {
  Harness h(1, {"clip"});
  ASSERT_TRUE(h.Start(choices_));
  h.Queue().Step();
  EndRun(h, 0);
  for (int run = 0; run < 3; ++run)
    EndRun(h, 11'000'000);
  EXPECT_EQ(h.Engine(0).Attempts().size(), 4U);
  EXPECT_EQ(h.Queue().Job(0).State, queue::JobState::kFailed);
  EXPECT_EQ(h.Queue().Job(0).Reason, "the output is 11 MB, above the target of 10 MB after 2 retries");
  EXPECT_FALSE(PassFilesLeft());
}

TEST_F(SizeTargets, AStopBetweenThePassesEndsTheJobWithoutItsStatistics) {
  Harness h(1, {"clip"});
  ASSERT_TRUE(h.Start(choices_));
  h.Queue().Step();
  // Stop during the first pass. When that pass ends, no second pass starts, the job is Stopped,
  // its statistics are removed and the run ends without another Step.
  h.Queue().Stop();
  EndRun(h, 0);
  EXPECT_EQ(h.Engine(0).Attempts().size(), 1U);
  EXPECT_EQ(h.Queue().Job(0).State, queue::JobState::kStopped);
  EXPECT_FALSE(PassFilesLeft());
  EXPECT_FALSE(h.Queue().Running());
}

TEST_F(SizeTargets, OffMeansOneRunAtConstantQuality) {
  choices_.ComboTargetSize.Select(choices_.ComboTargetSize.IndexOf("Off"));
  Harness h(1, {"clip"});
  ASSERT_TRUE(h.Start(choices_));
  h.Queue().Step();
  // With the target off there is one run with no size check, so even 50,000,000 bytes is Done.
  EndRun(h, 50'000'000);
  ASSERT_EQ(h.Engine(0).Attempts().size(), 1U);
  EXPECT_EQ(h.Engine(0).Attempts()[0].Pass, profiles::JobAttempt::Run::kOnly);
  EXPECT_EQ(h.Queue().Job(0).State, queue::JobState::kDone);
}

}  // namespace
