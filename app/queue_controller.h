// The window's conversion queue: "Convert Now" checks that a run can start, then the shared conversion queue
// converts every checked row in list order over its lanes, started by a 100 ms sequencer; the controller
// shows the queue's events in the rows, the status bar and the buttons, and " Stop" ends the run. The window
// is reached only through QueueHost, so tests tick the sequencer themselves.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <map>
#include <memory>
#include <vector>

#include "app/file_list_model.h"
#include "app/main_thread_bridge.h"
#include "engine/vidrel.h"
#include "profiles/window_choices.h"
#include "queue/conversion_queue.h"
#include "queue/queue_listener.h"
#include "queue/vidrel_job_engine.h"

namespace app {

class Dialogs;
class JobLogs;

// What the queue needs of the window.
class QueueHost {
 public:
  virtual ~QueueHost() = default;
  virtual profiles::WindowChoices& Choices() = 0;
  virtual Dialogs& Dialog() = 0;
  virtual bool IntakeRunning() const = 0;
  virtual void BrowseForFolder() = 0;
  virtual void SelectRow(int row) = 0;
  virtual void ScrollToRow(int row) = 0;
  virtual void LockControls(bool locked) = 0;
  // percent 0..100, or kBusyProgress.
  virtual void SetProgressBar(int percent) = 0;
  virtual void SetSizePanel(const QString& text) = 0;
  virtual void StopPreview(bool wait) = 0;
  virtual void ShowPreviewFrame(const runtime::Bitmap& bitmap) = 0;
  // Whether "Preview video during conversion." is checked.
  virtual bool PreviewDuringConversion() const = 0;
  // How many rows the next run converts at the same time (at least 1).
  virtual int SimultaneousConversions() const = 0;
};

class QueueController final : public QObject, private queue::QueueListener {
  Q_OBJECT
 public:
  static constexpr int kTickMilliseconds = 100;
  // How long a stop waits for the stopped jobs' terminations before it lets the window go on.
  static constexpr int kStopWaitMilliseconds = 10000;

  // Each lane has an engine and job logs of its own, in log_folder (empty: the user's state folder). A run
  // has as many lanes as the host's SimultaneousConversions() when it starts.
  QueueController(QueueHost& host, FileListModel& files, QString log_folder);
  ~QueueController() override;
  QueueController(const QueueController&) = delete;
  QueueController& operator=(const QueueController&) = delete;

  // " Convert Now".
  void ButtonRipNowClick();
  // The checks before a run; shows the first failing check's message.
  bool CheckBeforeRip();
  // One step of the sequencer (Timer1's tick).
  void Timer1Timer();
  // " Stop": pauses, asks, and stops or resumes.
  void ButtonStopClick();
  // The window is closing: false when the user chose to keep the run going. A run that is stopped here is
  // stopped completely (its output closed) before this returns.
  bool MayClose();
  // Stops the run without asking and waits (bounded) until its jobs have ended.
  void StopAndWait();

  // The window is going: the sequencer starts nothing more.
  void Shutdown();

  // A lane is converting a job (or starting one).
  bool Converting() const { return queue_->BusyLanes() > 0; }
  bool JobActive() const { return Converting(); }
  bool Running() const { return timer_.isActive() || queue_->Running(); }
  // The row of the job started last, and the highest row started in this run (-1: none yet).
  int CurrentItem() const { return current_item_; }
  int HighestStarted() const { return highest_started_; }
  QTimer& Timer() { return timer_; }
  int LaneCount() const { return static_cast<int>(queue_->LaneCount()); }

  // Shows a progress report of the current row's job.
  void VidrelProgress(const engine::TProgressInfo& info);

 signals:
  // The run has ended; "All converting jobs completed." is shown next.
  void RunEnding();
  // "All converting jobs completed." was shown.
  void RunCompleted();

 private:
  // queue::QueueListener.
  void JobStarting(std::size_t job) override;
  void JobStarted(std::size_t job, const std::string& output_path) override;
  void JobProgress(std::size_t job, const engine::TProgressInfo& info) override;
  void JobAttemptStarted(std::size_t job, const profiles::JobAttempt& attempt) override;
  void JobPreview(std::size_t job, const engine::TPreviewInfo& info) override;
  void JobFinished(std::size_t job, queue::JobState state, const std::string& reason) override;
  void AllDone(const queue::QueueCounts& counts, bool stopped) override;

  // Hands the rows' check boxes to the queue and lets every free lane take its next job.
  void StepQueue();
  // Makes the lanes anew (between runs only): the queue's lane count is fixed when it is made.
  void BuildLanes(int lanes);
  void ShowProgress(int row, const engine::TProgressInfo& info);
  // With more than one lane: the whole run's progress in the status bar, and how many rows convert and wait.
  void ShowRunProgress();
  void ShowRowOutcome(int row, JobLogs* logs, RowState outcome, const QString& reason);
  JobLogs* LogsOf(std::size_t job) const;
  // Serves the engines' terminations until the run is over or kStopWaitMilliseconds have passed.
  void ServeUntilRunEnds();

  QueueHost& host_;
  FileListModel& files_;
  const QString log_folder_;
  QTimer timer_;  // Timer1
  // One per lane; declared before the queue, whose engines go first.
  std::vector<std::unique_ptr<JobLogs>> logs_;
  std::vector<queue::VidrelJobEngine*> engines_;  // the queue's, one per lane
  std::unique_ptr<queue::ConversionQueue> queue_;
  std::vector<std::unique_ptr<MainThreadBridge>> bridges_;  // one per lane: serves its engine's event queue

  bool shut_down_ = false;
  int highest_started_ = -1;
  int current_item_ = -1;
  int failed_start_row_ = -1;  // shows "Failed" on the next tick
  // Each converting job's clock, from its start: its time remaining is estimated from it.
  std::map<std::size_t, QElapsedTimer> job_clocks_;
};

}  // namespace app
