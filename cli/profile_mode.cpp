/*
 * Runs the conversions the command line asks for with a chosen profile: it builds the window's
 * choices, opens one engine per lane, probes the files, and either prints the records each file
 * would get or queues them all and drives the queue until it is over. The listener turns queue
 * events into rows on a progress board, engine messages go through a queue that the main loop
 * drains, and a table of results and the exit status come last. Objects are declared in an order
 * that makes the signal catcher, waiter, board and listener outlive the engines and their threads.
 */
#include "cli/profile_mode.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/engine_run.h"
#include "cli/interrupt_request.h"
#include "cli/job_progress.h"
#include "cli/progress_board.h"
#include "cli/profile_choices.h"
#include "cli/record_text.h"
#include "engine/vidrel.h"
#include "queue/conversion_queue.h"
#include "queue/vidrel_job_engine.h"
#include "profiles/job_builder.h"
#include "profiles/source_facts.h"

namespace cli {
namespace {

constexpr std::chrono::milliseconds kProgressInterval{500};
// 128 plus the number of SIGINT, the status shells report for a program ended by Ctrl-C.
constexpr int kInterruptedStatus = 130;

struct FileResult {
  std::string File;
  std::string Output;
  std::string Result;  // "Done", "Fail", "Abort", or "Skipped" after Ctrl-C
  std::string Reason;
};

// Columns are at least as wide as their headings, "File" (4) and "Output" (6), and grow to fit the
// longest entry.
void PrintSummary(const std::vector<FileResult>& results) {
  std::size_t file_width = 4;
  std::size_t output_width = 6;
  for (const FileResult& result : results) {
    file_width = std::max(file_width, result.File.size());
    output_width = std::max(output_width, result.Output.size());
  }
  std::printf("%-7s  %-*s  %-*s  %s\n", "Result", static_cast<int>(file_width), "File",
              static_cast<int>(output_width), "Output", "Reason");
  for (const FileResult& result : results) {
    std::printf("%-7s  %-*s  %-*s  %s\n", result.Result.c_str(), static_cast<int>(file_width),
                result.File.c_str(), static_cast<int>(output_width), result.Output.c_str(),
                result.Reason.c_str());
  }
  std::fflush(stdout);
}

// The records each file would hand the engine (with a size target, those of its first run).
int ShowOptions(const profiles::WindowChoices& choices, const std::vector<profiles::JobSource>& sources,
                engine::TVidrel& vidrel) {
  // A file that throws prints its error and sets status 1, but the remaining files are still
  // shown.
  int status = 0;
  for (const profiles::JobSource& source : sources) {
    std::printf("[%s]\n", source.Path.c_str());
    try {
      const std::string output = profiles::OutputPathFor(choices, source.Path);
      engine::TInputOptions input_options;
      engine::InitInputOptions(input_options);
      input_options.FileName = source.Path;
      const profiles::SourceContents contents = profiles::ReadSourceContents(vidrel.Probe(), source.Path);
      profiles::ApplySourceContents(contents, input_options);
      engine::TOutputOptions output_options;
      profiles::FillOutputOptions(choices, source, vidrel.Probe(), output_options);
      // A size target's first run: its rate, and its first pass where there are two.
      if (const auto target = profiles::SizeTargetOf(choices)) {
        profiles::ApplySizeTargetOf(choices, profiles::FirstAttemptOf(target), contents, output,
                                    output_options);
      }
      std::printf("output=%s\n", output.c_str());
      for (const std::string& line : RecordLines(input_options))
        std::printf("input.%s\n", line.c_str());
      for (const std::string& line : RecordLines(output_options))
        std::printf("output.%s\n", line.c_str());
    } catch (const std::exception& error) {
      std::printf("error=%s\n", error.what());
      status = 1;
    }
    std::printf("\n");
  }
  return status;
}

// A job that never got an output path shows "-" in the table.
std::string OutputShown(const std::string& output_path) {
  return output_path.empty() ? "-" : output_path;
}

// Turns the queue's events into the progress board's rows (one per lane) and the lines of failures.
class ProfileModeListener final : public queue::QueueListener {
 public:
  // The listener holds a reference to the caller's pointer, because the queue takes the listener
  // when it is built; the pointer is only set after the queue exists.
  ProfileModeListener(ProgressBoard& board, bool with_bars, const queue::ConversionQueue*& conversions)
      : board_(board), with_bars_(with_bars), conversions_(conversions) {}

  void JobStarted(std::size_t job, const std::string& output_path) override {
    // Job numbers are shown from 1, as in "[1/3]".
    ProgressOf(job).Start(job + 1, conversions_->Jobs().size(), conversions_->Job(job).Source.Path,
                          output_path, cli::JobProgress::Clock::now());
  }
  void JobProgress(std::size_t job, const engine::TProgressInfo& info) override {
    ProgressOf(job).Report(info, cli::JobProgress::Clock::now());
  }
  void JobAttemptStarted(std::size_t job, const profiles::JobAttempt& attempt) override {
    ProgressOf(job).StartRun(profiles::AttemptLabel(attempt), cli::JobProgress::Clock::now());
  }
  void JobFinished(std::size_t job, queue::JobState state, const std::string& reason) override {
    // Only a started job has a row to close.
    if (conversions_->Job(job).Started) ProgressOf(job).Finish();
    if (state == queue::JobState::kFailed) {
      board_.Print("[" + std::to_string(job + 1) + "/" + std::to_string(conversions_->Jobs().size()) + "] " +
                   conversions_->Job(job).Source.Path + ": Fail: " + Failure(reason).ErrorText);
    }
  }
  // Over() returns a reference to this flag, so a loop holding it sees the change as soon as the
  // queue reports that everything is done.
  void AllDone(const queue::QueueCounts&, bool) override { over_ = true; }

  const bool& Over() const { return over_; }

 private:
  // The board's row of the lane the job runs on.
  cli::JobProgress& ProgressOf(std::size_t job) {
    // A job with no lane uses row 0; rows are created up to the lane's index, so a first event
    // from lane 2 creates rows 0, 1 and 2.
    const std::size_t lane = conversions_->Job(job).Lane.value_or(0);
    while (rows_.size() <= lane) {
      rows_.push_back(std::make_unique<cli::JobProgress>(board_, static_cast<int>(rows_.size()), with_bars_,
                                                         kProgressInterval));
    }
    return *rows_[lane];
  }

  ProgressBoard& board_;
  bool with_bars_;
  const queue::ConversionQueue*& conversions_;
  std::vector<std::unique_ptr<cli::JobProgress>> rows_;
  bool over_ = false;
};

FileResult ResultOf(const queue::QueueJob& job) {
  // Waiting, converting and skipped jobs keep "Skipped", the state of jobs that never finished
  // after Ctrl-C.
  FileResult result{job.Source.Path, OutputShown(job.OutputPath), "Skipped", ""};
  switch (job.State) {
    case queue::JobState::kDone:
      result.Result = "Done";
      // What the job left out of its source, as the warnings said while it ran.
      for (const std::string& note : job.Notes)
        result.Reason += (result.Reason.empty() ? "" : "; ") + note;
      break;
    case queue::JobState::kFailed:
      result.Result = "Fail";
      result.Reason = Failure(job.Reason).ErrorText;
      break;
    case queue::JobState::kStopped:
      result.Result = "Abort";
      result.Reason = "stopped by the user";
      break;
    case queue::JobState::kWaiting:
    case queue::JobState::kConverting:
    case queue::JobState::kSkipped:
      break;
  }
  return result;
}

}  // namespace

int RunProfileMode(const ProfileRequest& request) {
  // --list-profiles on its own ends here with status 0; when files are given as well, the
  // conversion follows.
  if (request.ListProfiles) {
    const std::string list = ProfileListText();
    std::fwrite(list.data(), 1, list.size(), stdout);
    if (request.Files.empty()) return 0;
  }
  profiles::WindowChoices choices;
  std::string problem;
  if (!ApplyProfileRequest(request, choices, problem)) {
    std::fprintf(stderr, "tarvello-convert: %s\n", problem.c_str());
    return 2;
  }
  // At least one lane and no more lanes than files: 4 jobs for 2 files give 2 lanes, and 0 jobs
  // give 1.
  const std::size_t lane_count =
      std::max<std::size_t>(1, std::min<std::size_t>(request.Jobs, request.Files.size()));

  // Declared before the engines, so all of them outlive them and their threads.
  const InterruptRequest interrupt;
  MainLoopWaiter waiter;
  // Bars and rows rewritten in place are only used when stderr is a terminal.
  const bool terminal = ::isatty(STDERR_FILENO) == 1;
  ProgressBoard board(stderr, terminal);
  // Stays null until the queue exists; the listener dereferences it in every callback.
  const queue::ConversionQueue* conversions_seen = nullptr;
  ProfileModeListener listener(board, terminal, conversions_seen);

  std::vector<std::unique_ptr<queue::JobEngine>> lanes;
  std::vector<engine::TVidrel*> engines;
  // Each lane gets its own engine, and the waiter serves that engine's event queue; any lane that
  // cannot bind its libraries ends the run with status 1.
  for (std::size_t at = 0; at < lane_count; ++at) {
    auto lane = std::make_unique<queue::VidrelJobEngine>();
    waiter.Serve(lane->Vidrel().EventQueue());
    std::string error;
    if (!BindMediaLibraries(lane->Vidrel(), error)) {
      std::fprintf(stderr, "tarvello-convert: %s\n", error.c_str());
      return 1;
    }
    lane->Vidrel().SetProgressInterval(static_cast<int>(kProgressInterval.count()));
    engines.push_back(&lane->Vidrel());
    lanes.push_back(std::move(lane));
  }
  if (engines.empty()) return 1;
  engine::TVidrel& first_engine = *engines[0];

  // What the file list shows after "Add Video": each file's picture size, read with the engine's probe. A
  // file the probe cannot read stays in the queue and fails when its turn comes.
  std::vector<profiles::JobSource> sources;
  for (const std::string& file : request.Files) {
    // Every file is probed with the first engine, before any conversion starts.
    const profiles::SourceFacts facts = profiles::ReadSourceFacts(first_engine.Probe(), file);
    sources.push_back(profiles::JobSourceOf(file, facts));
  }
  // With --show-options nothing is queued: the records are printed and their status is returned.
  if (request.ShowOptions) return ShowOptions(choices, sources, first_engine);

  queue::ConversionQueue conversions(std::move(lanes), listener);
  // Set before any job is added, so the listener can reach the queue from its first event on.
  conversions_seen = &conversions;
  for (const profiles::JobSource& source : sources)
    conversions.Add(source);
  // Declared after the queue that owns the engines: it goes first.
  QueuedEngineMessages engine_messages(waiter);
  for (engine::TVidrel* engine : engines)
    engine_messages.Listen(*engine);
  const auto print_engine_messages = [&] {
    for (const std::string& line : engine_messages.Take())
      board.Print("\n" + line);
  };

  conversions.Start(choices);
  // Runs until the listener's Over flag turns true, and watches the interrupt along the way.
  DriveQueue(conversions, waiter, interrupt, listener.Over(), print_engine_messages);
  // Prints messages that arrived after the loop's last drain.
  print_engine_messages();

  std::vector<FileResult> results;
  for (const queue::QueueJob& job : conversions.Jobs())
    results.push_back(ResultOf(job));
  PrintSummary(results);
  // A signal or any aborted job gives status 130, even when the other files finished.
  const bool interrupted =
      interrupt.Requested() || std::any_of(results.begin(), results.end(),
                                           [](const FileResult& result) { return result.Result == "Abort"; });
  if (interrupted) return kInterruptedStatus;
  const bool all_done = std::all_of(results.begin(), results.end(),
                                    [](const FileResult& result) { return result.Result == "Done"; });
  // Status 0 only when every file is Done; a skipped or failed file gives 1.
  return all_done ? 0 : 1;
}

}  // namespace cli
