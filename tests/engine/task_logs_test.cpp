// Each engine's tasks log through a sink of their own: two engines converting at the same time each hear only
// their own task's lines (its messages and the libraries' lines on its threads), at their own task's level.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>

#include "engine/number_syntax.h"
#include "engine_test_support.h"
#include "support/media_fixtures.h"

namespace engine_test {
namespace {

using engine::TTaskLogLine;

// One engine with everything its task said and its terminations. The engine goes first: its handlers write
// into the rest until it is gone.
struct LoggedEngine {
  mutable std::mutex Mutex;  // guards Lines
  std::vector<TTaskLogLine> Lines;
  TerminateLog Terminations;
  std::unique_ptr<engine::TOutputOptions> Output;
  engine::TVidrel Vidrel;

  std::vector<TTaskLogLine> Taken() const {
    std::lock_guard lock(Mutex);
    return Lines;
  }
};

// What the process logger's own handler heard: lines that belong to no task.
class ProcessLines {
 public:
  ProcessLines() {
    runtime::Logger().SetTriggerEventInMainThread(false);
    runtime::Logger().SetOnLog(
        [this](const runtime::LogSource*, std::uint32_t, runtime::TLogLevel, const std::string& line) {
          std::lock_guard lock(mutex_);
          text_ += line + "\n";
        });
  }
  ~ProcessLines() { runtime::Logger().SetOnLog(nullptr); }
  std::string Text() const {
    std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

bool Mentions(const TTaskLogLine& line, const std::string& word) {
  return line.Text.find(word) != std::string::npos;
}

std::string Listing(const std::vector<TTaskLogLine>& lines) {
  std::string text;
  for (const TTaskLogLine& line : lines)
    text += "[" + std::to_string(line.Level) + " thread " + std::to_string(line.ThreadID) + "] " + line.Text +
            "\n";
  return text;
}

class TaskLogs : public ::testing::Test {
 protected:
  static constexpr std::size_t kFirst = 0;
  static constexpr std::size_t kSecond = 1;

  void SetUp() override {
    runtime::Logger().SetLogLevel(runtime::llInfo);
    folder_ = TestFolder();
    // Sounds of their own names, so that each line that names a file tells whose it is.
    sources_ = {
        media_test::Fixture("task-log-first.wav", "-f lavfi -i sine=frequency=440:duration=3 -ac 2"),
        media_test::Fixture("task-log-second.wav", "-f lavfi -i sine=frequency=880:duration=3 -ac 2")};
    ASSERT_FALSE(sources_[kFirst].empty());
    ASSERT_FALSE(sources_[kSecond].empty());
    for (std::size_t at = 0; at < engines_.size(); ++at) {
      LoggedEngine& logged = engines_[at];
      ASSERT_TRUE(logged.Vidrel.LoadMediaLibraries(runtime::ProgramFolder()))
          << logged.Vidrel.LastErrorText();
      logged.Vidrel.SetProgressInterval(100);
      logged.Vidrel.SetTriggerEventInMainThread(false);
      logged.Vidrel.SetOnTaskLog([&logged](engine::TCustomVidrel&, const TTaskLogLine& line) {
        std::lock_guard lock(logged.Mutex);
        logged.Lines.push_back(line);
      });
      logged.Vidrel.SetOnProgress([this, at](engine::TCustomVidrel&, engine::PProgressInfo info) {
        std::lock_guard lock(timeline_mutex_);
        timeline_.emplace_back(at, info->FileIndex < 0);
      });
      logged.Vidrel.SetOnTerminate([&logged](engine::TCustomVidrel&, const engine::TTerminateInfo& info) {
        logged.Terminations.Record(info);
      });
    }
  }

  // The source read at its own pace ("re"), so that the two conversions overlap for seconds.
  void AddTask(std::size_t at, const std::string& input_options, const std::string& output_name) {
    LoggedEngine& logged = engines_[at];
    engine::TInputOptions input;
    engine::InitInputOptions(input);
    input.ExtOptions = "re=1\r\n" + input_options;
    const int task = logged.Vidrel.AddTask(sources_[at].string(), &input);
    ASSERT_EQ(task, 0) << logged.Vidrel.LastErrorText();
    logged.Output = std::make_unique<engine::TOutputOptions>();
    engine::InitOutputOptions(*logged.Output);
    logged.Output->ExtOptions = "acodec=mp2";
    ASSERT_TRUE(logged.Vidrel.SetOutputFile(task, (folder_ / output_name).string(), logged.Output.get()))
        << logged.Vidrel.LastErrorText();
  }

  // Both were converting at once: each reported progress before the other's last report.
  bool RanTogether() const {
    std::lock_guard lock(timeline_mutex_);
    const auto position = [this](std::size_t engine, bool last) {
      const auto found = std::find(timeline_.begin(), timeline_.end(), std::pair{engine, last});
      return found == timeline_.end() ? -1L : static_cast<long>(found - timeline_.begin());
    };
    const long first_start = position(kFirst, false), first_end = position(kFirst, true);
    const long second_start = position(kSecond, false), second_end = position(kSecond, true);
    if (first_start < 0 || first_end < 0 || second_start < 0 || second_end < 0) return false;
    return first_start < second_end && second_start < first_end;
  }

  std::filesystem::path folder_;
  std::array<std::filesystem::path, 2> sources_;
  mutable std::mutex timeline_mutex_;
  std::vector<std::pair<std::size_t, bool>> timeline_;  // engine, last report; in the order raised
  std::array<LoggedEngine, 2> engines_;
};

TEST_F(TaskLogs, TwoEnginesConvertingAtOnceEachHearOnlyTheirTaskAtTheirTasksLevel) {
  const ProcessLines process;
  AddTask(kFirst, "loglevel=debug", "task-log-first-out.mp2");
  AddTask(kSecond, "", "task-log-second-out.mp2");
  const std::uint32_t main_thread = runtime::CurrentThreadId();

  engines_[kFirst].Vidrel.StartTask(1);
  engines_[kSecond].Vidrel.StartTask(1);
  ASSERT_TRUE(WaitServing(
      [&] {
        // The task's own notification and the all-done one come in no fixed order.
        return std::all_of(engines_.begin(), engines_.end(), [](const LoggedEngine& logged) {
          return logged.Terminations.CountOf(-1) > 0 && logged.Terminations.CountOf(0) > 0;
        });
      },
      std::chrono::seconds(120)));
  for (const LoggedEngine& logged : engines_) {
    ASSERT_EQ(logged.Terminations.CountOf(0), 1);
    for (const engine::TTerminateInfo& outcome : logged.Terminations.Infos()) {
      EXPECT_TRUE(outcome.Finished) << outcome.ExceptionMessage;
      EXPECT_FALSE(outcome.ExceptionRaised) << outcome.ExceptionMessage;
    }
  }
  EXPECT_TRUE(RanTogether()) << "the two conversions did not overlap";

  const std::array<std::string, 2> names = {"task-log-first", "task-log-second"};
  for (std::size_t at : {kFirst, kSecond}) {
    SCOPED_TRACE(names[at]);
    const std::vector<TTaskLogLine> lines = engines_[at].Taken();
    const std::string& own = names[at];
    const std::string& other = names[1 - at];
    // The libraries' account of the input, during AddTask on the main thread, and of the output, on the
    // task's worker.
    const auto input_line = std::find_if(lines.begin(), lines.end(), [&](const TTaskLogLine& line) {
      return Mentions(line, "Input #0") && Mentions(line, own + ".wav");
    });
    const auto output_line = std::find_if(lines.begin(), lines.end(), [&](const TTaskLogLine& line) {
      return Mentions(line, "Output #0") && Mentions(line, own + "-out.mp2");
    });
    ASSERT_NE(input_line, lines.end()) << Listing(lines);
    ASSERT_NE(output_line, lines.end()) << Listing(lines);
    EXPECT_EQ(input_line->Source, &runtime::Logger());
    EXPECT_EQ(input_line->ThreadID, main_thread);
    EXPECT_NE(output_line->ThreadID, main_thread);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const TTaskLogLine& line) {
      return Mentions(line, "Stream mapping:");
    })) << "the task's own messages";
    for (const TTaskLogLine& line : lines) {
      EXPECT_FALSE(Mentions(line, other)) << "a line of the other task: " << line.Text;
      EXPECT_EQ(line.TaskIndex, 0);
    }
  }

  // The first task asked for debug lines and has them; the second stays at the process level.
  const std::vector<TTaskLogLine> first = engines_[kFirst].Taken();
  const std::vector<TTaskLogLine> second = engines_[kSecond].Taken();
  EXPECT_TRUE(std::any_of(first.begin(), first.end(), [](const TTaskLogLine& line) {
    return line.Level == runtime::llDebug;
  })) << Listing(first);
  EXPECT_EQ(first.back().TaskLogLevel, runtime::llDebug);
  // Among them the libraries' lines of the pipeline's stage threads (the resampler set up where the sound is
  // encoded), neither the main thread nor the task's worker.
  const auto worker_line = std::find_if(
      first.begin(), first.end(), [](const TTaskLogLine& line) { return Mentions(line, "pipelined run"); });
  ASSERT_NE(worker_line, first.end()) << Listing(first);
  EXPECT_TRUE(std::any_of(first.begin(), first.end(), [&](const TTaskLogLine& line) {
    return line.Source == &runtime::Logger() && line.ThreadID != main_thread &&
           line.ThreadID != worker_line->ThreadID;
  })) << Listing(first);
  for (const TTaskLogLine& line : second) {
    EXPECT_EQ(line.TaskLogLevel, runtime::llInfo) << line.Text;
    EXPECT_NE(line.Level, runtime::llDebug) << line.Text;
    if (line.Source == &runtime::Logger()) {
      EXPECT_LE(line.Level, runtime::llInfo) << "a library line above the task's level: " << line.Text;
    }
  }
  EXPECT_EQ(runtime::Logger().LogLevel(), runtime::llInfo) << "a task's level is its own";

  // Nothing of either task went to the process's handler.
  const std::string stray = process.Text();
  for (const std::string& name : names)
    EXPECT_EQ(stray.find(name), std::string::npos) << stray;
}

TEST_F(TaskLogs, LoglevelOptionSetsTheTasksLevelAndTheLibrariesFollowTheMostVerboseTask) {
  const std::pair<const char*, runtime::TLogLevel> accepted[] = {{"debug", runtime::llDebug},
                                                                 {"Quiet", runtime::llQuiet},
                                                                 {"24", runtime::llWarning},
                                                                 {"verbose", runtime::llVerbose}};
  {
    engine::TFFmpeg task;
    task.Reset();
    engine::TFFmpeg other;
    other.Reset();
    EXPECT_FALSE(task.TaskLogSink().HasOwnLevel());
    for (const auto& [text, level] : accepted) {
      SCOPED_TRACE(text);
      task.SetOption("loglevel", text);
      EXPECT_EQ(task.TaskLogSink().Level(), level);
      EXPECT_EQ(other.TaskLogSink().Level(), runtime::llInfo);
      EXPECT_EQ(runtime::Logger().LogLevel(), runtime::llInfo);
      EXPECT_EQ(runtime::avutil().av_log_get_level(),
                runtime::LibraryLevelOf(std::max(level, runtime::llInfo)));
    }
    for (const char* text : {"loud", "", "3.5"}) {
      SCOPED_TRACE(text);
      EXPECT_THROW(task.SetOption("loglevel", text), engine::ConversionError);
      EXPECT_EQ(task.TaskLogSink().Level(), runtime::llVerbose);
    }
    // The libraries' own "debug" flags raise the level of the task that sets them, like its "loglevel".
    other.SetOption("debug", "mb_type");
    EXPECT_EQ(other.TaskLogSink().Level(), runtime::llDebug);
    EXPECT_EQ(runtime::Logger().LogLevel(), runtime::llInfo);
  }
  EXPECT_EQ(runtime::avutil().av_log_get_level(), runtime::LibraryLevelOf(runtime::llInfo))
      << "the tasks are gone, and so are their levels";
}

}  // namespace
}  // namespace engine_test
