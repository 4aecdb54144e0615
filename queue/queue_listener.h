// What the conversion queue tells its host (the window's controller, the command line's loop), always on the
// main thread, from inside the queue's own operations (Step, Stop) or from inside the main thread's serving
// of the engines' events. A handler may call the queue's operations.
#pragma once

#include <cstddef>
#include <string>

#include "engine/engine_records.h"
#include "profiles/job_builder.h"
#include "queue/queue_job.h"

namespace queue {

class QueueListener {
 public:
  virtual ~QueueListener() = default;

  // A lane is about to ask its engine to start the job (still kWaiting): the moment to select its row or to
  // open its log, before the engine logs anything of it.
  virtual void JobStarting(std::size_t /*job*/) {}
  // The job converts (kConverting) into output_path.
  virtual void JobStarted(std::size_t job, const std::string& output_path) = 0;
  virtual void JobProgress(std::size_t job, const engine::TProgressInfo& info) = 0;
  // A job aimed at a size started a run of its own (profiles::AttemptLabel: "Pass 1/2", "Pass 2/2", "Retry"):
  // told after JobStarted for its first run, and for each further run on its lane, which stays busy between.
  virtual void JobAttemptStarted(std::size_t /*job*/, const profiles::JobAttempt& /*attempt*/) {}
  // info.Bitmap is valid during the call only.
  virtual void JobPreview(std::size_t /*job*/, const engine::TPreviewInfo& /*info*/) {}
  // The job ended in state (kDone, kFailed, kStopped) and its lane is free. A job that could not start is
  // told here as kFailed without JobStarted before it.
  virtual void JobFinished(std::size_t job, JobState state, const std::string& reason) = 0;
  // The run is over, once per run: every job is done, failed, stopped or skipped. stopped: Stop() ended it.
  virtual void AllDone(const QueueCounts& counts, bool stopped) = 0;
};

}  // namespace queue
