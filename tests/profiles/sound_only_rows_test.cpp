// One rule for a source of sound alone in a video row: every video row writes the sound alone in its
// container and says "Done"; a row aimed at a size meets it with the sound's rate alone; the animated picture
// fails with its reason, as a GIF holds no sound.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/engine_test_support.h"
#include "job_runner.h"
#include "profiles/output_check.h"
#include "profiles/output_formats.h"
#include "runtime/library_loader.h"
#include "runtime/program_folder.h"
#include "support/media_fixtures.h"

namespace {

std::filesystem::path Tone() {
  return media_test::Fixture(
      "sound_only_tone.wav",
      "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 -ac 2 -c:a pcm_s16le");
}

// Every row of the catalogue that writes a picture.
std::vector<std::string> VideoRows() {
  profiles::ChoiceList list;
  profiles::FillOutputFormatList(list);
  std::vector<std::string> rows;
  for (const std::string& row : list.Entries) {
    const profiles::Quality* profile = profiles::IsProfileRow(row) ? profiles::FindProfile(row) : nullptr;
    if (profile != nullptr && !profiles::IsAudioOnlyFormat(profile->FormatCode)) rows.push_back(row);
  }
  return rows;
}

class SoundOnlySource : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(runtime::FFmpegLoader().LoadLibraries(runtime::EngineLibraries));
    ASSERT_TRUE(vidrel_.LoadMediaLibraries(runtime::ProgramFolder()));
  }
  engine::TVidrel vidrel_;
};

TEST_P(SoundOnlySource, IntoAVideoRowWritesTheSoundAlone) {
  const std::string& row = GetParam();
  const std::filesystem::path source = Tone();
  ASSERT_FALSE(source.empty());
  const std::filesystem::path folder =
      engine_test::TestFolder() / ("sound_only_" + std::to_string(std::hash<std::string>{}(row)));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const profiles::WindowChoices choices = profiles_test::FirstRunChoices(row, folder.string());
  engine::TOutputOptions options;
  const profiles_test::JobRun run = profiles_test::RunJob(vidrel_, choices, source.string(), options);
  if (row.starts_with("GIF - Animated Picture")) {
    EXPECT_FALSE(run.Start.Started);
    EXPECT_EQ(run.Start.FailureText, "'sound_only_tone.wav' has no picture to make an animated picture of");
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    return;
  }
  ASSERT_TRUE(run.Start.Started) << run.Start.FailureText;
  EXPECT_TRUE(run.Finished) << run.ErrorText;
  EXPECT_EQ(profiles::CheckOutput(vidrel_.Probe(), run.Start.Expected), "");
  const std::filesystem::path output = run.Start.OutputPath;
  EXPECT_EQ(media_test::StreamEntry(output, "V:0", "codec_name"), "");
  EXPECT_NE(media_test::StreamEntry(output, "a:0", "codec_name"), "");
  EXPECT_TRUE(media_test::DecodesCleanly(output));
  // One run, and nothing of a first pass beside the output.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{output.filename().string()});
}

INSTANTIATE_TEST_SUITE_P(EveryVideoRow, SoundOnlySource, ::testing::ValuesIn(VideoRows()),
                         [](const ::testing::TestParamInfo<std::string>& row_info) {
                           std::string name;
                           for (const char c : row_info.param)
                             name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
                           return name;
                         });

}  // namespace
