// The conversion queue that the window and the command line share: a list of typed jobs converted over N
// lanes, each lane an engine that runs one job at a time. The host adds jobs, starts a run, calls Step()
// on every tick of its sequencer (each free lane takes the next checked job), stops, pauses and resumes, and
// hears of every change through a QueueListener.
//
// A run takes the jobs in list order: a cursor moves over the list, and a job it passes unchecked is
// skipped; a job checked later counts only while the cursor has not reached it. A lane is free again only
// once both terminations of its job are in, the task's own and the engine's all-done one, whatever their
// order: an engine refuses a new job before that. The outcome of an ended job: an error ends it as kFailed
// with the error's text; a job that did not finish was stopped (kStopped); a finished job's output is read
// back, kDone when it is what the job asked for, else kFailed with what is wrong.
//
// Threads: every operation is called on the main thread, and every event reaches the listener there.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "engine/engine_records.h"
#include "profiles/job_builder.h"
#include "profiles/output_check.h"
#include "profiles/size_target.h"
#include "profiles/window_choices.h"
#include "queue/job_engine.h"
#include "queue/queue_job.h"
#include "queue/queue_listener.h"

namespace queue {

class ConversionQueue {
 public:
  // How often a job aimed at a size runs again after its output came out too large.
  static constexpr int kMostRetries = 2;

  // One lane for each engine (at least one); the queue owns them. The listener outlives the queue.
  ConversionQueue(std::vector<std::unique_ptr<JobEngine>> engines, QueueListener& listener);
  // The engines go with it: each stops what it runs and waits for it.
  ~ConversionQueue();
  ConversionQueue(const ConversionQueue&) = delete;
  ConversionQueue& operator=(const ConversionQueue&) = delete;

  // The list. A job added during a run is taken when the cursor reaches it (it is added at the end).
  std::size_t Add(profiles::JobSource source, bool checked = true);
  void SetChecked(std::size_t job, bool checked);
  // Empties the list; throws std::logic_error during a run.
  void Clear();
  const std::vector<QueueJob>& Jobs() const { return jobs_; }
  const QueueJob& Job(std::size_t job) const { return jobs_.at(job); }
  std::size_t LaneCount() const { return lanes_.size(); }

  // Starts a run over the whole list with these choices for every job: each job waits again, with its last
  // run's outcome forgotten. False, changing nothing, while a run is going on.
  bool Start(profiles::WindowChoices choices);
  // One tick of the sequencer: each free lane takes the next checked job and asks its engine to start it; at
  // most one start per lane, whether it starts or not. With nothing left to start and no lane busy, the run
  // is over (AllDone). Returns how many starts it tried; nothing while paused or stopping.
  std::size_t Step();
  // Ends the run: every running job is asked to stop, once; no job starts any more, and the jobs not
  // started are skipped. The run is over (AllDone) once the stopped jobs' terminations are in, at once when
  // none runs. Does not wait.
  void Stop();
  // Pauses every running job; no job starts until Resume().
  void Pause();
  void Resume();

  // A run has started and AllDone has not been told yet.
  bool Running() const { return running_; }
  bool Paused() const { return paused_; }
  // Stop() was called in the current or last run.
  bool StopRequested() const { return stop_requested_; }
  // Lanes running a job (or asked to start one, or waiting for a job's second termination).
  std::size_t BusyLanes() const;
  QueueCounts Counts() const { return CountJobs(jobs_); }

 private:
  class LaneEvents;
  struct Lane {
    std::unique_ptr<LaneEvents> Events;
    // Declared after the events it reports to: it goes first, stopping and waiting for its job.
    std::unique_ptr<JobEngine> Engine;
    std::optional<std::size_t> Job;  // the job it runs, from the start until both terminations are in
    bool Starting = false;           // inside its engine's Start
    bool StopSent = false;           // its engine was asked to stop the job
    std::optional<engine::TTerminateInfo> TaskEnd;  // the task's own termination
    bool AllTasksEnded = false;                     // the all-done termination
    profiles::OutputExpectation Expected;           // what the job's output must be
  };

  // again: the job runs again on its lane (its second pass, a retry), which stayed busy.
  void StartOn(std::size_t lane, std::size_t job, bool again = false);
  // After a run of a job that finished as state: whether the job runs again (its attempt then set), else how
  // it ends (state and reason changed where its output is above the size target).
  bool PlanNextRun(std::size_t job, JobState& state, std::string& reason);
  // A job aimed at a size in two passes leaves no statistics behind, however it ends.
  void RemovePassFiles(std::size_t job) const;
  std::optional<std::size_t> TakeNextJob();
  void OnProgress(std::size_t lane, const engine::TProgressInfo& info);
  void OnPreview(std::size_t lane, const engine::TPreviewInfo& info);
  void OnTerminated(std::size_t lane, const engine::TTerminateInfo& info);
  // Both terminations are in: decides the outcome, frees the lane and tells the listener.
  void FinishJob(std::size_t lane);
  void EndRunIfStopped();
  void EndRun();

  // Everything below is read and written on the main thread only.
  QueueListener& listener_;
  std::vector<Lane> lanes_;
  std::vector<QueueJob> jobs_;
  profiles::WindowChoices choices_;             // the current run's
  std::optional<profiles::SizeTarget> target_;  // the current run's size target, where its profile has one
  std::size_t cursor_ = 0;                      // the first job the run has not looked at yet
  bool running_ = false;
  bool paused_ = false;
  bool stop_requested_ = false;
};

}  // namespace queue
