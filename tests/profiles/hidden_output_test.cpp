// A job's output appears under its name only when it is whole: while it runs, it is a hidden file beside the
// name, held by the job; the next free name counts such a file as taken while its job runs (two files of the
// same name from two folders converted at once get two names) and not once that job was killed; a size
// target's first pass keeps the name taken; the pass files a killed job left go when the next job for the
// name starts, never while a job uses them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>

#include "engine/engine_test_support.h"
#include "job_runner.h"
#include "profiles/job_builder.h"
#include "profiles/size_target.h"
#include "profiles/unique_output_name.h"
#include "runtime/library_loader.h"
#include "runtime/temporary_output.h"
#include "support/media_fixtures.h"

namespace {

namespace fs = std::filesystem;
using runtime::TemporaryOutput;

std::string Contents(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// Long enough that a paused job is still at its start when the test looks.
fs::path FiveSeconds() {
  return media_test::Fixture(
      "hidden_output_5s.avi",
      "-f lavfi -i testsrc=size=640x480:rate=25:duration=5 -f lavfi -i sine=duration=5 "
      "-c:v mpeg4 -q:v 4 -c:a libmp3lame -shortest");
}

// The same file under the same name in two folders, as a user's two cameras name their clips.
fs::path CopyInto(const fs::path& folder, const fs::path& source) {
  fs::create_directories(folder);
  const fs::path copy = folder / "clip.avi";
  fs::copy_file(source, copy, fs::copy_options::overwrite_existing);
  return copy;
}

std::vector<std::string> HiddenFiles(const fs::path& folder) {
  std::vector<std::string> hidden;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with(".")) hidden.push_back(entry.path().filename().string());
  }
  return hidden;
}

// A job started on its own engine and held paused at its start, so that it is still being written while the
// test looks; Finish lets it run to its end.
class PausedJob {
 public:
  explicit PausedJob(const profiles::WindowChoices& choices, const fs::path& source,
                     const profiles::JobAttempt& attempt = {}) {
    EXPECT_TRUE(vidrel_.LoadMediaLibraries(runtime::ProgramFolder()));
    vidrel_.SetOnTerminate([this](engine::TCustomVidrel&, const engine::TTerminateInfo& info) {
      std::lock_guard lock(mutex_);
      (info.TaskIndex < 0 ? all_done_ : task_ended_) = true;
      if (info.TaskIndex >= 0) finished_ = info.Finished && !info.ExceptionRaised;
    });
    const profiles::SourceFacts facts = profiles::ReadSourceFacts(vidrel_.Probe(), source.string());
    start_ = profiles::BuildAndStartJob(vidrel_, choices, profiles::JobSourceOf(source.string(), facts),
                                        options_, attempt);
    if (start_.Started) vidrel_.PauseTask();
  }
  ~PausedJob() { vidrel_.SetOnTerminate(nullptr); }
  const profiles::JobStart& Start() const { return start_; }
  // Lets it run (or stops it) and waits for both its terminations; true when it finished.
  bool Finish(bool stop = false) {
    if (stop) vidrel_.StopTask(false);
    vidrel_.ResumeTask();
    EXPECT_TRUE(engine_test::WaitServing(
        [this] {
          std::lock_guard lock(mutex_);
          return task_ended_ && all_done_;
        },
        std::chrono::seconds(100)));
    std::lock_guard lock(mutex_);
    return finished_;
  }

 private:
  engine::TVidrel vidrel_;
  engine::TOutputOptions options_;
  profiles::JobStart start_;
  std::mutex mutex_;
  bool task_ended_ = false;
  bool all_done_ = false;
  bool finished_ = false;
};

TEST(OutputNames, ANameBeingWrittenIsTakenAndOneLeftByAKilledRunIsNot) {
  const fs::path folder = engine_test::TestFolder();
  const profiles::WindowChoices choices =
      profiles_test::FirstRunChoices("MP4 - MPEG4 Video (*.mp4)", folder.string());
  const auto next_name = [&] { return fs::path(profiles::OutputPathFor(choices, "/in/clip.avi")); };
  // A killed run's hidden file, no longer held: the name is free, and the file is no output.
  engine_test::MakeFile(folder / ".clip.mp4.part", "a killed run's half");
  EXPECT_EQ(next_name(), folder / "clip.mp4");
  EXPECT_FALSE(profiles::OutputBeingWritten((folder / "clip.mp4").string()));

  int error = 0;
  std::optional<TemporaryOutput> running = TemporaryOutput::Create((folder / "clip.mp4").string(), &error);
  ASSERT_TRUE(running) << error;
  EXPECT_TRUE(profiles::OutputBeingWritten((folder / "clip.mp4").string()));
  EXPECT_EQ(next_name(), folder / "clip-1.mp4");
  // A size target's first pass keeps its output's name taken too.
  std::optional<TemporaryOutput> first_pass =
      TemporaryOutput::Create(profiles::FirstPassOutput((folder / "clip-1.mp4").string()), &error);
  ASSERT_TRUE(first_pass) << error;
  EXPECT_EQ(next_name(), folder / "clip-2.mp4");
  running.reset();
  first_pass.reset();
  EXPECT_EQ(next_name(), folder / "clip.mp4");
}

TEST(OutputNames, PassFilesGoOnlyWhenNoJobUsesThem) {
  const fs::path folder = engine_test::TestFolder();
  const std::string output = (folder / "clip.mp4").string();
  const std::string prefix = profiles::PassFilesPrefix(output);
  const fs::path statistics = engine_test::MakeFile(prefix + "-0.log", "statistics");
  const fs::path first = engine_test::MakeFile(profiles::FirstPassOutput(output), "first pass");
  const fs::path other = engine_test::MakeFile(folder / ".other.mp4.pass-0.log", "another output's");

  int error = 0;
  for (const std::string& written : {output, profiles::FirstPassOutput(output)}) {
    SCOPED_TRACE(written);
    std::optional<TemporaryOutput> running = TemporaryOutput::Create(written, &error);
    ASSERT_TRUE(running) << error;
    profiles::RemovePassFiles(output);
    EXPECT_TRUE(fs::exists(statistics));
    EXPECT_TRUE(fs::exists(first));
  }
  profiles::RemovePassFiles(output);
  EXPECT_FALSE(fs::exists(statistics));
  EXPECT_FALSE(fs::exists(first));
  EXPECT_TRUE(fs::exists(other));
}

// Two lanes convert a/clip.avi and b/clip.avi at once: while the first writes clip.mp4 under its hidden name,
// nothing is at clip.mp4, and the second takes clip-1.mp4.
TEST(HiddenOutput, TwoJobsOfTheSameNameAtOnceWriteTwoOutputs) {
  const fs::path folder = engine_test::TestFolder();
  const fs::path source = FiveSeconds();
  ASSERT_FALSE(source.empty());
  const fs::path out = folder / "out";
  fs::create_directories(out);
  const profiles::WindowChoices choices =
      profiles_test::FirstRunChoices("MP4 - MPEG4 Video (*.mp4)", out.string());

  PausedJob first(choices, CopyInto(folder / "a", source));
  ASSERT_TRUE(first.Start().Started) << first.Start().FailureText;
  EXPECT_EQ(fs::path(first.Start().OutputPath), out / "clip.mp4");
  EXPECT_FALSE(fs::exists(fs::symlink_status(out / "clip.mp4"))) << "a running job's output is at its name";
  EXPECT_TRUE(fs::is_regular_file(out / ".clip.mp4.part"));

  engine::TVidrel second_engine;
  ASSERT_TRUE(second_engine.LoadMediaLibraries(runtime::ProgramFolder()));
  engine::TOutputOptions second_options;
  const profiles_test::JobRun second =
      profiles_test::RunJob(second_engine, choices, CopyInto(folder / "b", source).string(), second_options);
  ASSERT_TRUE(second.Start.Started) << second.Start.FailureText;
  EXPECT_EQ(fs::path(second.Start.OutputPath), out / "clip-1.mp4");
  EXPECT_TRUE(second.Finished) << second.ErrorText;
  EXPECT_FALSE(fs::exists(out / "clip.mp4")) << "the first job was still paused";

  EXPECT_TRUE(first.Finish());
  for (const char* name : {"clip.mp4", "clip-1.mp4"})
    EXPECT_TRUE(media_test::DecodesCleanly(out / name)) << name;
  EXPECT_TRUE(HiddenFiles(out).empty()) << HiddenFiles(out).front();
}

// A size target's first pass writes its own hidden file and holds the output's name; what a killed job left
// for the name is gone once the job starts; a stopped first pass leaves files that the queue removes.
TEST(HiddenOutput, AFirstPassHoldsItsOutputsNameAndReplacesWhatAKilledJobLeft) {
  const fs::path folder = engine_test::TestFolder();
  const fs::path source = FiveSeconds();
  ASSERT_FALSE(source.empty());
  const fs::path out = folder / "out";
  fs::create_directories(out);
  const profiles::WindowChoices choices =
      profiles_test::FirstRunChoices("Chat & Social - 10 MB (*.mp4)", out.string());
  const std::optional<profiles::SizeTarget> target = profiles::SizeTargetOf(choices);
  ASSERT_TRUE(target && target->TwoPasses);
  const std::string output = (out / "clip.mp4").string();
  const fs::path stale_statistics =
      engine_test::MakeFile(profiles::PassFilesPrefix(output) + "-0.log", "stale");
  const fs::path stale_first_pass =
      engine_test::MakeFile(TemporaryOutput::TemporaryNameFor(profiles::FirstPassOutput(output)), "stale");

  PausedJob first_pass(choices, CopyInto(folder / "a", source), profiles::FirstAttemptOf(target));
  ASSERT_TRUE(first_pass.Start().Started) << first_pass.Start().FailureText;
  EXPECT_EQ(first_pass.Start().OutputPath, output);
  EXPECT_NE(Contents(stale_statistics), "stale");
  EXPECT_TRUE(fs::is_regular_file(stale_first_pass)) << "the first pass writes its hidden file";
  EXPECT_NE(Contents(stale_first_pass), "stale");
  EXPECT_FALSE(fs::exists(output));
  EXPECT_FALSE(fs::exists(TemporaryOutput::TemporaryNameFor(output)));
  EXPECT_EQ(fs::path(profiles::OutputPathFor(choices, (folder / "b" / "clip.avi").string())),
            out / "clip-1.mp4");
  profiles::RemovePassFiles(output);
  EXPECT_TRUE(fs::exists(stale_first_pass)) << "the running first pass's file was removed";

  first_pass.Finish(true);
  EXPECT_FALSE(fs::exists(output));
  profiles::RemovePassFiles(output);
  EXPECT_TRUE(HiddenFiles(out).empty()) << HiddenFiles(out).front();
}

}  // namespace
