/*
 * Checks the process logger: component messages sent through `Log` and library lines arriving
 * through the `av_log` callback are filtered at one level that is also pushed to the library, then
 * handed to a recorder. Library fragments are gathered per thread into whole lines, with a "[name
 * @ pointer]" prefix when a context is given. Lines go to the handler either on the logging thread
 * or, when main-thread delivery and an event queue are set, on the queue's owner while the worker
 * waits. Further tests cover the two-way mapping between logger and library level numbers, parsing
 * level text, and the rule that only one logger exists. The fixture installs the recorder after
 * loading the libraries; teardown detaches it and restores the defaults.
 */
#include "runtime/logger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "runtime/dispatch_queue.h"
#include "runtime/library_loader.h"
#include "runtime/manual_reset_event.h"
#include "runtime/media_owners.h"

namespace runtime {
namespace {

using ::testing::ElementsAre;

struct LogRecord {
  const LogSource* sender;
  std::uint32_t thread_id;
  TLogLevel level;
  std::string message;
  bool on_main_thread;
};

// Gathers handled messages under a mutex, since handlers may run on worker threads; the handler
// holds `this`, so the recorder has to outlive any logging that can reach it.
class LogRecorder {
 public:
  TLogEvent Handler() {
    return [this](const LogSource* sender, std::uint32_t thread_id, TLogLevel level,
                  const std::string& message) {
      std::lock_guard lock(mutex_);
      records_.push_back({sender, thread_id, level, message, std::this_thread::get_id() == main_thread_});
    };
  }
  std::vector<LogRecord> Records() const {
    std::lock_guard lock(mutex_);
    return records_;
  }
  std::vector<std::string> Messages() const {
    std::vector<std::string> messages;
    for (const LogRecord& record : Records())
      messages.push_back(record.message);
    return messages;
  }
  // Counts under the lock without copying the records, for the before-and-after checks.
  std::size_t Count() const {
    std::lock_guard lock(mutex_);
    return records_.size();
  }

 private:
  const std::thread::id main_thread_ = std::this_thread::get_id();  // the test's thread makes the recorder
  mutable std::mutex mutex_;
  std::vector<LogRecord> records_;
};

// Has no sink of its own; serves as the sender of component messages.
class TestComponent : public TFFBaseComponent {
 public:
  std::string LogSourceName() const override { return "test component"; }
};

// The libraries are bound (which installs the library callback) and every message that passes goes to the
// recorder, on the thread that logs it unless a test asks for main-thread delivery.
class LoggerTest : public testing::Test {
 protected:
  // The level is not set here; tests start from the Info level that `TearDown` restores.
  void SetUp() override {
    ASSERT_TRUE(FFmpegLoader().LoadLibraries(EngineLibraries)) << FFmpegLoader().LastError();
    Logger().SetTriggerEventInMainThread(false);
    Logger().SetOnLog(recorder_.Handler());
  }
  // Detaches the handler and the queue before the members they refer to, `recorder_` and
  // `main_queue_`, are destroyed.
  void TearDown() override {
    Logger().SetOnLog(nullptr);
    Logger().SetEventQueue(nullptr);
    Logger().SetLogLevel(llInfo);
    Logger().SetTriggerEventInMainThread(true);
  }

  LogRecorder recorder_;
  DispatchQueue main_queue_;  // the test's thread owns it where a test binds it
};

// Returns an owned context for the named encoder, or null when no such encoder exists; tests log
// with it so the library prefixes their lines with the encoder's item name.
CodecContextPtr EncoderContext(const char* encoder_name) {
  const AVCodec* encoder = avcodec().avcodec_find_encoder_by_name(encoder_name);
  return CodecContextPtr(encoder != nullptr ? avcodec().avcodec_alloc_context3(encoder) : nullptr);
}

// Builds the prefix the logger is expected to put before a line logged with a context, from the
// item name and the context's address formatted with `%p`.
std::string PrefixFor(const char* item_name, const void* context) {
  char prefix[128];
  std::snprintf(prefix, sizeof prefix, "[%s @ %p]", item_name, context);
  return prefix;
}

TEST_F(LoggerTest, LibraryFragmentsMakeOneLineWithThePrefixBeforeTheFirst) {
  const CodecContextPtr context = EncoderContext("mpeg4");
  ASSERT_NE(context, nullptr);

  // Without a line end the text is held for this thread and nothing is delivered yet.
  avutil().av_log(context.get(), AV_LOG_INFO, "frame %d ", 7);
  EXPECT_EQ(recorder_.Count(), 0u) << "a fragment without line end is no line yet";
  // This completes the line: the prefix appears once, before the first fragment, and the fragments
  // are joined as logged.
  avutil().av_log(context.get(), AV_LOG_INFO, "of %s\n", "9");

  const std::vector<LogRecord> records = recorder_.Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].message, PrefixFor("mpeg4", context.get()) + "frame 7 of 9");
  EXPECT_EQ(records[0].sender, &Logger());
  // Main-thread delivery is off, so the handler gets the id of the thread that called `av_log`,
  // here the test thread.
  EXPECT_EQ(records[0].thread_id, CurrentThreadId());
  EXPECT_EQ(records[0].level, llInfo);
}

TEST_F(LoggerTest, MessageWithTwoLineEndsGivesTwoLinesWithThePrefixOnTheFirstOnly) {
  const CodecContextPtr context = EncoderContext("mpeg4");
  ASSERT_NE(context, nullptr);
  const std::string prefix = PrefixFor("mpeg4", context.get());

  // One call holding two line ends gives two records, and only the first gets the prefix.
  avutil().av_log(context.get(), AV_LOG_WARNING, "first\nsecond\n");
  avutil().av_log(context.get(), AV_LOG_ERROR, "third\n");
  // A null context gives no prefix.
  avutil().av_log(nullptr, AV_LOG_ERROR, "without context\n");

  EXPECT_THAT(recorder_.Messages(),
              ElementsAre(prefix + "first", "second", prefix + "third", "without context"));
  std::vector<TLogLevel> levels;
  for (const LogRecord& record : recorder_.Records())
    levels.push_back(record.level);
  // Each line keeps the level of the call that produced it.
  EXPECT_THAT(levels, ElementsAre(llWarning, llWarning, llError, llError));
}

// Events force the order alpha one, beta one, alpha two, beta two, so each thread's unfinished
// line is interrupted by the other thread's fragment.
TEST_F(LoggerTest, FragmentsOfTwoThreadsAreAssembledApart) {
  const CodecContextPtr context = EncoderContext("mpeg4");
  ASSERT_NE(context, nullptr);
  ManualResetEvent alpha_begun(false);
  ManualResetEvent beta_begun(false);
  ManualResetEvent alpha_ended(false);
  std::uint32_t alpha_id = 0;
  std::uint32_t beta_id = 0;

  // alpha one, beta one, alpha two, beta two: each thread's line is split by the other thread's fragment.
  std::thread alpha([&] {
    alpha_id = CurrentThreadId();
    avutil().av_log(context.get(), AV_LOG_INFO, "alpha one ");
    alpha_begun.Set();
    beta_begun.Wait();
    avutil().av_log(context.get(), AV_LOG_INFO, "alpha two\n");
    alpha_ended.Set();
  });
  std::thread beta([&] {
    beta_id = CurrentThreadId();
    alpha_begun.Wait();
    avutil().av_log(nullptr, AV_LOG_INFO, "beta one ");
    beta_begun.Set();
    alpha_ended.Wait();
    avutil().av_log(nullptr, AV_LOG_INFO, "beta two\n");
  });
  alpha.join();
  beta.join();

  const std::vector<LogRecord> records = recorder_.Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_NE(alpha_id, beta_id);
  // Alpha's line ends first, so it is record 0; only alpha logged with a context, so only its line
  // has the prefix.
  EXPECT_EQ(records[0].message, PrefixFor("mpeg4", context.get()) + "alpha one alpha two");
  EXPECT_EQ(records[0].thread_id, alpha_id);
  EXPECT_EQ(records[1].message, "beta one beta two");
  EXPECT_EQ(records[1].thread_id, beta_id);
}

// The prefix plus 3000 characters may exceed the assembly buffer; either way the line must arrive
// once, as the start of the whole text.
TEST_F(LoggerTest, LongLibraryLineArrivesWholeOrCutAtTheBufferSize) {
  const CodecContextPtr context = EncoderContext("mpeg4");
  ASSERT_NE(context, nullptr);
  const std::string long_text(3000, 'x');
  const std::string whole = PrefixFor("mpeg4", context.get()) + long_text;

  avutil().av_log(context.get(), AV_LOG_INFO, "%s\n", long_text.c_str());

  const std::vector<std::string> messages = recorder_.Messages();
  ASSERT_EQ(messages.size(), 1u);
  // A cut line still holds at least 2047 characters.
  EXPECT_GE(messages[0].size(), 2047u);
  EXPECT_EQ(messages[0], whole.substr(0, messages[0].size()));
}

TEST_F(LoggerTest, LevelFiltersComponentMessages) {
  struct Case {
    TLogLevel threshold;
    TLogLevel level;
    bool delivered;
  };
  const Case cases[] = {
      {llError, llVerbose, true},  {llError, llWarning, false}, {llError, llError, true},
      {llError, llPanic, true},    {llError, llDebug, false},   {llQuiet, llQuiet, true},
      {llQuiet, llVerbose, false}, {llQuiet, llPanic, false},   {llInfo, llVerbose, true},
      {llInfo, llDebug, false},    {llDebug, llDebug, true},
  };
  const TestComponent component;
  // Each case sets the threshold, logs one message and expects the count to grow by exactly 1 or
  // 0; records pile up across cases, hence `before`.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "threshold " << int{c.threshold} << ", level " << int{c.level});
    Logger().SetLogLevel(c.threshold);
    const std::size_t before = recorder_.Count();

    Log(&component, c.level, "component message");

    ASSERT_EQ(recorder_.Count(), before + (c.delivered ? 1 : 0));
    if (c.delivered) {
      // A delivered message keeps its sender, level and text, and the id of the thread that logged
      // it.
      const LogRecord record = recorder_.Records().back();
      EXPECT_EQ(record.sender, &component);
      EXPECT_EQ(record.level, c.level);
      EXPECT_EQ(record.message, "component message");
      EXPECT_EQ(record.thread_id, CurrentThreadId());
    }
  }
}

// Setting the logger level also sets the library level, and library lines are filtered against it:
// at llError, 16 passes and 17 is dropped; at llQuiet, -8 still passes.
TEST_F(LoggerTest, LevelFiltersLibraryMessagesAndIsAppliedToTheLibrary) {
  struct Case {
    TLogLevel threshold;
    int library_level;
    bool delivered;
  };
  const Case cases[] = {
      {llError, 16, true}, {llError, 17, false}, {llError, 24, false},
      {llQuiet, -8, true}, {llQuiet, 0, false},  {llInfo, 32, true},
      {llInfo, 40, false}, {llDebug, 48, true},  {llDebug, 56, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "threshold " << int{c.threshold} << ", library level "
                                    << c.library_level);
    Logger().SetLogLevel(c.threshold);
    EXPECT_EQ(avutil().av_log_get_level(), LibraryLevelOf(c.threshold));
    const std::size_t before = recorder_.Count();

    avutil().av_log(nullptr, c.library_level, "library message\n");

    ASSERT_EQ(recorder_.Count(), before + (c.delivered ? 1 : 0));
    if (c.delivered) {
      // The level a library line is delivered with is its number mapped back through
      // `LogLevelOfLibrary`.
      EXPECT_EQ(recorder_.Records().back().level, LogLevelOfLibrary(c.library_level));
    }
  }
}

TEST(LogLevelMapping, BothWays) {
  // Each logger level maps to a library number, a multiple of 8 from -8 to 48, and that number
  // maps back to the same level.
  const std::pair<TLogLevel, int> to_library[] = {{llQuiet, -8},   {llPanic, 0},    {llFatal, 8},
                                                  {llError, 16},   {llWarning, 24}, {llInfo, 32},
                                                  {llVerbose, 40}, {llDebug, 48}};
  for (const auto& [level, library_level] : to_library) {
    EXPECT_EQ(LibraryLevelOf(level), library_level);
    EXPECT_EQ(LogLevelOfLibrary(library_level), level);
  }
  // A number between steps reads as the level whose step is at or below it: 23 reads as llError,
  // 39 as llInfo, anything up to -8 as llQuiet, -7 to 7 as llPanic, and 48 or more as llDebug.
  const std::pair<int, TLogLevel> from_library[] = {
      {INT_MIN, llQuiet}, {-100, llQuiet}, {-9, llQuiet},   {-8, llQuiet},     {-7, llPanic},
      {-1, llPanic},      {7, llPanic},    {8, llFatal},    {15, llFatal},     {16, llError},
      {23, llError},      {24, llWarning}, {31, llWarning}, {39, llInfo},      {40, llVerbose},
      {47, llVerbose},    {56, llDebug},   {100, llDebug},  {INT_MAX, llDebug}};
  for (const auto& [library_level, level] : from_library)
    EXPECT_EQ(LogLevelOfLibrary(library_level), level) << "library level " << library_level;
}

// Names match in any case; numbers go through the library mapping, so "-20" reads as llQuiet and
// "100" as llDebug; the library level follows each change.
TEST_F(LoggerTest, SetLogLevelByTextTakesNamesInAnyCaseAndLibraryLevels) {
  const std::pair<const char*, TLogLevel> cases[] = {
      {"DEBUG", llDebug}, {"Warning", llWarning}, {"quiet", llQuiet}, {"panic", llPanic}, {"20", llError},
      {"-20", llQuiet},   {"8", llFatal},         {"0", llPanic},     {"100", llDebug},
  };
  for (const auto& [text, level] : cases) {
    SCOPED_TRACE(text);
    // Reset before each case so the change made by the parsed text is the one checked.
    Logger().SetLogLevel(llVerbose);

    Logger().SetLogLevelByText(text);

    EXPECT_EQ(Logger().LogLevel(), level);
    EXPECT_EQ(avutil().av_log_get_level(), LibraryLevelOf(level));
  }
}

// Rejected: unknown words, empty text, trailing characters or spaces, fractions, a lone sign and a
// number too large to parse; each throws and leaves both levels at Warning.
TEST_F(LoggerTest, SetLogLevelByTextRefusesOtherTextAndKeepsTheLevel) {
  for (const char* text : {"banana", "", "20x", "1.5", "debug ", "-", "99999999999"}) {
    SCOPED_TRACE(text);
    Logger().SetLogLevel(llWarning);

    EXPECT_THROW(Logger().SetLogLevelByText(text), std::invalid_argument);

    EXPECT_EQ(Logger().LogLevel(), llWarning);
    // AV_LOG_WARNING is the library number of llWarning, 24.
    EXPECT_EQ(avutil().av_log_get_level(), AV_LOG_WARNING);
  }
}

// The test thread owns the queue and serves it while the worker logs; each worker call blocks
// until the test thread has run the handler.
TEST_F(LoggerTest, WorkerMessagesAreHandledOnTheMainThreadWhileTheWorkerWaits) {
  main_queue_.BindOwner();
  Logger().SetEventQueue(&main_queue_);
  Logger().SetTriggerEventInMainThread(true);
  const TestComponent component;
  ManualResetEvent worker_done(false);
  std::uint32_t worker_id = 0;
  std::size_t handled_when_worker_went_on = 0;

  std::thread worker([&] {
    worker_id = CurrentThreadId();
    Log(&component, llInfo, "component line");
    avutil().av_log(nullptr, AV_LOG_INFO, "library line\n");
    // Counted after both calls returned; 2 shows both were handled before the worker went on.
    handled_when_worker_went_on = recorder_.Count();
    worker_done.Set();
  });
  WaitServing(&main_queue_, worker_done);
  worker.join();
  // The main thread's own messages are handled at once.
  Log(&component, llInfo, "main line");

  const std::vector<LogRecord> records = recorder_.Records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(handled_when_worker_went_on, 2u);
  EXPECT_EQ(records[0].message, "component line");
  EXPECT_EQ(records[0].sender, &component);
  EXPECT_EQ(records[1].message, "library line");
  EXPECT_EQ(records[1].sender, &Logger());
  for (const LogRecord& record : records)
    EXPECT_TRUE(record.on_main_thread) << record.message;
  // Records carry the logging thread's id, not the id of the thread that ran the handler.
  EXPECT_EQ(records[0].thread_id, worker_id);
  EXPECT_EQ(records[1].thread_id, worker_id);
  EXPECT_EQ(records[2].thread_id, CurrentThreadId());
}

// A queue is set but main-thread delivery is off, so the worker must not wait for the test thread,
// which serves nothing.
TEST_F(LoggerTest, WithoutMainThreadDeliveryTheLoggingThreadRunsTheHandler) {
  main_queue_.BindOwner();
  Logger().SetEventQueue(&main_queue_);
  Logger().SetTriggerEventInMainThread(false);
  const TestComponent component;
  ManualResetEvent worker_done(false);
  std::uint32_t worker_id = 0;

  std::thread worker([&] {
    worker_id = CurrentThreadId();
    Log(&component, llInfo, "component line");
    avutil().av_log(nullptr, AV_LOG_INFO, "library line\n");
    worker_done.Set();
  });
  // The main thread serves nothing meanwhile.
  const bool finished = worker_done.WaitFor(std::chrono::seconds(10));
  if (!finished) main_queue_.Shutdown();  // release a worker that waits for the main thread
  worker.join();

  // Checked after the join, so a failed assertion never leaves a joinable thread to be destroyed.
  ASSERT_TRUE(finished) << "the worker waited for the main thread";
  const std::vector<LogRecord> records = recorder_.Records();
  ASSERT_EQ(records.size(), 2u);
  for (const LogRecord& record : records) {
    EXPECT_FALSE(record.on_main_thread) << record.message;
    EXPECT_EQ(record.thread_id, worker_id) << record.message;
  }
}

// Constructing a second logger throws `std::logic_error` with this exact text, and the accessor
// still returns the first logger.
TEST(LoggerInstance, SecondInstanceIsRefused) {
  TFFLogger& existing = Logger();

  try {
    TFFLogger second;
    ADD_FAILURE() << "a second logger was created";
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "Allow creating only one instance of TFFLogger.");
  }

  EXPECT_EQ(&Logger(), &existing);
}

// Skipped if an earlier test already made the logger, since constructing a second one throws;
// otherwise the placed logger becomes the one `Logger()` returns.
TEST(LoggerInstance, PlacedLoggerServesUntilDestroyedThenTheAccessorMakesOneThatStillReachesTheLibrary) {
  std::unique_ptr<TFFLogger> placed;
  try {
    placed = std::make_unique<TFFLogger>();
  } catch (const std::logic_error&) {
    GTEST_SKIP() << "an earlier test of this process created the logger";
  }
  ASSERT_EQ(&Logger(), placed.get());
  ASSERT_TRUE(FFmpegLoader().LoadLibraries(EngineLibraries)) << FFmpegLoader().LastError();
  // Setting the level on the placed logger reaches the library.
  placed->SetLogLevel(llDebug);
  EXPECT_EQ(avutil().av_log_get_level(), AV_LOG_DEBUG);

  // Once the placed logger is destroyed, `Logger()` creates a new one.
  placed.reset();
  TFFLogger& created = Logger();

  // The new logger takes the level the library still holds, Debug, and its own level changes reach
  // the library too.
  EXPECT_EQ(created.LogLevel(), llDebug) << "a new logger starts at the level applied to the library";
  created.SetLogLevel(llWarning);
  EXPECT_EQ(avutil().av_log_get_level(), AV_LOG_WARNING);
}

}  // namespace
}  // namespace runtime
