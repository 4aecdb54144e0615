/*
 * Runs the --engine mode: a single job on a one-lane conversion queue, whose start callback hands
 * the request's input, output and raw option lines straight to the engine, with no profile or
 * window choices. RunEngineMode sets up the interrupt, the main loop and the progress printer.
 * Convert builds the engine, binds its libraries and drives the queue until the listener sees
 * AllDone. The outcome the listener kept becomes the "Done" or "Abort" line on stdout, or the
 * error on stderr, and the exit status.
 */
#include "cli/engine_mode.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "cli/engine_run.h"
#include "cli/interrupt_request.h"
#include "cli/progress_line.h"
#include "engine/vidrel.h"
#include "queue/conversion_queue.h"
#include "queue/vidrel_job_engine.h"

namespace cli {
namespace {

// Used both as the engine's progress interval in milliseconds and as the printer's interval.
constexpr std::chrono::milliseconds kProgressInterval{500};

// Tells the run's one job to the progress line and keeps its outcome.
class EngineModeListener final : public queue::QueueListener {
 public:
  explicit EngineModeListener(ProgressPrinter& printer) : printer_(printer) {}

  void JobStarted(std::size_t, const std::string&) override {}
  void JobProgress(std::size_t, const engine::TProgressInfo& info) override {
    printer_.Report(info, ProgressPrinter::Clock::now());
  }
  void JobFinished(std::size_t, queue::JobState state, const std::string& reason) override {
    // kDone and kStopped map to their outcomes; every other state is a failure carrying the
    // queue's reason, passed through Failure.
    switch (state) {
      case queue::JobState::kDone:
        result_ = RunResult{Outcome::kDone, {}};
        break;
      case queue::JobState::kStopped:
        result_ = RunResult{Outcome::kAborted, {}};
        break;
      default:
        result_ = Failure(reason);
        break;
    }
  }
  // over_ is what DriveQueue watches by reference; the loop returns in the round after this sets
  // it.
  void AllDone(const queue::QueueCounts&, bool) override { over_ = true; }

  const bool& Over() const { return over_; }
  const RunResult& Result() const { return result_; }

 private:
  ProgressPrinter& printer_;
  bool over_ = false;
  // Stays as this failure when the queue ends without reporting a finished job.
  RunResult result_ = Failure("the conversion was not started");
};

// The job as the request gives it: the engine's own options, no profile and no read-back.
profiles::JobStart StartRequest(const EngineRequest& request, engine::TCustomVidrel& vidrel,
                                engine::TOutputOptions& output_options) {
  profiles::JobStart start;
  start.OutputPath = request.Output;
  engine::TInputOptions input_options;
  engine::InitInputOptions(input_options);
  input_options.ExtOptions = OptionText(request.InputOptions);
  // A negative task number means the input was refused: FailureText carries the engine's reason,
  // and Started stays false.
  const int task = vidrel.AddTask(request.Input, &input_options);
  if (task < 0) {
    start.FailureText = vidrel.LastErrorText();
    return start;
  }
  engine::InitOutputOptions(output_options);
  output_options.ExtOptions = OptionText(request.OutputOptions);
  if (!vidrel.SetOutputFile(task, request.Output, &output_options)) {
    start.FailureText = vidrel.LastErrorText();
    // The input task added above is cleared, so no task without an output is left in the engine.
    vidrel.ClearTasks();
    return start;
  }
  vidrel.StartTask(1);
  // Started is set only after both the input and the output were accepted.
  start.Started = true;
  return start;
}

// Everything that needs the engine; the engine is gone (its workers joined, the output closed) when it
// returns.
RunResult Convert(const EngineRequest& request, MainLoopWaiter& waiter, ProgressPrinter& printer,
                  const InterruptRequest& interrupt) {
  // The start callback ignores the window choices, source and attempt it is given, and builds the
  // job from the request alone.
  auto lane = std::make_unique<queue::VidrelJobEngine>(
      [&request](engine::TCustomVidrel& vidrel, const profiles::WindowChoices&, const profiles::JobSource&,
                 engine::TOutputOptions& output_options,
                 const profiles::JobAttempt&) { return StartRequest(request, vidrel, output_options); });
  engine::TVidrel& vidrel = lane->Vidrel();
  // The engine's event queue is bound to this thread before the run starts, so its calls run in
  // DriveQueue's rounds.
  waiter.Serve(vidrel.EventQueue());
  std::string error;
  // Returning here drops the lane, and the engine with it, before any conversion queue exists.
  if (!BindMediaLibraries(vidrel, error)) return Failure(error);
  vidrel.SetProgressInterval(static_cast<int>(kProgressInterval.count()));

  EngineModeListener listener(printer);
  std::vector<std::unique_ptr<queue::JobEngine>> lanes;
  lanes.push_back(std::move(lane));
  queue::ConversionQueue conversions(std::move(lanes), listener);
  // Declared after the queue that owns the engine: it goes first.
  const EngineMessagesOnStderr engine_messages(vidrel);
  conversions.Add(profiles::JobSource{request.Input});
  conversions.Start(profiles::WindowChoices{});
  // No between callback: EngineMessagesOnStderr prints messages as they arrive, so nothing is
  // collected for the loop to print.
  DriveQueue(conversions, waiter, interrupt, listener.Over(), nullptr);
  return listener.Result();
}

}  // namespace

int RunEngineMode(const EngineRequest& request) {
  // Declared before the engine inside Convert, so all of them outlive it and its threads.
  const InterruptRequest interrupt;
  MainLoopWaiter waiter;
  // The printer is told whether stderr is a terminal.
  ProgressPrinter printer(stderr, ::isatty(STDERR_FILENO) == 1, kProgressInterval);

  RunResult result;
  // An exception from building or driving the engine becomes a failure, so the printer is still
  // finished and the exit status is 1.
  try {
    result = Convert(request, waiter, printer, interrupt);
  } catch (const std::exception& error) {
    result = Failure(error.what());
  }
  // The progress line is ended before "Done", "Abort" or the error text is written.
  printer.Finish();
  switch (result.Kind) {
    case Outcome::kDone:
      std::puts("Done");
      return 0;
    case Outcome::kAborted:
      // A stopped run prints "Abort" on stdout and, like a failure, exits with 1.
      std::puts("Abort");
      return 1;
    case Outcome::kFailed:
      break;
  }
  std::fprintf(stderr, "tarvello-convert: %s\n", result.ErrorText.c_str());
  return 1;
}

}  // namespace cli
