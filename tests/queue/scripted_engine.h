// A lane's engine whose jobs do nothing by themselves: the test says how a start goes (started, refused with
// a reason, or an exception) and what reading the output back finds, and delivers each job's progress,
// preview frames and two terminations itself, in any order, as the real engine's main-thread events. It
// records what the queue asked of it, and counts starts asked for while its last job's terminations were not
// both told yet, which the real engine refuses.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "queue/job_engine.h"
#include "runtime/bitmap.h"

namespace queue_test {

// How a job's task ends.
enum class TaskEnding { kFinished, kError, kStopped };

class ScriptedEngine final : public queue::JobEngine {
 public:
  // The script, by the source's path.
  void RefuseToStart(const std::string& source, std::string reason) { refusals_[source] = std::move(reason); }
  void ThrowOnStart(const std::string& source, std::string what) { throws_[source] = std::move(what); }
  // By the output's path.
  void FailCheck(const std::string& output, std::string problem) { problems_[output] = std::move(problem); }

  // The output a job of this source writes: the run's output folder, the source's name, ".mp4".
  static std::string OutputFor(const std::string& folder, const std::string& source) {
    return folder + "/" + std::filesystem::path(source).stem().string() + ".mp4";
  }

  // What the queue asked.
  const std::vector<std::string>& Starts() const { return starts_; }
  // The attempt of each start, in order.
  const std::vector<profiles::JobAttempt>& Attempts() const { return attempts_; }
  const std::vector<std::string>& Checks() const { return checks_; }
  int StopCalls() const { return stop_calls_; }
  int PauseCalls() const { return pause_calls_; }
  int ResumeCalls() const { return resume_calls_; }
  int StartsWhileBusy() const { return starts_while_busy_; }
  // A job started and not both of its terminations told.
  bool Busy() const { return busy_; }

  // The events, told to the queue at once (the test runs on the main thread).
  void ReportProgress(std::int64_t current, std::int64_t total) {
    engine::TProgressInfo info;
    info.CurrentDuration = current;
    info.TotalDuration = total;
    info.FrameNumber = static_cast<int>(current / 40000);
    if (listener_ != nullptr) listener_->EngineProgress(info);
  }
  void ReportPreview(int frame_number) {
    const runtime::Bitmap bitmap(4, 4);
    engine::TPreviewInfo info;
    info.Bitmap = &bitmap;
    info.FrameNumber = frame_number;
    if (listener_ != nullptr) listener_->EnginePreview(info);
  }
  // The task's own termination.
  void EndTask(TaskEnding ending, std::string message = {}) {
    engine::TTerminateInfo info;
    info.TaskIndex = 0;
    info.Finished = ending == TaskEnding::kFinished;
    info.ExceptionRaised = ending == TaskEnding::kError;
    info.ExceptionMessage = std::move(message);
    task_told_ = true;
    busy_ = !(task_told_ && all_told_);
    if (listener_ != nullptr) listener_->EngineTerminated(info);
  }
  // The all-done termination.
  void EndAll() {
    engine::TTerminateInfo info;
    info.TaskIndex = -1;
    info.Finished = true;
    all_told_ = true;
    busy_ = !(task_told_ && all_told_);
    if (listener_ != nullptr) listener_->EngineTerminated(info);
  }
  // Both, the task's first.
  void End(TaskEnding ending, std::string message = {}) {
    EndTask(ending, std::move(message));
    EndAll();
  }

  // queue::JobEngine
  void SetListener(queue::JobEngineListener* listener) override { listener_ = listener; }
  profiles::JobStart Start(const profiles::WindowChoices& choices, const profiles::JobSource& source,
                           const profiles::JobAttempt& attempt) override {
    starts_.push_back(source.Path);
    attempts_.push_back(attempt);
    if (busy_) ++starts_while_busy_;
    if (const auto thrown = throws_.find(source.Path); thrown != throws_.end()) {
      throw std::runtime_error(thrown->second);
    }
    profiles::JobStart start;
    start.OutputPath = OutputFor(choices.OutputFolder, source.Path);
    if (const auto refusal = refusals_.find(source.Path); refusal != refusals_.end()) {
      start.FailureText = refusal->second;
      return start;
    }
    start.Started = true;
    start.Expected.Path = start.OutputPath;
    busy_ = true;
    task_told_ = false;
    all_told_ = false;
    return start;
  }
  void Stop() override { ++stop_calls_; }
  void Pause() override { ++pause_calls_; }
  void Resume() override { ++resume_calls_; }
  std::string CheckOutput(const profiles::OutputExpectation& expected) override {
    checks_.push_back(expected.Path);
    const auto problem = problems_.find(expected.Path);
    return problem != problems_.end() ? problem->second : std::string();
  }

 private:
  queue::JobEngineListener* listener_ = nullptr;
  std::map<std::string, std::string> refusals_;
  std::map<std::string, std::string> throws_;
  std::map<std::string, std::string> problems_;
  std::vector<std::string> starts_;
  std::vector<profiles::JobAttempt> attempts_;
  std::vector<std::string> checks_;
  int stop_calls_ = 0;
  int pause_calls_ = 0;
  int resume_calls_ = 0;
  int starts_while_busy_ = 0;
  bool busy_ = false;
  bool task_told_ = false;
  bool all_told_ = false;
};

}  // namespace queue_test
