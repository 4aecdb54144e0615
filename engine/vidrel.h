// The conversion engine component: a list of tasks, run one after another or several at a time, reporting
// progress, preview bitmaps, a per-frame hook and terminations through four events.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine_records.h"
#include "engine/task.h"
#include "engine/task_list.h"
#include "probe/av_probe.h"
#include "runtime/dispatch_queue.h"
#include "runtime/log_source.h"
#include "runtime/logger.h"
#include "runtime/manual_reset_event.h"

namespace engine {

class TCustomVidrel;

using TProgressEvent = std::function<void(TCustomVidrel& Sender, PProgressInfo AProgressInfo)>;
using TTerminateEvent = std::function<void(TCustomVidrel& Sender, const TTerminateInfo& ATerminateInfo)>;
using TPreviewBitmapEvent = std::function<void(TCustomVidrel& Sender, const TPreviewInfo& APreviewInfo)>;
using TCustomHookEvent = std::function<void(TCustomVidrel& Sender, PHookInfo AHookInfo)>;

// One line of a task's log: its own messages and the libraries' lines on its threads, from its set-up on.
struct TTaskLogLine {
  // The task's index; for a task that AddTask refused, the index it would have had.
  int TaskIndex = -1;
  const runtime::LogSource* Source = nullptr;  // the task, or the logger for the libraries' lines
  std::uint32_t ThreadID = 0;
  runtime::TLogLevel Level = runtime::llInfo;
  runtime::TLogLevel TaskLogLevel = runtime::llInfo;  // the task's level when the line passed it
  std::string Text;
};

using TTaskLogEvent = std::function<void(TCustomVidrel& Sender, const TTaskLogLine& ALine)>;

// Threads: every operation is called on the main thread, the owner of the component's event queue
// (EventQueue(): the host binds it and serves it from its loop; while it has no owner, calls for the main
// thread run on the worker itself). Events come from worker threads: OnProgress and OnPreviewBitmap through
// the event queue when TriggerEventInMainThread (the worker waits meanwhile), OnCustomHook always on the
// worker, OnTerminate on a thread of its own in asynchronous runs and on the running thread in synchronous
// ones. The tasks' preview windows and the binding of libraries they load late go through the event queue
// too. Every wait of the main thread for the component's threads serves the queue. OnTaskLog always runs on
// the thread that logs (a task's worker, one of its pipeline's threads, or the main thread during AddTask and
// SetOutputFile), lines of one task from several threads at once: a line must never wait for a main thread
// that may be waiting for that very worker.
class TCustomVidrel : public runtime::TFFBaseComponent {
 public:
  static constexpr int kMaxOutputFiles = 20;

  TCustomVidrel();
  // Stops every task, waits for them and for the termination threads (serving the event queue), then shuts
  // the queue down.
  ~TCustomVidrel() override;
  TCustomVidrel(const TCustomVidrel&) = delete;
  TCustomVidrel& operator=(const TCustomVidrel&) = delete;

  std::string LogSourceName() const override { return "TVidrel"; }

  // Binds the engine's media libraries from the folder (else through the system's search).
  bool LoadMediaLibraries(const std::filesystem::path& path);

  // Returns the new task's index, or -1 with the reason in LastErrorText().
  int AddTask(const std::string& file_name, TInputOptions* options = nullptr);
  // An index outside the list throws std::out_of_range; other failures return false with LastErrorText().
  bool SetOutputFile(int task_index, const std::string& file_name, TOutputOptions* options = nullptr);
  // Count > 0: tasks run on worker threads, at most Count at a time. Count <= 0: one after another on the
  // calling thread, returning after the all-done notification.
  void StartTask(int count);
  void PauseTask();
  void ResumeTask();
  void StopTask(bool wait);
  void ClearTasks();

  const std::string& LastErrorText() const { return last_error_text_; }
  int TaskCount() const { return tasks_.Count(); }
  TFFmpeg& Task(int index) { return tasks_.Get(index); }

  // Properties.
  std::string About;
  const std::string& Version() const { return version_; }
  bool Preview() const { return preview_; }
  void SetPreview(bool value);
  bool PreviewBitmap() const { return preview_bitmap_; }
  void SetPreviewBitmap(bool value);
  int ProgressInterval() const { return progress_interval_; }
  void SetProgressInterval(int milliseconds) {
    progress_interval_ = milliseconds <= 100 ? 100 : milliseconds;
  }
  TThreadPriority ThreadPriority() const { return thread_priority_; }
  void SetThreadPriority(TThreadPriority value) { thread_priority_ = value; }
  bool TriggerEventInMainThread() const { return trigger_in_main_thread_; }
  void SetTriggerEventInMainThread(bool value) { trigger_in_main_thread_ = value; }

  void SetOnCustomHook(TCustomHookEvent handler);
  void SetOnPreviewBitmap(TPreviewBitmapEvent handler);
  void SetOnProgress(TProgressEvent handler);
  void SetOnTerminate(TTerminateEvent handler);
  // Each task's log goes to the handler, filtered at the task's own level ("loglevel"), so that the logs of
  // engines converting at the same time stay apart. Without a handler the lines go to the process logger.
  void SetOnTaskLog(TTaskLogEvent handler);

  bool Working() const { return working_; }

  // The queue of the calls the component's threads hand to the main thread. The host binds its owner (the
  // thread that calls the operations) and serves it; see the class comment.
  runtime::DispatchQueue& EventQueue() { return events_; }

  // The component's media probe, which the shell borrows to read files (main thread, or one intake worker
  // while no run can start).
  probe::TAVProbe& Probe() { return probe_; }

 protected:
  // The task kind this component runs.
  virtual std::unique_ptr<TFFmpeg> CreateTask();

  virtual void DoCustomHook(TCustomFFmpeg& task, runtime::Bitmap& bitmap, int frame_number, std::int64_t pts,
                            bool& update, bool& stop_hook);
  virtual void DoPreviewBitmap(TCustomFFmpeg& task, const runtime::Bitmap& bitmap, int frame_number,
                               std::int64_t pts);
  virtual void DoProgress(TCustomFFmpeg& task, int file_index, int frame_number, int fps, float quality,
                          float bit_rate, std::int64_t size, std::int64_t current_time,
                          std::int64_t total_duration);
  virtual void DoTerminate(TCustomFFmpeg& task);

 private:
  void CheckWorking(const char* operation) const;
  // Points the task's log at OnTaskLog, or at the process logger while there is no handler.
  void RouteTaskLog(TFFmpeg& task, int task_index);
  void DoTaskLog(const TFFmpeg& task, int task_index, const runtime::LogSource* source,
                 std::uint32_t thread_id, runtime::TLogLevel level, const std::string& text);
  // Progress and preview events run through the event queue when TriggerEventInMainThread (the caller
  // waits).
  void RaiseOnEventThread(const std::function<void()>& call);
  void ApplyOutputOptions(TFFmpeg& task, TOutputOptions& options);
  void StartNextTask();
  void AllTasksDone();
  void DeliverTermination(const TTerminateInfo& info);
  void JoinFinishedNotifiers(bool all);

  // Declared first, so that it goes last: the component's threads are joined before it shuts down.
  runtime::DispatchQueue events_;

  const std::string version_ = "3.1";
  std::string last_error_text_;  // main thread
  probe::TAVProbe probe_;
  // Changed on the main thread only while no task runs; read meanwhile by every worker (the index of a task
  // in its events, the next task to start).
  TFFmpegList tasks_;

  // Run bookkeeping, read and changed only under terminate_lock_: by the main thread's start loop and stop,
  // and by each terminating thread, which also starts the next task. With several tasks at a time those are
  // several threads at once.
  int finished_count_ = 0;
  int next_task_index_ = -1;
  int pending_count_ = 0;
  std::atomic<bool> all_terminated_{false};  // written under terminate_lock_, read anywhere
  std::atomic<bool> asynchronous_{false};    // written under terminate_lock_, read anywhere
  std::atomic<bool> working_{false};         // set by StartTask, cleared by ClearTasks (main thread)

  std::atomic<bool> preview_{false};
  std::atomic<bool> preview_bitmap_{false};
  std::atomic<int> progress_interval_{500};
  std::atomic<TThreadPriority> thread_priority_{tpNormal};
  std::atomic<bool> trigger_in_main_thread_{true};

  // The handlers; copied out under handlers_mutex_, which is never held while a handler runs.
  mutable std::mutex handlers_mutex_;
  TCustomHookEvent on_custom_hook_;
  TPreviewBitmapEvent on_preview_bitmap_;
  TProgressEvent on_progress_;
  TTerminateEvent on_terminate_;
  TTaskLogEvent on_task_log_;

  // One lock per event kind; each serialises its event across tasks and guards its record.
  std::mutex hook_lock_;
  std::mutex preview_lock_;
  std::mutex progress_lock_;
  std::recursive_mutex terminate_lock_;  // a synchronous run terminates inside the start loop
  THookInfo hook_info_;
  TPreviewInfo preview_info_;
  TProgressInfo progress_info_;
  TTerminateInfo terminate_info_;

  // Threads that deliver OnTerminate in asynchronous runs; joined once done, and all in the destructor.
  struct Notifier {
    std::thread Thread;
    std::shared_ptr<runtime::ManualResetEvent> Done;  // shared with the thread, which sets it last
  };
  std::mutex notifiers_mutex_;  // guards notifiers_
  std::vector<Notifier> notifiers_;
};

class TVidrel : public TCustomVidrel {};

}  // namespace engine
