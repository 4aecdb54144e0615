/*
 * Runs the window's conversion queue. "Convert Now" checks the list and folder, rebuilds the lanes
 * if their count changed, adds every row as a job with its check box, and starts the timer whose
 * ticks step the queue. The queue reports back through the QueueListener overrides, which write
 * log files, progress, time remaining and outcomes into the file list model and, through
 * QueueHost, into the status bar and preview. Jobs are added in row order, so a job index is also
 * its row index and keys job_clocks_. A stop pauses, asks, then stops the queue and serves events
 * until the jobs end or kStopWaitMilliseconds pass.
 */
#include "app/queue_controller.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <utility>

#include "app/dialogs.h"
#include "app/job_logs.h"
#include "app/local_names.h"
#include "profiles/job_builder.h"

namespace app {
namespace {

// A job's time remaining is first estimated once its clock has run this long; before that the row
// keeps the estimate it already had.
constexpr qint64 kEstimateAfterMilliseconds = 2000;

}  // namespace

QueueController::QueueController(QueueHost& host, FileListModel& files, QString log_folder)
    : host_(host), files_(files), log_folder_(std::move(log_folder)) {
  timer_.setInterval(kTickMilliseconds);
  connect(&timer_, &QTimer::timeout, this, &QueueController::Timer1Timer);
  // One lane from the start means queue_ is never null: Running(), LaneCount() and the stop
  // handlers use it before any run.
  BuildLanes(1);
}

void QueueController::BuildLanes(int lanes) {
  // The old engines go before their logs.
  queue_.reset();
  engines_.clear();
  logs_.clear();
  bridges_.clear();
  // The queue takes ownership of the engines; engines_ only keeps pointers, so it is cleared
  // whenever queue_ is reset.
  std::vector<std::unique_ptr<queue::JobEngine>> engines;
  // Zero or a negative count still gives one lane.
  for (int lane = 0; lane < std::max(lanes, 1); ++lane) {
    auto engine = std::make_unique<queue::VidrelJobEngine>();
    // Bridge, engine pointer and logs are pushed together, so index i of each vector belongs to
    // the same lane, which LogsOf relies on.
    bridges_.push_back(std::make_unique<MainThreadBridge>(engine->Vidrel().EventQueue()));
    engines_.push_back(engine.get());
    logs_.push_back(std::make_unique<JobLogs>(engine->Vidrel(), log_folder_));
    engines.push_back(std::move(engine));
  }
  queue::QueueListener& listener = *this;
  queue_ = std::make_unique<queue::ConversionQueue>(std::move(engines), listener);
}

QueueController::~QueueController() = default;

void QueueController::ButtonRipNowClick() {
  // Ignored after Shutdown, during a run, or while the host's intake is still running.
  if (shut_down_ || Running() || host_.IntakeRunning()) return;
  // The last run's row states are cleared before the checks, so they are gone even when a check
  // then refuses the run.
  files_.ClearRunState();
  if (!CheckBeforeRip()) return;
  const int lanes = std::max(host_.SimultaneousConversions(), 1);
  // Lanes change only here, between runs, because a queue's lane count is fixed when it is made.
  if (lanes != LaneCount()) BuildLanes(lanes);
  queue_->Clear();
  // Unchecked rows are added too, so job indices match row indices; StepQueue refreshes each job's
  // check from its row on every step.
  for (int row = 0; row < files_.Count(); ++row) {
    const FileRow& file = files_.Row(row);
    queue_->Add(profiles::JobSourceOf(ToLocalName(file.Path), file.Facts, file.SoundTrack), file.Checked);
  }
  for (queue::VidrelJobEngine* engine : engines_)
    engine->Vidrel().SetPreviewBitmap(host_.PreviewDuringConversion());
  // Run state is reset before Start, because Start may already report starting jobs.
  highest_started_ = -1;
  failed_start_row_ = -1;
  job_clocks_.clear();
  host_.StopPreview(true);
  queue_->Start(host_.Choices());
  ShowRunProgress();
  timer_.start();
}

// The checks run in order: some rows, a non-empty output folder, an existing folder, at least one
// checked row. The two folder checks also open the folder browser.
bool QueueController::CheckBeforeRip() {
  if (files_.Count() == 0) {
    host_.Dialog().Information(QStringLiteral("Please Add Files To Convert!"));
    return false;
  }
  const QString folder = FromLocalName(host_.Choices().OutputFolder);
  if (folder.isEmpty()) {
    host_.Dialog().Information(QStringLiteral("Please select an output folder!"));
    host_.BrowseForFolder();
    return false;
  }
  // Existence is tested on the trimmed name, while the message shows the folder as stored.
  if (!IsLocalFolder(folder.trimmed())) {
    host_.Dialog().Information(QStringLiteral("The output folder \"") + folder +
                               QStringLiteral("\"\n\rdoes not exist or has been deleted!\n\r"
                                              "Please choose a new output folder."));
    host_.BrowseForFolder();
    return false;
  }
  for (int row = 0; row < files_.Count(); ++row) {
    if (files_.IsChecked(row)) return true;
  }
  host_.Dialog().Information(QStringLiteral("Please check the items that you want to convert!"));
  return false;
}

void QueueController::Shutdown() {
  // Shutdown does not stop the queue; it only makes ticks, "Convert Now" and deferred steps return
  // early.
  shut_down_ = true;
  timer_.stop();
}

void QueueController::Timer1Timer() {
  if (shut_down_) return;
  // A job that could not start was first shown as "Fail" by JobFinished; this tick replaces that
  // with kFailedToStart. The bounds test covers rows removed in the meantime.
  if (failed_start_row_ >= 0 && failed_start_row_ < files_.Count()) {
    files_.SetOutcome(failed_start_row_, RowState::kFailedToStart,
                      files_.Row(failed_start_row_).FailureReason);
  }
  // Cleared before stepping, so a start that fails during this step is shown on the next tick.
  failed_start_row_ = -1;
  StepQueue();
}

void QueueController::StepQueue() {
  // A row checked or unchecked during the run counts while the run has not reached it.
  const int jobs = std::min(files_.Count(), static_cast<int>(queue_->Jobs().size()));
  for (int row = 0; row < jobs; ++row)
    queue_->SetChecked(static_cast<std::size_t>(row), files_.IsChecked(row));
  queue_->Step();
}

JobLogs* QueueController::LogsOf(std::size_t job) const {
  const std::optional<std::size_t> lane = queue_->Job(job).Lane;
  // Null when the job has no lane yet or the lane has no logs.
  return lane && *lane < logs_.size() ? logs_[*lane].get() : nullptr;
}

void QueueController::JobStarting(std::size_t job) {
  const int row = static_cast<int>(job);
  // highest_started_ only grows during a run, while current_item_ follows the latest start, which
  // can be a lower row.
  highest_started_ = std::max(highest_started_, row);
  host_.SelectRow(row);
  current_item_ = row;
  host_.LockControls(true);
  // With rows side by side the bar shows the whole run.
  if (LaneCount() == 1) host_.SetProgressBar(0);
  const QString source = files_.Caption(row);
  const QString output_guess =
      FromLocalName(profiles::OutputPathFor(host_.Choices(), queue_->Job(job).Source.Path));
  JobLogs* logs = LogsOf(job);
  // Without logs the row's log file is empty.
  files_.SetLogFile(row, logs != nullptr ? logs->StartJob(source, output_guess) : QString());
  files_.SetConverting(row);
}

void QueueController::JobStarted(std::size_t job, const std::string& /*output_path*/) {
  // The clock starts when the job has really started and starts again with each attempt.
  job_clocks_[job].start();
  ShowRunProgress();
}

void QueueController::JobProgress(std::size_t job, const engine::TProgressInfo& info) {
  ShowProgress(static_cast<int>(job), info);
}

void QueueController::JobAttemptStarted(std::size_t job, const profiles::JobAttempt& attempt) {
  files_.SetRun(static_cast<int>(job), QString::fromStdString(profiles::AttemptLabel(attempt)));
  // Each run's time remaining is its own.
  job_clocks_[job].start();
}

void QueueController::VidrelProgress(const engine::TProgressInfo& info) {
  // Reported against the row started last, current_item_.
  ShowProgress(current_item_, info);
}

void QueueController::ShowProgress(int row, const engine::TProgressInfo& info) {
  if (row < 0 || row >= files_.Count()) return;
  host_.ScrollToRow(row);
  // Durations are in microseconds. For example, 30,000,000 of 120,000,000 gives 25; a report past
  // the end is capped at 100 in the cell.
  const bool known_length = info.TotalDuration > 0;
  qint64 percent = 0;
  RowProgress progress;
  if (known_length) {
    percent = info.CurrentDuration * 100 / info.TotalDuration;
    progress.Percent = static_cast<int>(std::min<qint64>(percent, 100));
  } else {
    // Without a length there is no percentage: the cell shows how far the job got, over a busy bar.
    progress.SecondsDone = std::max<std::int64_t>(info.CurrentDuration, 0) / 1000000;
  }
  if (LaneCount() == 1) {
    // CurrentSize in bytes over 1e6, rounded: 2,600,000 bytes shows "3 MB". Shown only with one
    // lane, since several lanes use the panel for counts.
    host_.SetSizePanel(
        QStringLiteral("File Size : ") +
        QString::number(static_cast<qint64>(std::nearbyint(static_cast<double>(info.CurrentSize) / 1e6))) +
        QStringLiteral(" MB"));
  }
  const FileRow& file = files_.Row(row);
  TimeLeft remaining = file.Remaining;
  const auto clock = job_clocks_.find(static_cast<std::size_t>(row));
  // Unknown when the row has no positive duration or the report has no total. Otherwise, after
  // 10,000 ms at 25% done, left is 10 × 0.75 / 0.25 = 30 s.
  if (file.Facts.DurationSeconds.value_or(0) <= 0 || !known_length) {
    remaining = {TimeLeft::kUnknown, 0};
  } else if (clock != job_clocks_.end() && clock->second.elapsed() >= kEstimateAfterMilliseconds &&
             info.CurrentDuration > 0) {
    const double done = static_cast<double>(info.CurrentDuration) / static_cast<double>(info.TotalDuration);
    const double left =
        static_cast<double>(clock->second.elapsed()) / 1000.0 * (1.0 - std::min(done, 1.0)) / done;
    remaining = {TimeLeft::kEstimated, static_cast<qint64>(std::ceil(left))};
  }
  // The frame number is passed along with each report.
  files_.SetProgress(row, progress, remaining, info.FrameNumber);
  if (LaneCount() == 1) {
    // Negative percentages become 0; an unknown length shows kBusyProgress.
    host_.SetProgressBar(known_length ? static_cast<int>(std::clamp<qint64>(percent, 0, 100))
                                      : kBusyProgress);
  } else {
    ShowRunProgress();
  }
}

void QueueController::ShowRunProgress() {
  // Nothing to draw with one lane or when no run is going.
  if (LaneCount() == 1 || !queue_->Running()) return;
  // Every row the run converts counts alike: an ended one in full, a converting one by its last report.
  double done = 0;
  int counted = 0;
  for (const queue::QueueJob& job : queue_->Jobs()) {
    // Skipped jobs and unchecked waiting jobs do not count. For example, with four counted, one
    // ended and one at 50%: 1.5 × 100 / 4 = 37%.
    if (job.State == queue::JobState::kSkipped || (job.State == queue::JobState::kWaiting && !job.Checked))
      continue;
    ++counted;
    if (job.State == queue::JobState::kConverting) {
      if (job.LastProgress && job.LastProgress->TotalDuration > 0) {
        done += std::clamp(static_cast<double>(job.LastProgress->CurrentDuration) /
                               static_cast<double>(job.LastProgress->TotalDuration),
                           0.0, 1.0);
      }
    } else if (job.State != queue::JobState::kWaiting) {
      done += 1.0;
    }
  }
  host_.SetProgressBar(counted == 0 ? 0 : static_cast<int>(done * 100.0 / counted));
  const queue::QueueCounts counts = queue_->Counts();
  std::size_t waiting = 0;
  for (const queue::QueueJob& job : queue_->Jobs())
    waiting += job.State == queue::JobState::kWaiting && job.Checked ? 1 : 0;
  host_.SetSizePanel(QStringLiteral("%1 converting, %2 waiting").arg(counts.Converting).arg(waiting));
}

void QueueController::JobPreview(std::size_t job, const engine::TPreviewInfo& info) {
  // With jobs side by side, the preview follows the first converting row.
  for (std::size_t at = 0; at < job; ++at) {
    if (queue_->Job(at).State == queue::JobState::kConverting) return;
  }
  if (info.Bitmap != nullptr && !info.Bitmap->Empty()) host_.ShowPreviewFrame(*info.Bitmap);
}

void QueueController::JobFinished(std::size_t job, queue::JobState state, const std::string& reason) {
  const int row = static_cast<int>(job);
  // The clock goes before the row check, so a job whose row was removed still drops its clock.
  job_clocks_.erase(job);
  if (row >= files_.Count()) return;
  const QString why = QString::fromStdString(reason);
  switch (state) {
    case queue::JobState::kDone: {
      // What the job left out of its source stays with the row.
      QString notes;
      for (const std::string& note : queue_->Job(job).Notes)
        notes += (notes.isEmpty() ? QString() : QStringLiteral("\n")) + QString::fromStdString(note);
      ShowRowOutcome(row, LogsOf(job), RowState::kDone, notes);
      break;
    }
    case queue::JobState::kStopped:
      ShowRowOutcome(row, LogsOf(job), RowState::kStopped, {});
      break;
    default:
      // Every state other than done or stopped is shown as "Fail" with the job's reason.
      ShowRowOutcome(row, LogsOf(job), RowState::kFailed, why);
      // A job that could not start shows "Failed" on the next tick.
      if (!queue_->Job(job).Started) failed_start_row_ = row;
      break;
  }
  ShowRunProgress();
  // With lanes side by side a freed lane takes the next row at once rather than at the next tick: a tick per
  // row would add up over a batch of short files. One lane keeps the sequencer's pace.
  if (LaneCount() > 1 && failed_start_row_ < 0) {
    QTimer::singleShot(0, this, [this] {
      // The state is checked again when the deferred step runs, since a stop, pause or shutdown
      // may have come in between.
      if (!shut_down_ && timer_.isActive() && !queue_->Paused() && !queue_->StopRequested()) StepQueue();
    });
  }
}

void QueueController::ShowRowOutcome(int row, JobLogs* logs, RowState outcome, const QString& reason) {
  files_.SetOutcome(row, outcome, reason);
  const QString word = OutcomeWord(outcome);
  // The log ends with the outcome word, followed by ": " and the reason when there is one.
  if (logs != nullptr) logs->FinishJob(reason.isEmpty() ? word : word + QStringLiteral(": ") + reason);
}

void QueueController::AllDone(const queue::QueueCounts& /*counts*/, bool stopped) {
  timer_.stop();

  // A stopped run only unlocks the controls: no dialog, no signals, and the bar is left as it was.
  if (stopped) {
    host_.LockControls(false);
    return;
  }
  host_.SetProgressBar(0);
  // RunEnding comes before the message is shown and RunCompleted after it, with the controls
  // unlocked in between.
  emit RunEnding();
  host_.Dialog().Information(QStringLiteral("All converting jobs completed."));
  host_.LockControls(false);
  emit RunCompleted();
}

void QueueController::ButtonStopClick() {
  // Nothing happens when no lane is busy.
  if (queue_->BusyLanes() == 0) return;
  // Pausing while the user is asked keeps free lanes from taking new jobs; answering no resumes
  // the run.
  queue_->Pause();
  if (!host_.Dialog().Confirm(QStringLiteral("Stop all conversions?"))) {
    queue_->Resume();
    return;
  }
  StopAndWait();
}

void QueueController::StopAndWait() {
  // The timer stops first so that no tick steps the queue while it stops.
  timer_.stop();
  queue_->Stop();
  ServeUntilRunEnds();
}

void QueueController::ServeUntilRunEnds() {
  // The stopped jobs' terminations come through the lanes' event queues, which the event loop serves (each
  // call wakes it); the row says "Abort" once they are in. The loop sleeps until an event comes, the timer's
  // at the latest.
  QTimer deadline;
  deadline.setSingleShot(true);
  deadline.start(kStopWaitMilliseconds);
  // The loop ends when the run ends or when the deadline passes, whether or not every job has
  // ended.
  while (queue_->Running() && deadline.isActive())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

bool QueueController::MayClose() {
  // With no run going, closing is always allowed.
  if (!Running()) return true;
  // A run with no busy lane, waiting between jobs, is stopped without asking.
  if (queue_->BusyLanes() > 0) {
    queue_->Pause();
    if (!host_.Dialog().Confirm(QStringLiteral("Stop all conversions?"))) {
      queue_->Resume();
      return false;
    }
  }
  StopAndWait();
  return true;
}

}  // namespace app
