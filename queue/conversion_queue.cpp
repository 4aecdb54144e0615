#include "queue/conversion_queue.h"

#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>

namespace queue {

// Hands one lane's engine events to the queue with the lane's number.
class ConversionQueue::LaneEvents final : public JobEngineListener {
 public:
  LaneEvents(ConversionQueue& owner, std::size_t lane) : owner_(owner), lane_(lane) {}
  void EngineProgress(const engine::TProgressInfo& info) override { owner_.OnProgress(lane_, info); }
  void EnginePreview(const engine::TPreviewInfo& info) override { owner_.OnPreview(lane_, info); }
  void EngineTerminated(const engine::TTerminateInfo& info) override { owner_.OnTerminated(lane_, info); }

 private:
  ConversionQueue& owner_;
  const std::size_t lane_;
};

ConversionQueue::ConversionQueue(std::vector<std::unique_ptr<JobEngine>> engines, QueueListener& listener)
    : listener_(listener) {
  if (engines.empty()) throw std::invalid_argument("a conversion queue needs at least one engine");
  lanes_.resize(engines.size());
  for (std::size_t at = 0; at < engines.size(); ++at) {
    if (engines[at] == nullptr) throw std::invalid_argument("a conversion queue's engine is missing");
    Lane& lane = lanes_[at];
    lane.Events = std::make_unique<LaneEvents>(*this, at);
    lane.Engine = std::move(engines[at]);
    lane.Engine->SetListener(lane.Events.get());
  }
}

ConversionQueue::~ConversionQueue() {
  // An engine that is still running tells nobody of its end: it stops and waits for its job as it goes.
  for (Lane& lane : lanes_)
    lane.Engine->SetListener(nullptr);
}

std::size_t ConversionQueue::Add(profiles::JobSource source, bool checked) {
  QueueJob& job = jobs_.emplace_back();
  job.Source = std::move(source);
  job.Checked = checked;
  return jobs_.size() - 1;
}

void ConversionQueue::SetChecked(std::size_t job, bool checked) {
  jobs_.at(job).Checked = checked;
}

void ConversionQueue::Clear() {
  if (running_) throw std::logic_error("the conversion queue cannot be emptied during a run");
  jobs_.clear();
  cursor_ = 0;
}

std::size_t ConversionQueue::BusyLanes() const {
  std::size_t busy = 0;
  for (const Lane& lane : lanes_)
    busy += lane.Job.has_value() ? 1 : 0;
  return busy;
}

bool ConversionQueue::Start(profiles::WindowChoices choices) {
  if (running_) return false;
  choices_ = std::move(choices);
  target_ = profiles::SizeTargetOf(choices_);
  for (QueueJob& job : jobs_) {
    job.State = JobState::kWaiting;
    job.Reason.clear();
    job.Notes.clear();
    job.OutputPath.clear();
    job.Started = false;
    job.Lane.reset();
    job.LastProgress.reset();
    job.Attempt = profiles::FirstAttemptOf(target_);
    job.Retries = 0;
  }
  cursor_ = 0;
  running_ = true;
  paused_ = false;
  stop_requested_ = false;
  return true;
}

std::size_t ConversionQueue::Step() {
  std::size_t tried = 0;
  for (std::size_t lane = 0; lane < lanes_.size(); ++lane) {
    // Checked for every lane: a handler of an earlier start may have paused or stopped the run.
    if (!running_ || paused_ || stop_requested_) return tried;
    if (lanes_[lane].Job) continue;
    const std::optional<std::size_t> job = TakeNextJob();
    if (!job) break;
    ++tried;
    StartOn(lane, *job);
  }
  // A tick that tried a start leaves the end of the run to the next one, as the window shows a failed
  // start's row for a tick before its completion message.
  if (tried == 0 && running_ && !paused_ && !stop_requested_ && cursor_ >= jobs_.size() && BusyLanes() == 0) {
    EndRun();
  }
  return tried;
}

std::optional<std::size_t> ConversionQueue::TakeNextJob() {
  while (cursor_ < jobs_.size()) {
    const std::size_t at = cursor_++;
    QueueJob& job = jobs_[at];
    if (job.State != JobState::kWaiting) continue;
    if (job.Checked) return at;
    job.State = JobState::kSkipped;
  }
  return std::nullopt;
}

void ConversionQueue::StartOn(std::size_t lane_at, std::size_t job, bool again) {
  Lane& lane = lanes_[lane_at];  // the lanes never move: they are made once, with the queue
  lane.Job = job;
  lane.Starting = true;
  lane.StopSent = false;
  lane.TaskEnd.reset();
  lane.AllTasksEnded = false;
  lane.Expected = {};
  jobs_[job].Lane = lane_at;

  if (!again) listener_.JobStarting(job);
  profiles::JobStart start;
  if (stop_requested_ && !again) {
    // The handler stopped the run: the job is not started at all.
    lane.Starting = false;
    lane.Job.reset();
    jobs_[job].State = JobState::kSkipped;
    EndRunIfStopped();
    return;
  }
  try {
    start = lane.Engine->Start(choices_, jobs_[job].Source, jobs_[job].Attempt);
  } catch (const std::exception& error) {
    start = profiles::JobStart{};
    start.FailureText = error.what();
  }
  lane.Starting = false;
  // References into jobs_ are taken anew after every call out: a handler may have added jobs.
  jobs_[job].OutputPath = start.OutputPath;
  if (!start.Started) {
    lane.Job.reset();
    lane.TaskEnd.reset();
    lane.AllTasksEnded = false;
    const std::string reason = start.FailureText.empty() ? "the job could not start" : start.FailureText;
    jobs_[job].State = JobState::kFailed;
    jobs_[job].Reason = reason;
    RemovePassFiles(job);
    listener_.JobFinished(job, JobState::kFailed, reason);
    EndRunIfStopped();
    return;
  }
  jobs_[job].Started = true;
  jobs_[job].State = JobState::kConverting;
  if (!again) jobs_[job].Notes = std::move(start.Notes);
  if (start.OnlyRun) jobs_[job].Attempt.Pass = profiles::JobAttempt::Run::kOnly;
  lane.Expected = std::move(start.Expected);
  // What the run asked for while the engine was starting the job holds for it too.
  if (stop_requested_) {
    lane.StopSent = true;
    lane.Engine->Stop();
  } else if (paused_) {
    lane.Engine->Pause();
  }
  if (!again) listener_.JobStarted(job, std::string(jobs_[job].OutputPath));
  if (!profiles::AttemptLabel(jobs_[job].Attempt).empty()) {
    const profiles::JobAttempt attempt = jobs_[job].Attempt;
    listener_.JobAttemptStarted(job, attempt);
  }
  if (lane.Job == job && lane.TaskEnd && lane.AllTasksEnded) FinishJob(lane_at);
}

bool ConversionQueue::PlanNextRun(std::size_t job, JobState& state, std::string& reason) {
  if (!target_ || state != JobState::kDone) return false;
  QueueJob& ended = jobs_[job];
  profiles::JobAttempt next = ended.Attempt;
  if (ended.Attempt.Pass == profiles::JobAttempt::Run::kFirstPass) {
    next.Pass = profiles::JobAttempt::Run::kSecondPass;
  } else {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(ended.OutputPath, error);
    const auto target = static_cast<std::uintmax_t>(target_->Bytes);
    if (error || size <= target) return false;
    if (ended.Retries >= kMostRetries) {
      state = JobState::kFailed;
      reason = "the output is " + profiles::SizeText(static_cast<std::int64_t>(size)) +
               ", above the target of " + profiles::SizeText(target_->Bytes) + " after " +
               std::to_string(kMostRetries) + " retries";
      return false;
    }
    // Lowered by the overshoot and a little more: the encoders land near the rate, not on it.
    next.RateScale *= 0.97 * static_cast<double>(target) / static_cast<double>(size);
    next.Retry = true;
    if (target_->TwoPasses) next.Pass = profiles::JobAttempt::Run::kSecondPass;
    ++ended.Retries;
    // The retry writes the output anew under the same name.
    std::filesystem::remove(ended.OutputPath, error);
  }
  if (stop_requested_) {
    state = JobState::kStopped;
    return false;
  }
  ended.Attempt = next;
  return true;
}

void ConversionQueue::RemovePassFiles(std::size_t job) const {
  if (target_ && target_->TwoPasses && !jobs_[job].OutputPath.empty())
    profiles::RemovePassFiles(jobs_[job].OutputPath);
}

void ConversionQueue::OnProgress(std::size_t lane_at, const engine::TProgressInfo& info) {
  const Lane& lane = lanes_.at(lane_at);
  if (!lane.Job || lane.Starting) return;
  const std::size_t job = *lane.Job;
  if (jobs_[job].State != JobState::kConverting) return;
  jobs_[job].LastProgress = info;
  listener_.JobProgress(job, info);
}

void ConversionQueue::OnPreview(std::size_t lane_at, const engine::TPreviewInfo& info) {
  const Lane& lane = lanes_.at(lane_at);
  if (!lane.Job || lane.Starting) return;
  const std::size_t job = *lane.Job;
  if (jobs_[job].State != JobState::kConverting) return;
  listener_.JobPreview(job, info);
}

void ConversionQueue::OnTerminated(std::size_t lane_at, const engine::TTerminateInfo& info) {
  Lane& lane = lanes_.at(lane_at);
  if (!lane.Job) return;  // no job of this queue runs there
  if (info.TaskIndex < 0) {
    lane.AllTasksEnded = true;
  } else {
    lane.TaskEnd = info;
  }
  // A job whose engine is still inside Start is finished once that returns.
  if (lane.Starting || !lane.TaskEnd || !lane.AllTasksEnded) return;
  FinishJob(lane_at);
}

void ConversionQueue::FinishJob(std::size_t lane_at) {
  Lane& lane = lanes_[lane_at];
  const std::size_t job = *lane.Job;
  const engine::TTerminateInfo& end = *lane.TaskEnd;
  JobState state = JobState::kDone;
  std::string reason;
  if (end.ExceptionRaised) {
    state = JobState::kFailed;
    reason = end.ExceptionMessage.empty() ? "the conversion failed" : end.ExceptionMessage;
  } else if (!end.Finished) {
    state = JobState::kStopped;
  } else {
    // Only an output that reads back as what the job asked for is done.
    try {
      reason = lane.Engine->CheckOutput(lane.Expected);
    } catch (const std::exception& error) {
      reason = std::string("the output cannot be read back: ") + error.what();
    }
    state = reason.empty() ? JobState::kDone : JobState::kFailed;
  }
  // A job aimed at a size may run again on its lane: its second pass, or a retry at a lower rate.
  if (PlanNextRun(job, state, reason)) {
    StartOn(lane_at, job, true);
    return;
  }
  RemovePassFiles(job);
  lane.Job.reset();
  lane.TaskEnd.reset();
  lane.AllTasksEnded = false;
  lane.StopSent = false;
  lane.Expected = {};
  jobs_[job].State = state;
  jobs_[job].Reason = reason;
  listener_.JobFinished(job, state, reason);
  EndRunIfStopped();
}

void ConversionQueue::Stop() {
  if (!running_ || stop_requested_) return;
  stop_requested_ = true;
  cursor_ = jobs_.size();
  for (std::size_t at = 0; at < jobs_.size(); ++at) {
    if (jobs_[at].State != JobState::kWaiting) continue;
    bool starting = false;
    for (const Lane& lane : lanes_)
      starting = starting || (lane.Starting && lane.Job == at);
    // A job whose engine is starting it is stopped once it has started (StartOn).
    if (!starting) jobs_[at].State = JobState::kSkipped;
  }
  for (Lane& lane : lanes_) {
    // A task that has ended already only waits for its all-done termination.
    if (!lane.Job || lane.Starting || lane.StopSent || lane.TaskEnd) continue;
    lane.StopSent = true;
    lane.Engine->Stop();
  }
  EndRunIfStopped();
}

void ConversionQueue::Pause() {
  if (!running_ || paused_) return;
  paused_ = true;
  for (Lane& lane : lanes_) {
    if (lane.Job && !lane.Starting) lane.Engine->Pause();
  }
}

void ConversionQueue::Resume() {
  if (!paused_) return;
  paused_ = false;
  for (Lane& lane : lanes_) {
    if (lane.Job && !lane.Starting) lane.Engine->Resume();
  }
}

void ConversionQueue::EndRunIfStopped() {
  if (running_ && stop_requested_ && BusyLanes() == 0) EndRun();
}

void ConversionQueue::EndRun() {
  running_ = false;
  paused_ = false;
  for (QueueJob& job : jobs_) {
    if (job.State == JobState::kWaiting) job.State = JobState::kSkipped;
  }
  listener_.AllDone(Counts(), stop_requested_);
}

}  // namespace queue
