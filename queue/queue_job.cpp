/*
 * Gives each job state a display name and tallies a list of jobs by state, with one counter for
 * each of the six JobState values.
 */
#include "queue/queue_job.h"

namespace queue {

const char* JobStateName(JobState state) {
  switch (state) {
    case JobState::kWaiting:
      return "Waiting";
    case JobState::kConverting:
      return "Converting";
    case JobState::kDone:
      return "Done";
    case JobState::kFailed:
      return "Failed";
    case JobState::kStopped:
      return "Stopped";
    case JobState::kSkipped:
      return "Skipped";
  }
  // Reached only for a number outside the six enumerators, since every case returns.
  return "?";
}

// Walks the list once; a state outside the six enumerators is counted nowhere, so the counts can
// sum to less than the list's size.
QueueCounts CountJobs(const std::vector<QueueJob>& jobs) {
  QueueCounts counts;
  for (const QueueJob& job : jobs) {
    switch (job.State) {
      case JobState::kWaiting:
        ++counts.Waiting;
        break;
      case JobState::kConverting:
        ++counts.Converting;
        break;
      case JobState::kDone:
        ++counts.Done;
        break;
      case JobState::kFailed:
        ++counts.Failed;
        break;
      case JobState::kStopped:
        ++counts.Stopped;
        break;
      case JobState::kSkipped:
        ++counts.Skipped;
        break;
    }
  }
  return counts;
}

}  // namespace queue
