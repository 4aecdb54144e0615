// One lane's engine as the conversion queue sees it: it starts one job at a time, stops, pauses and resumes
// it, reads its output back, and reports the job's progress, preview frames and terminations to a listener.
#pragma once

#include <string>

#include "engine/engine_records.h"
#include "profiles/job_builder.h"
#include "profiles/output_check.h"
#include "profiles/window_choices.h"

namespace queue {

// Told on the main thread, one call at a time.
class JobEngineListener {
 public:
  virtual ~JobEngineListener() = default;
  virtual void EngineProgress(const engine::TProgressInfo& info) = 0;
  // info.Bitmap is valid during the call only.
  virtual void EnginePreview(const engine::TPreviewInfo& info) = 0;
  // Twice for every started job, in either order: the task's own termination (TaskIndex >= 0) and the
  // all-done one (TaskIndex -1). The engine takes no next job before both have been told.
  virtual void EngineTerminated(const engine::TTerminateInfo& info) = 0;
};

// Every operation is called on the main thread.
class JobEngine {
 public:
  virtual ~JobEngine() = default;

  // Where the events go from now on; nullptr: nowhere.
  virtual void SetListener(JobEngineListener* listener) = 0;
  // Builds the job's run (the attempt: one pass, a pass of two, a retry at a lower rate) and starts it. When
  // it does not start, nothing runs and no termination follows.
  virtual profiles::JobStart Start(const profiles::WindowChoices& choices, const profiles::JobSource& source,
                                   const profiles::JobAttempt& attempt) = 0;
  // Asks the running job to stop; does not wait for it (its terminations follow).
  virtual void Stop() = 0;
  virtual void Pause() = 0;
  virtual void Resume() = 0;
  // Why the finished job's output is not what the job asked for; empty when it is.
  virtual std::string CheckOutput(const profiles::OutputExpectation& expected) = 0;
};

}  // namespace queue
