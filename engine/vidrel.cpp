/*
 * Keeps a list of transcoding tasks, sets each up from input and output options, runs them one
 * after another on the caller's thread or several at a time on their own workers, and passes their
 * log lines, hooks, previews, progress and terminations to handlers the caller sets. Each handler
 * is copied out under handlers_mutex_ before it is called, so it can be replaced while events
 * arrive. The start counters are shared by StartTask, StopTask and DoTerminate under
 * terminate_lock_, and in asynchronous runs each termination starts the next pending task. Set-up
 * calls throw while a run is working, and ClearTasks is refused until every task has terminated.
 */
#include "engine/vidrel.h"

#include <optional>
#include <stdexcept>

#include "engine/ffmpeg_exception.h"
#include "engine/option_groups.h"
#include "engine/option_value_text.h"
#include "runtime/library_loader.h"
#include "runtime/log_sink.h"
#include "runtime/logger.h"

namespace engine {

TCustomVidrel::TCustomVidrel() = default;

// Zeroing pending_count_ first means a task that ends during the stop finds nothing pending, so
// DoTerminate starts no further task.
TCustomVidrel::~TCustomVidrel() {
  {
    std::lock_guard lock(terminate_lock_);
    pending_count_ = 0;
  }
  tasks_.ForEach([](TFFmpeg& task) { task.Stop(true); });
  tasks_.TakeAll();  // the tasks have ended; their destructors release what they hold
  // With all set, every notifier thread is taken, finished or not, so none outlives the component.
  JoinFinishedNotifiers(true);
  // No event delivery may still be under way when the locks go.
  { std::lock_guard lock(hook_lock_); }
  { std::lock_guard lock(preview_lock_); }
  { std::lock_guard lock(progress_lock_); }
  { std::lock_guard lock(terminate_lock_); }
  // The queue shuts down only after the emptied locks show that no handler is still reading the
  // shared event records.
  events_.Shutdown();
}

bool TCustomVidrel::LoadMediaLibraries(const std::filesystem::path& path) {
  runtime::TFFmpegLoader& loader = runtime::FFmpegLoader();
  loader.SetLibraryPath(path);
  const bool loaded = loader.LoadLibraries(runtime::EngineLibraries);
  // The loader's own text is kept as the component's last error.
  if (!loaded) last_error_text_ = loader.LastError();
  return loaded;
}

void TCustomVidrel::CheckWorking(const char* operation) const {
  // For example, AddTask during a run throws "Cannot AddTask while working.".
  if (working_) throw EngineStateError(std::string("Cannot ") + operation + " while working.");
}

std::unique_ptr<TFFmpeg> TCustomVidrel::CreateTask() {
  return std::make_unique<TFFmpeg>();
}

// Returns the new task's index, or -1 with last_error_text_ set. A task refused at any step is
// freed by its unique_ptr and is never added.
int TCustomVidrel::AddTask(const std::string& file_name, TInputOptions* options) {
  CheckWorking("AddTask");
  std::unique_ptr<TFFmpeg> task;
  std::optional<runtime::LogSinkScope> log_scope;
  try {
    task = CreateTask();
    task->SetEventQueue(&events_);
    // Everything the set-up says is the new task's, the lines of a refused input included.
    RouteTaskLog(*task, tasks_.Count());
    // Held in an optional declared outside the try, so every line logged on this thread until
    // AddTask returns goes to the new task's sink.
    log_scope.emplace(&task->TaskLogSink());
    task->Reset();
    task->SetVerbosity(1);
    task->SetPreviewFlags(preview_, preview_bitmap_);
    task->OnTaskPreviewBitmap = [this](TCustomFFmpeg& t, const runtime::Bitmap& bitmap, int frame,
                                       std::int64_t pts) { DoPreviewBitmap(t, bitmap, frame, pts); };
    if (options != nullptr) {
      // The caller's options object is filled in with the input name when it names none.
      if (options->FileName.empty()) options->FileName = file_name;
      task->ApplyOptionText(options->ExtOptions, ogGeneral);
      task->ApplyOptionText(options->ExtOptions, ogCodecNames);
      if (!options->FileFormat.empty()) task->SetOption("f", options->FileFormat);
      // The start time is set only when given, and is passed as microsecond text.
      if (options->StartTime != kUnsetTime) task->SetOption("ss", MicrosecondsText(options->StartTime));
      if (options->ProgramID >= 0) task->SetOption("programid", std::to_string(options->ProgramID));
      task->Pending().LeftOutStreams = options->LeftOutStreams;
      for (const std::string& note : options->Notes)
        runtime::Log(task.get(), runtime::llInfo, note);
    }
    if (!task->OpenInput(file_name)) {
      last_error_text_ = task->TaskErrorText();
      return -1;
    }
    if (options != nullptr) {
      // The duration and subtitle files need the opened input. The first subtitle file that fails
      // to open ends the call with -1.
      if (options->Duration != kUnsetTime) task->SetMeasuredDuration(options->Duration);
      for (const TSubtitleFile& subtitles : options->SubtitleFiles) {
        if (!task->OpenSubtitleFile(subtitles.FileName, subtitles.Language)) {
          last_error_text_ = task->TaskErrorText();
          return -1;
        }
      }
    }
  } catch (const std::exception& error) {
    last_error_text_ = error.what();
    return -1;
  }
  // Progress and termination handlers are attached only after set-up succeeded, so a refused task
  // raises neither.
  task->OnTaskProgress = [this](TCustomFFmpeg& t, int file_index, int frame_number, int fps, float quality,
                                float bit_rate, std::int64_t size, std::int64_t current_time,
                                std::int64_t total_duration) {
    DoProgress(t, file_index, frame_number, fps, quality, bit_rate, size, current_time, total_duration);
  };
  task->OnTaskTerminate = [this](TCustomFFmpeg& t) { DoTerminate(t); };
  return tasks_.Add(std::move(task));
}

bool TCustomVidrel::SetOutputFile(int task_index, const std::string& file_name, TOutputOptions* options) {
  CheckWorking("SetOutputFile");
  TFFmpeg& task = tasks_.Get(task_index);
  // A task that already has kMaxOutputFiles outputs is refused, with the limit in the error text.
  if (static_cast<int>(task.OutputFiles().size()) >= kMaxOutputFiles) {
    last_error_text_ = "max output files " + std::to_string(kMaxOutputFiles) + " reached";
    return false;
  }
  bool join = false;
  const runtime::LogSinkScope log_scope(&task.TaskLogSink());
  try {
    if (options != nullptr) {
      if (options->FileName.empty()) options->FileName = file_name;
      // Output options go in before the file is opened. Options for new streams are applied only
      // after the file is open.
      ApplyOutputOptions(task, *options);
      join = options->Join;
    }
    if (task.OpenOutput(file_name, join) < 0) {
      last_error_text_ = task.TaskErrorText();
      return false;
    }
    if (options != nullptr) task.ApplyOptionText(options->ExtOptions, ogNewStreams);
  } catch (const std::exception& error) {
    last_error_text_ = error.what();
    return false;
  }
  return true;
}

void TCustomVidrel::StartTask(int count) {
  CheckWorking("StartTask");
  // A positive count starts at most that many tasks now and leaves the rest to DoTerminate. Zero
  // or less runs every task in turn from this call. For example, five tasks with count 2 start
  // two, and each termination then starts one more until none is pending.
  const bool asynchronous = count > 0;
  {
    std::lock_guard lock(terminate_lock_);
    finished_count_ = 0;
    next_task_index_ = 0;
    pending_count_ = tasks_.Count();
    all_terminated_ = false;
    asynchronous_ = asynchronous;
    working_ = true;
  }
  if (tasks_.Count() == 0) {
    // Nothing to run: the run is over at once, so the caller hears of it and may clear.
    std::lock_guard lock(terminate_lock_);
    // With no tasks, the final termination (index -1) is delivered at once.
    AllTasksDone();
    return;
  }
  if (asynchronous) {
    // Terminating workers start tasks too: both sides change the counters under the terminate lock.
    std::lock_guard lock(terminate_lock_);
    while (pending_count_ > 0 && count > 0) {
      StartNextTask();
      --count;
    }
    return;
  }
  // The lock is held only to read the count. The loop stops when StartNextTask has taken every
  // task, or when StopTask has zeroed the count.
  while (true) {
    {
      std::lock_guard lock(terminate_lock_);
      if (pending_count_ <= 0) break;
    }
    StartNextTask();
  }
}

// In asynchronous runs the caller holds terminate_lock_ (the main thread's start loop, or the thread of a
// task that has just ended), so a task's worker is made under it: StopTask, which takes the lock before it
// stops the tasks, finds every task started so far with its worker, and no task starts after it.
void TCustomVidrel::StartNextTask() {
  TFFmpeg* task = nullptr;
  {
    std::lock_guard lock(terminate_lock_);
    // Nothing starts once StopTask or the destructor has zeroed the count.
    if (pending_count_ <= 0) return;
    --pending_count_;
    task = &tasks_.Get(next_task_index_);
    ++next_task_index_;
  }
  // The interval is kept in milliseconds, so 500 becomes 500000 microseconds.
  task->SetProgressIntervalUs(static_cast<std::int64_t>(progress_interval_) * 1000);
  task->Start(asynchronous_, thread_priority_);
}

void TCustomVidrel::PauseTask() {
  tasks_.ForEach([](TFFmpeg& task) { task.Pause(); });
}

void TCustomVidrel::ResumeTask() {
  tasks_.ForEach([](TFFmpeg& task) { task.Resume(); });
}

void TCustomVidrel::StopTask(bool wait) {
  {
    std::lock_guard lock(terminate_lock_);
    // Zeroed before the tasks stop, so their terminations start no new task.
    pending_count_ = 0;
  }
  tasks_.ForEach([wait](TFFmpeg& task) { task.Stop(wait); });
}

void TCustomVidrel::ClearTasks() {
  {
    std::lock_guard lock(terminate_lock_);
    // Clearing is allowed once AllTasksDone has marked the run ended.
    if (working_ && !all_terminated_) throw EngineStateError("Cannot ClearTasks while working.");
  }
  tasks_.TakeAll();
  JoinFinishedNotifiers(false);
  last_error_text_.clear();
  std::lock_guard lock(terminate_lock_);
  finished_count_ = 0;
  // -1 marks that no run has started its tasks.
  next_task_index_ = -1;
  pending_count_ = 0;
  all_terminated_ = false;
  asynchronous_ = false;
  working_ = false;
}

void TCustomVidrel::SetPreview(bool value) {
  // Existing tasks get the new flag together with the current bitmap flag. The stored value serves
  // tasks added later.
  tasks_.ForEach([&](TFFmpeg& task) { task.SetPreviewFlags(value, preview_bitmap_); });
  preview_ = value;
}

void TCustomVidrel::SetPreviewBitmap(bool value) {
  tasks_.ForEach([&](TFFmpeg& task) { task.SetPreviewFlags(preview_, value); });
  preview_bitmap_ = value;
}

void TCustomVidrel::SetOnCustomHook(TCustomHookEvent handler) {
  // The handler setters take handlers_mutex_ because worker threads copy the handlers in the Do
  // methods.
  std::lock_guard lock(handlers_mutex_);
  on_custom_hook_ = std::move(handler);
}

void TCustomVidrel::SetOnPreviewBitmap(TPreviewBitmapEvent handler) {
  std::lock_guard lock(handlers_mutex_);
  on_preview_bitmap_ = std::move(handler);
}

void TCustomVidrel::SetOnProgress(TProgressEvent handler) {
  std::lock_guard lock(handlers_mutex_);
  on_progress_ = std::move(handler);
}

void TCustomVidrel::SetOnTerminate(TTerminateEvent handler) {
  std::lock_guard lock(handlers_mutex_);
  on_terminate_ = std::move(handler);
}

void TCustomVidrel::SetOnTaskLog(TTaskLogEvent handler) {
  {
    std::lock_guard lock(handlers_mutex_);
    on_task_log_ = std::move(handler);
  }
  int index = 0;
  // Every existing task is routed again, numbered in ForEach order.
  tasks_.ForEach([&](TFFmpeg& task) { RouteTaskLog(task, index++); });
}

void TCustomVidrel::RouteTaskLog(TFFmpeg& task, int task_index) {
  bool routed = false;
  {
    std::lock_guard lock(handlers_mutex_);
    routed = static_cast<bool>(on_task_log_);
  }
  if (!routed) {
    // Without a handler the sink forwards nothing.
    task.TaskLogSink().SetHandler(nullptr);
    return;
  }
  // The lambda keeps a reference to the task and its index, so a line is reported with the index
  // fixed at routing time.
  task.TaskLogSink().SetHandler([this, &task, task_index](const runtime::LogSource* source,
                                                          std::uint32_t thread_id, runtime::TLogLevel level,
                                                          const std::string& text) {
    DoTaskLog(task, task_index, source, thread_id, level, text);
  });
}

void TCustomVidrel::DoTaskLog(const TFFmpeg& task, int task_index, const runtime::LogSource* source,
                              std::uint32_t thread_id, runtime::TLogLevel level, const std::string& text) {
  TTaskLogEvent handler;
  {
    std::lock_guard lock(handlers_mutex_);
    handler = on_task_log_;
  }
  if (!handler) return;  // taken away since the line was routed here
  handler(*this, TTaskLogLine{task_index, source, thread_id, level, task.TaskLogSink().Level(), text});
}

void TCustomVidrel::DoCustomHook(TCustomFFmpeg& task, runtime::Bitmap& bitmap, int frame_number,
                                 std::int64_t pts, bool& update, bool& stop_hook) {
  TCustomHookEvent handler;
  {
    std::lock_guard lock(handlers_mutex_);
    handler = on_custom_hook_;
  }
  if (!handler) return;
  // hook_info_ is a single shared record, so hook_lock_ lets only one task's hook use it at a
  // time.
  std::lock_guard lock(hook_lock_);
  hook_info_ = THookInfo{tasks_.IndexOf(task), &bitmap, frame_number, pts, update, stop_hook};
  handler(*this, &hook_info_);  // on the worker thread, whatever TriggerEventInMainThread says
  // The handler's changes to the record are copied back into the worker's flags.
  update = hook_info_.Update;
  stop_hook = hook_info_.StopHook;
}

void TCustomVidrel::DoPreviewBitmap(TCustomFFmpeg& task, const runtime::Bitmap& bitmap, int frame_number,
                                    std::int64_t pts) {
  TPreviewBitmapEvent handler;
  {
    std::lock_guard lock(handlers_mutex_);
    handler = on_preview_bitmap_;
  }
  if (!handler) return;
  // Held across the raise so another task cannot overwrite preview_info_ while the handler reads
  // it. The bitmap pointer is valid only during the call.
  std::lock_guard lock(preview_lock_);
  preview_info_ = TPreviewInfo{tasks_.IndexOf(task), &bitmap, frame_number, pts};
  RaiseOnEventThread([&] { handler(*this, preview_info_); });
}

void TCustomVidrel::DoProgress(TCustomFFmpeg& task, int file_index, int frame_number, int fps, float quality,
                               float bit_rate, std::int64_t size, std::int64_t current_time,
                               std::int64_t total_duration) {
  TProgressEvent handler;
  {
    std::lock_guard lock(handlers_mutex_);
    handler = on_progress_;
  }
  if (!handler) return;
  // As with previews, the lock keeps progress_info_ fixed until the handler returns.
  std::lock_guard lock(progress_lock_);
  progress_info_ =
      TProgressInfo{tasks_.IndexOf(task), file_index,    frame_number, fps, quality, bit_rate, size,
                    current_time,         total_duration};
  RaiseOnEventThread([&] { handler(*this, &progress_info_); });
}

void TCustomVidrel::RaiseOnEventThread(const std::function<void()>& call) {
  // With trigger_in_main_thread_ set, the worker waits while the event queue runs the call.
  // Otherwise the call runs on the worker itself.
  if (trigger_in_main_thread_) {
    events_.RunAndWait(call);
  } else {
    call();
  }
}

// For example, three asynchronous tasks started one at a time: the first ends with two pending and
// starts the second, and so on. The third ends with none pending and finished_count_ 3, which
// reaches the count and ends the run. In synchronous runs the next start comes from StartTask's
// loop instead.
void TCustomVidrel::DoTerminate(TCustomFFmpeg& task) {
  std::lock_guard lock(terminate_lock_);
  DeliverTermination(
      TTerminateInfo{tasks_.IndexOf(task), task.Finished(), task.ExceptionRaised(), task.ExceptionMessage()});
  ++finished_count_;
  if (pending_count_ > 0) {
    if (asynchronous_) StartNextTask();
  } else if (finished_count_ >= tasks_.Count()) {
    AllTasksDone();
  }
}

// The caller holds terminate_lock_.
void TCustomVidrel::AllTasksDone() {
  if (all_terminated_) return;  // delivered once per run, however the last terminations interleave
  // Index -1 marks the end of the whole run rather than one task.
  DeliverTermination(TTerminateInfo{-1, true, false, {}});
  all_terminated_ = true;
}

// The caller holds terminate_lock_.
void TCustomVidrel::DeliverTermination(const TTerminateInfo& info) {
  TTerminateEvent handler;
  {
    std::lock_guard lock(handlers_mutex_);
    handler = on_terminate_;
  }
  if (!handler) return;
  terminate_info_ = info;
  if (!asynchronous_) {
    // In synchronous runs the handler runs right here, still under terminate_lock_.
    handler(*this, terminate_info_);
    return;
  }
  // Finished notifiers are reaped before another is added, so the list holds only those still
  // running.
  JoinFinishedNotifiers(false);
  auto done = std::make_shared<runtime::ManualResetEvent>(false);
  // The thread gets its own copy of the info, so a later termination overwriting terminate_info_
  // does not change what this handler sees.
  std::thread notifier([this, handler, info, done] {
    handler(*this, info);
    done->Set();
  });
  std::lock_guard lock(notifiers_mutex_);
  notifiers_.push_back(Notifier{std::move(notifier), std::move(done)});
}

// Notifiers are moved out under the mutex and joined after it is released, so the mutex is never
// held during a wait.
void TCustomVidrel::JoinFinishedNotifiers(bool all) {
  std::vector<Notifier> finished;
  {
    std::lock_guard lock(notifiers_mutex_);
    for (auto it = notifiers_.begin(); it != notifiers_.end();) {
      if (all || it->Done->IsSet()) {
        finished.push_back(std::move(*it));
        it = notifiers_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (Notifier& notifier : finished) {
    if (notifier.Thread.get_id() == std::this_thread::get_id()) {
      // A handler that ends the component from its own notifier: the thread ends on its own.
      notifier.Thread.detach();
      continue;
    }
    // A handler may be waiting for the main thread: on the main thread the wait serves the event queue.
    runtime::WaitServing(&events_, *notifier.Done);
    // The join comes after Done is set, once the handler has returned.
    notifier.Thread.join();
  }
}

}  // namespace engine
