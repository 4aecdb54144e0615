// One job of the conversion queue, with its typed state, and the counts of a queue's jobs by state.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine_records.h"
#include "profiles/job_builder.h"

namespace queue {

enum class JobState {
  kWaiting,     // not started yet in this run (or no run yet)
  kConverting,  // its engine runs it
  kDone,        // finished, and its output read back as what the job asked for
  kFailed,      // could not start, ended by an error, or its output is not what was asked for (Reason)
  kStopped,     // ended by a stop before it finished
  kSkipped,     // the run ended without starting it: unchecked when its turn came, or the run was stopped
};

// "Waiting", "Converting", "Done", "Failed", "Stopped", "Skipped": for logs and test messages.
const char* JobStateName(JobState state);

struct QueueJob {
  profiles::JobSource Source;
  bool Checked = true;  // only checked jobs are converted; may change during a run
  JobState State = JobState::kWaiting;
  std::string Reason;  // kFailed: why
  // Said of a started job besides its outcome: the source's streams it leaves out
  // (profiles::JobStart::Notes).
  std::vector<std::string> Notes;
  std::string OutputPath;  // the output it was started with (or, failing to start, had chosen); else empty
  bool Started = false;    // a lane's engine took it in this run
  std::optional<std::size_t> Lane;                    // the lane that took it (kept after it ends)
  std::optional<engine::TProgressInfo> LastProgress;  // the last report while it converted
  // With a size target: the run it is in (a pass of two, a retry at a lower rate), and how often it was run
  // again because its output came out too large.
  profiles::JobAttempt Attempt;
  int Retries = 0;
};

struct QueueCounts {
  std::size_t Waiting = 0;
  std::size_t Converting = 0;
  std::size_t Done = 0;
  std::size_t Failed = 0;
  std::size_t Stopped = 0;
  std::size_t Skipped = 0;
  friend bool operator==(const QueueCounts&, const QueueCounts&) = default;
};

QueueCounts CountJobs(const std::vector<QueueJob>& jobs);

}  // namespace queue
