// A queue listener that writes every event down as a line of text, for tests to compare with what they
// expect.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "queue/queue_listener.h"

namespace queue_test {

// Each override appends one line to events_ in the order the queue calls it, and Take hands back
// and clears them, so each check sees only what happened since the previous Take.
class RecordingListener final : public queue::QueueListener {
 public:
  // The events since the last call, and forgets them.
  std::vector<std::string> Take() { return std::exchange(events_, {}); }
  // Take does not reset this count, so it counts every AllDone over the listener's life.
  int AllDoneCount() const { return all_done_count_; }

  void JobStarting(std::size_t job) override { events_.push_back("starting " + std::to_string(job)); }
  void JobStarted(std::size_t job, const std::string& output_path) override {
    events_.push_back("started " + std::to_string(job) + " " + output_path);
  }
  // Only CurrentDuration is written, so job 1 at 40000 reads "progress 1 40000".
  void JobProgress(std::size_t job, const engine::TProgressInfo& info) override {
    events_.push_back("progress " + std::to_string(job) + " " + std::to_string(info.CurrentDuration));
  }
  void JobAttemptStarted(std::size_t job, const profiles::JobAttempt& attempt) override {
    events_.push_back("run " + std::to_string(job) + " " + profiles::AttemptLabel(attempt));
  }
  // The line ends " picture" only when a bitmap is given and not empty; otherwise it ends " none".
  void JobPreview(std::size_t job, const engine::TPreviewInfo& info) override {
    events_.push_back("preview " + std::to_string(job) + " " + std::to_string(info.FrameNumber) +
                      (info.Bitmap != nullptr && !info.Bitmap->Empty() ? " picture" : " none"));
  }
  // The reason follows ": " only when it is not empty.
  void JobFinished(std::size_t job, queue::JobState state, const std::string& reason) override {
    events_.push_back("finished " + std::to_string(job) + " " + queue::JobStateName(state) +
                      (reason.empty() ? "" : ": " + reason));
  }
  // The first word comes from the flag, and "stopped=" is the separate Stopped count.
  void AllDone(const queue::QueueCounts& counts, bool stopped) override {
    ++all_done_count_;
    events_.push_back(
        std::string(stopped ? "stopped" : "all done") + " done=" + std::to_string(counts.Done) +
        " failed=" + std::to_string(counts.Failed) + " stopped=" + std::to_string(counts.Stopped) +
        " skipped=" + std::to_string(counts.Skipped) + " waiting=" + std::to_string(counts.Waiting) +
        " converting=" + std::to_string(counts.Converting));
  }

 private:
  std::vector<std::string> events_;
  int all_done_count_ = 0;
};

}  // namespace queue_test
