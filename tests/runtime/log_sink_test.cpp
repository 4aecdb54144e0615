// Log routing: every line goes to the sink of the work it belongs to (the sender's own sink, else the one
// current on the logging thread), filtered at that sink's level; a line of no sink goes to the process
// logger.
#include "runtime/log_sink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "runtime/dispatch_queue.h"
#include "runtime/library_loader.h"
#include "runtime/logger.h"
#include "runtime/manual_reset_event.h"

namespace runtime {
namespace {

// One handled log line as a handler received it; `on_main_thread` tells whether the handler ran on
// the thread that built the recorder, and `sender` is compared by address only.
struct Line {
  const LogSource* sender;
  std::uint32_t thread_id;
  TLogLevel level;
  std::string text;
  bool on_main_thread;
};

// Collects handled lines from any thread; the handler captures `this`, so the recorder has to
// outlive any logging that can still reach that handler.
class LineRecorder {
 public:
  // The lambda locks because worker threads and the test thread can both deliver lines;
  // `on_main_thread` compares the handling thread with the id taken when the recorder was built.
  TLogEvent Handler() {
    return
        [this](const LogSource* sender, std::uint32_t thread_id, TLogLevel level, const std::string& text) {
          std::lock_guard lock(mutex_);
          lines_.push_back({sender, thread_id, level, text, std::this_thread::get_id() == main_thread_});
        };
  }
  // Returns a copy taken under the lock, so a test can inspect it while other threads may still
  // append.
  std::vector<Line> Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // Calls `Lines()` once, so all texts come from one snapshot, in the order the handler saw them.
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const Line& line : Lines())
      texts.push_back(line.text);
    return texts;
  }

 private:
  const std::thread::id main_thread_ = std::this_thread::get_id();  // the test's thread makes the recorder
  // Mutable so the const readers can lock it.
  mutable std::mutex mutex_;
  std::vector<Line> lines_;
};

// A sender with no sink of its own, so where its lines go depends only on the sink current on the
// logging thread.
class Component : public TFFBaseComponent {
 public:
  std::string LogSourceName() const override { return "component"; }
};

// A sender with a sink of its own, like a conversion task.
class RoutedComponent : public RoutedLogSource {
 public:
  std::string LogSourceName() const override { return "routed component"; }
  // Returning a non-null sink here makes every message of this sender go to it, whatever sink the
  // logging thread has current.
  LogSink* OwnLogSink() const override { return sink_.get(); }
  LogSink& Sink() { return *sink_; }

 private:
  // The sink is on the heap, so the pointer handed out by `OwnLogSink` keeps pointing at the same
  // sink for as long as the component owns it.
  std::unique_ptr<LogSink> sink_ = std::make_unique<LogSink>();
};

// The libraries are bound, so their callback and level are the real ones; the process handler records.
class LogRouting : public testing::Test {
 protected:
  // Loading the libraries installs their log callback, so `av_log` lines pass through the logger;
  // a failed load ends the test here. The level is reset to Info and main-thread delivery is
  // turned off, so handlers run on the logging thread, and only lines with no sink reach
  // `process_`.
  void SetUp() override {
    ASSERT_TRUE(FFmpegLoader().LoadLibraries(EngineLibraries)) << FFmpegLoader().LastError();
    Logger().SetLogLevel(llInfo);
    Logger().SetTriggerEventInMainThread(false);
    Logger().SetOnLog(process_.Handler());
  }
  // The handler is cleared before `process_`, a member, is destroyed after this; level and
  // main-thread delivery go back to what later tests expect.
  void TearDown() override {
    Logger().SetOnLog(nullptr);
    Logger().SetLogLevel(llInfo);
    Logger().SetTriggerEventInMainThread(true);
  }

  // Logs one component message and one library line, on a thread of its own with `sink` current there.
  static void LogOnThread(LogSink* sink, const Component& component, const std::string& name) {
    // Capturing by reference is fine because the thread is joined before this function returns.
    std::thread thread([&] {
      // The scope makes `sink` current on this thread only; a null sink means no sink is current.
      const LogSinkScope scope(sink);
      Log(&component, llWarning, name + " message");
      // A null context gives the line no prefix, and the trailing newline completes it so it is
      // delivered at once.
      avutil().av_log(nullptr, AV_LOG_WARNING, "%s library line\n", name.c_str());
    });
    // Joining also ensures both lines are recorded before the caller checks the recorders.
    thread.join();
  }

  // Receives only the lines that reach the process handler.
  LineRecorder process_;
};

// The three threads run one after another, each with a different current sink, so each recorder
// should get exactly that thread's two lines.
TEST_F(LogRouting, ThreadsWithoutASinkReachTheProcessHandlerAndThreadsWithOneOnlyTheirSink) {
  const Component component;
  LogSink first_sink;
  LogSink second_sink;
  LineRecorder first;
  LineRecorder second;
  first_sink.SetHandler(first.Handler());
  second_sink.SetHandler(second.Handler());

  // A null sink leaves the line to the process logger, so these go to `process_`.
  LogOnThread(nullptr, component, "plain");
  LogOnThread(&first_sink, component, "first");
  LogOnThread(&second_sink, component, "second");

  EXPECT_EQ(process_.Texts(), (std::vector<std::string>{"plain message", "plain library line"}));
  EXPECT_EQ(first.Texts(), (std::vector<std::string>{"first message", "first library line"}));
  EXPECT_EQ(second.Texts(), (std::vector<std::string>{"second message", "second library line"}));
  for (const LineRecorder* recorder : {&process_, &first, &second}) {
    const std::vector<Line> lines = recorder->Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].sender, &component);
    // Library lines arrive through the logger's callback, so the logger is their sender even when
    // a sink handles them.
    EXPECT_EQ(lines[1].sender, &Logger()) << "the libraries' lines come from the logger";
    EXPECT_EQ(lines[0].level, llWarning);
    EXPECT_EQ(lines[1].level, llWarning);
    EXPECT_EQ(lines[0].thread_id, lines[1].thread_id);
    // The handler is given the logging thread's id, which differs from the test thread's because
    // each line was logged on its own thread.
    EXPECT_NE(lines[0].thread_id, CurrentThreadId()) << "handled on the logging thread";
  }
}

// Scopes act as a per-thread stack: each one makes its sink current and, when it ends, restores
// the sink that was current before.
TEST_F(LogRouting, ScopesNestAndTheOuterSinkIsCurrentAgainAfterTheInnerOne) {
  const Component component;
  LogSink outer_sink;
  LogSink inner_sink;
  LineRecorder outer;
  LineRecorder inner;
  outer_sink.SetHandler(outer.Handler());
  inner_sink.SetHandler(inner.Handler());

  // The test thread starts with no sink current.
  EXPECT_EQ(CurrentLogSink(), nullptr);
  {
    const LogSinkScope outer_scope(&outer_sink);
    Log(&component, llError, "outer before");
    {
      const LogSinkScope inner_scope(&inner_sink);
      EXPECT_EQ(CurrentLogSink(), &inner_sink);
      Log(&component, llError, "inner");
      {
        // A null scope hides the sinks around it, so "none" reaches the process handler rather
        // than `inner_sink` or `outer_sink`.
        const LogSinkScope none(nullptr);
        Log(&component, llError, "none");
      }
    }
    EXPECT_EQ(CurrentLogSink(), &outer_sink);
    Log(&component, llError, "outer after");
  }
  EXPECT_EQ(CurrentLogSink(), nullptr);
  // With no scope left, the line goes to the process handler at the process level, Info.
  Log(&component, llError, "process");

  EXPECT_EQ(outer.Texts(), (std::vector<std::string>{"outer before", "outer after"}));
  EXPECT_EQ(inner.Texts(), (std::vector<std::string>{"inner"}));
  EXPECT_EQ(process_.Texts(), (std::vector<std::string>{"none", "process"}));
}

// The sender's own sink wins on the test thread with no scope and on a thread where another sink
// is current; only the library line, which has the logger as sender, follows the current sink.
TEST_F(LogRouting, ASendersOwnSinkTakesItsMessagesOnAnyThread) {
  RoutedComponent routed;
  LineRecorder own;
  routed.Sink().SetHandler(own.Handler());
  LogSink other_sink;
  LineRecorder other;
  other_sink.SetHandler(other.Handler());

  Log(&routed, llWarning, "main thread, no scope");
  std::thread thread([&] {
    const LogSinkScope scope(&other_sink);
    Log(&routed, llWarning, "other sink current");
    avutil().av_log(nullptr, AV_LOG_WARNING, "library line of the other sink\n");
  });
  thread.join();

  EXPECT_EQ(own.Texts(), (std::vector<std::string>{"main thread, no scope", "other sink current"}));
  EXPECT_EQ(other.Texts(), (std::vector<std::string>{"library line of the other sink"}));
  // Neither line falls back to the process handler, since both sinks have handlers.
  EXPECT_TRUE(process_.Texts().empty());
}

// The sink has no handler, so its lines go on to the process handler, but the filtering uses the
// sink's level, Error, not the process level, Info.
TEST_F(LogRouting, ASinkWithoutAHandlerPassesItsLinesToTheProcessHandlerAtItsOwnLevel) {
  const Component component;
  LogSink sink;
  sink.SetLevel(llError);
  {
    const LogSinkScope scope(&sink);
    Log(&component, llWarning, "warning, below the sink's level");
    Log(&component, llError, "error");
    avutil().av_log(nullptr, AV_LOG_WARNING, "library warning\n");
    avutil().av_log(nullptr, AV_LOG_ERROR, "library error\n");
  }
  // Outside the scope the process level, Info, applies again, so this warning passes.
  Log(&component, llWarning, "warning of no sink");

  EXPECT_EQ(process_.Texts(), (std::vector<std::string>{"error", "library error", "warning of no sink"}));
}

// Two sinks with different levels are current on separate threads; each recorder must receive
// exactly the lines its own sink's level lets through.
TEST_F(LogRouting, EachSinkFiltersAtItsOwnLevelAndOthersKeepTheirs) {
  struct Case {
    TLogLevel quiet_sink_level;    // of the sink that stays terse
    TLogLevel verbose_sink_level;  // of the sink that asks for more
  };
  const Case cases[] = {{llInfo, llDebug}, {llError, llVerbose}, {llQuiet, llDebug}, {llWarning, llInfo}};
  const Component component;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "terse " << int{c.quiet_sink_level} << ", verbose "
                                    << int{c.verbose_sink_level});
    LogSink terse_sink;
    LogSink verbose_sink;
    LineRecorder terse;
    LineRecorder verbose;
    terse_sink.SetHandler(terse.Handler());
    verbose_sink.SetHandler(verbose.Handler());
    terse_sink.SetLevel(c.quiet_sink_level);
    verbose_sink.SetLevel(c.verbose_sink_level);
    // The library must emit whatever any sink wants, so its level follows the most verbose of the
    // process level and the live sinks' levels: for {llError, llVerbose} it is
    // LibraryLevelOf(llVerbose), 40; for {llWarning, llInfo} it stays LibraryLevelOf(llInfo), 32.
    EXPECT_EQ(avutil().av_log_get_level(), LibraryLevelOf(std::max(llInfo, c.verbose_sink_level)))
        << "the libraries run at the most verbose level wanted";

    // One thread per sink, run one after another, so each thread's lines can only reach its own
    // sink.
    for (LogSink* sink : {&terse_sink, &verbose_sink}) {
      std::thread thread([&] {
        const LogSinkScope scope(sink);
        // One library line for each level from llPanic to llDebug, each tagged with the level's
        // integer value so the expected list can be rebuilt from the threshold.
        for (int level = llPanic; level <= llDebug; ++level)
          avutil().av_log(nullptr, LibraryLevelOf(static_cast<TLogLevel>(level)), "library %d\n", level);
        Log(&component, llDebug, "component debug");
      });
      thread.join();
    }

    // Expected lines are the library lines at or below the sink's threshold, in ascending order;
    // for llWarning that is llPanic up to llWarning, with no component debug line.
    for (const auto& [recorder, threshold] :
         {std::pair{&terse, c.quiet_sink_level}, std::pair{&verbose, c.verbose_sink_level}}) {
      std::vector<std::string> expected;
      for (int level = llPanic; level <= threshold; ++level)
        expected.push_back("library " + std::to_string(level));
      // The component line is logged at llDebug, so it passes only a sink at llDebug.
      if (threshold >= llDebug) expected.push_back("component debug");
      EXPECT_EQ(recorder->Texts(), expected) << "threshold " << int{threshold};
    }
    // Both sinks have handlers, so nothing falls back to the process handler.
    EXPECT_TRUE(process_.Texts().empty());
  }
  // Both sinks are destroyed at the end of each iteration, so the library level falls back to the
  // process level, Info.
  EXPECT_EQ(avutil().av_log_get_level(), LibraryLevelOf(llInfo)) << "sinks gone, the process level again";
}

// A sink with no level set reads the process level each time, so it follows later changes to it.
TEST_F(LogRouting, ASinkWithoutALevelOfItsOwnFollowsTheProcessLevel) {
  LogSink sink;
  EXPECT_FALSE(sink.HasOwnLevel());
  Logger().SetLogLevel(llWarning);
  EXPECT_EQ(sink.Level(), llWarning);
  Logger().SetLogLevel(llVerbose);
  EXPECT_EQ(sink.Level(), llVerbose);

  sink.SetLevel(llError);
  Logger().SetLogLevel(llDebug);
  EXPECT_TRUE(sink.HasOwnLevel());
  EXPECT_EQ(sink.Level(), llError);
  // Setting the sink's level while the process level changes leaves each one holding its own
  // value.
  EXPECT_EQ(Logger().LogLevel(), llDebug) << "a sink's level leaves the process level alone";
}

// Accepts the same texts as the logger: level names in any case, or a library number mapped to a
// level, with a leading plus allowed ("20" lies between 16 and 24 and reads as Error). Rejected
// text throws and leaves the sink's level as it was.
TEST_F(LogRouting, SetLevelByTextTakesTheLoggersTextsAndRefusesOthersKeepingTheLevel) {
  LogSink sink;
  const std::pair<const char*, TLogLevel> accepted[] = {
      {"DEBUG", llDebug}, {"Warning", llWarning}, {"quiet", llQuiet}, {"20", llError}, {"+40", llVerbose}};
  for (const auto& [text, level] : accepted) {
    sink.SetLevelByText(text);
    EXPECT_EQ(sink.Level(), level) << text;
  }
  sink.SetLevel(llWarning);
  for (const char* text : {"banana", "", "20x", "debug "}) {
    EXPECT_THROW(sink.SetLevelByText(text), std::invalid_argument) << text;
    EXPECT_EQ(sink.Level(), llWarning) << text;
  }
  // Parsing on the sink never reaches the process level, still Info from `SetUp`.
  EXPECT_EQ(Logger().LogLevel(), llInfo);
}

// `SetCurrentLogLevel` changes the sink current on the calling thread if there is one, and the
// process level only when there is none.
TEST_F(LogRouting, SetCurrentLogLevelChangesTheCurrentSinkElseTheProcess) {
  LogSink sink;
  {
    const LogSinkScope scope(&sink);
    SetCurrentLogLevel(llDebug);
  }
  // The sink keeps the level after its scope ends.
  EXPECT_EQ(sink.Level(), llDebug);
  EXPECT_EQ(Logger().LogLevel(), llInfo);

  SetCurrentLogLevel(llVerbose);
  EXPECT_EQ(Logger().LogLevel(), llVerbose);
  EXPECT_EQ(sink.Level(), llDebug);
}

// Main-thread delivery can be asked for per sink: the worker's lines are posted to the sink's
// queue and the worker blocks until the test thread, which serves that queue, has run the handler.
TEST_F(LogRouting, ASinkAskingForTheMainThreadHasItsLinesHandledThereWhileTheWorkerWaits) {
  DispatchQueue main_queue;
  // Binds the queue to the test thread, which then has to serve it.
  main_queue.BindOwner();
  const Component component;
  LogSink sink;
  LineRecorder recorder;
  sink.SetHandler(recorder.Handler());
  sink.SetEventQueue(&main_queue);
  sink.SetTriggerEventInMainThread(true);
  ManualResetEvent worker_done(false);
  std::size_t handled_when_worker_went_on = 0;

  std::thread worker([&] {
    const LogSinkScope scope(&sink);
    Log(&component, llWarning, "component line");
    avutil().av_log(nullptr, AV_LOG_WARNING, "library line\n");
    // Counted after both log calls returned; 2 shows that each call waited until its line was
    // handled.
    handled_when_worker_went_on = recorder.Lines().size();
    worker_done.Set();
  });
  // Serves the queue on the test thread until the worker signals or 30 seconds pass.
  const bool finished = WaitServing(&main_queue, worker_done, std::chrono::seconds(30));
  if (!finished) main_queue.Shutdown();  // release a worker that waits for the main thread
  worker.join();

  // Checked only after the join: a failed assertion returns from the test, and destroying a
  // joinable `std::thread` calls `std::terminate`.
  ASSERT_TRUE(finished);
  EXPECT_EQ(handled_when_worker_went_on, 2u);
  for (const Line& line : recorder.Lines())
    EXPECT_TRUE(line.on_main_thread) << line.text;
}

}  // namespace
}  // namespace runtime
