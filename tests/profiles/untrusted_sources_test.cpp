// Files made by others: a stream that cannot be decoded or holds nothing is left out by name and the rest is
// converted; a file with nothing left that the row needs fails before anything is written, saying why; a
// length the container only hints at is measured, so correct outputs read back as whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/engine_test_support.h"
#include "job_runner.h"
#include "profiles/output_check.h"
#include "profiles/stream_choice.h"
#include "runtime/library_loader.h"
#include "runtime/program_folder.h"
#include "support/media_fixtures.h"
#include "support/untrusted_media.h"

namespace {

// 1 s of H.264 and AAC with a QuickTime timecode track: a data track beside the picture and the sound.
std::filesystem::path WithDataTrack() {
  // Both tables use this fixture as their data-track case: the data track must not be reported as
  // left out, and the conversion must give picture and sound with no note.
  return media_test::Fixture(
      "untrusted_data_track.mov",
      "-f lavfi -i testsrc2=size=160x120:rate=25:duration=1 -f lavfi -i sine=duration=1 "
      "-c:v libx264 -preset ultrafast -c:a aac -timecode 01:00:00:00");
}

// One file paired with the exact reasons FindUnusableStreams must give for it, in order. An empty
// Lines means every stream of the file is usable.
struct LeftOutCase {
  const char* Name;
  // A function rather than a path, so the fixture is made or found only when the test runs, not
  // while the table is initialised.
  std::filesystem::path (*File)();
  std::vector<std::string> Lines;
};

// Lets gtest print the case's name in failure messages instead of the struct's bytes.
void PrintTo(const LeftOutCase& c, std::ostream* out) {
  *out << c.Name;
}

// Each reason is compared whole, so any change of wording in the library's reasons fails the
// matching case. The last two rows pin down that well-made files and data tracks give no reason at
// all.
const LeftOutCase kLeftOutCases[] = {
    {"no sample description",
     untrusted_media::SoundWithoutSampleDescription,
     {"sound track 1 left out: its codec 'zzzz' is unknown to this library"}},
    {"no decoder",
     untrusted_media::SoundWithoutDecoder,
     {"sound track 1 left out: no decoder for codec 'mpegh_3d_audio'"}},
    {"picture without a size",
     untrusted_media::TransportStreamWithUnreadablePicture,
     {"video track 1 left out: no known picture format or size"}},
    {"empty second video track",
     untrusted_media::EmptySecondVideoTrack,
     {"video track 2 left out: it holds no pictures, though its header claims 1.0 s"}},
    {"32-bit FLAC",
     untrusted_media::Flac32Bit,
     {"sound track 1 left out: its first packets cannot be decoded as 32-bit flac: Invalid data found when "
      "processing input"}},
    {"empty audio book",
     untrusted_media::EmptyAudioBook,
     {"sound track 1 left out: it holds no sound, though its header claims 6422.0 s"}},
    {"damaged cover",
     untrusted_media::AdtsWithDamagedCover,
     {"cover picture 1 left out: its png picture cannot be read, so no output can carry it"}},
    {"a well-made MP4", media_test::H264AacMp4, {}},
    {"a data track", WithDataTrack, {}},
};

class LeftOutStreams : public ::testing::TestWithParam<LeftOutCase> {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so no probe runs without the engine
  // libraries.
  void SetUp() override { ASSERT_TRUE(runtime::FFmpegLoader().LoadLibraries(runtime::EngineLibraries)); }
  probe::TAVProbe probe_;
};

TEST_P(LeftOutStreams, AreNamedWithTheirReason) {
  const LeftOutCase& c = GetParam();
  const std::filesystem::path file = c.File();
  // An empty path means the fixture could not be had, so the test stops before probing nothing.
  ASSERT_FALSE(file.empty());
  std::vector<std::string> lines;
  // Only each left-out stream's Reason is kept, in the order returned, so the order of the reasons
  // is checked as well as their text.
  for (const engine::TLeftOutStream& stream : profiles::FindUnusableStreams(probe_, file.string()))
    lines.push_back(stream.Reason);
  EXPECT_EQ(lines, c.Lines);
}

// One test per table row. PrintTo gives each one its readable name in messages.
INSTANTIATE_TEST_SUITE_P(Files, LeftOutStreams, ::testing::ValuesIn(kLeftOutCases));

// Row is an entry's text in the output format list. Done false means the job must fail before it
// starts and before anything is written.
struct ConversionCase {
  const char* Name;
  const char* Row;
  std::filesystem::path (*File)();
  bool Done;
  bool Picture;          // Done: the output holds a picture
  bool Sound;            // Done: the output holds sound
  const char* Expected;  // Done: a line of the job's notes; else the start of the failure's reason
};

void PrintTo(const ConversionCase& c, std::ostream* out) {
  *out << c.Name;
}

// For a failing case Expected is matched as a prefix. The 32-bit FLAC row therefore stops at
// "32-bit flac" and does not require the decoder's trailing "Invalid data…" text that the first
// table checks whole.
const ConversionCase kConversions[] = {
    {"picture of an MP4 whose sound has no sample description", "MP4 - H.264 Video (*.mp4)",
     untrusted_media::SoundWithoutSampleDescription, true, true, false,
     "sound track 1 left out: its codec 'zzzz' is unknown to this library"},
    {"sound of a transport stream whose picture has no size", "MP4 - H.264 Video (*.mp4)",
     untrusted_media::TransportStreamWithUnreadablePicture, true, false, true,
     "video track 1 left out: no known picture format or size"},
    {"an MP4 with an empty second video track", "iPhone & iPad (*.mp4)",
     untrusted_media::EmptySecondVideoTrack, true, true, true,
     "video track 2 left out: it holds no pictures, though its header claims 1.0 s"},
    {"a data track beside picture and sound", "MP4 - H.264 Video (*.mp4)", WithDataTrack, true, true, true,
     ""},
    {"a fragmented MP4 claiming hours", "MP4 - H.264 Video (*.mp4)", untrusted_media::FragmentedClaimingHours,
     true, true, true, ""},
    {"a fragmented MP4 claiming hours to a size", "Chat & Social - 10 MB (*.mp4)",
     untrusted_media::FragmentedClaimingHours, true, true, true, ""},
    {"raw H.264 to a size", "Chat & Social - 10 MB (*.mp4)", untrusted_media::RawH264, true, true, false, ""},
    {"an MP3 with trailing garbage", "MP3 - Mpeg Layer3 Audio (*.mp3)",
     untrusted_media::Mp3WithTrailingGarbage, true, false, true, ""},
    {"an AVI whose header is far too long", "MP4 - H.264 Video (*.mp4)", untrusted_media::AviHeaderFarTooLong,
     true, true, true, ""},
    {"ADTS AAC with a damaged cover", "MP3 - Mpeg Layer3 Audio (*.mp3)",
     untrusted_media::AdtsWithDamagedCover, true, false, true,
     "cover picture 1 left out: its png picture cannot be read, so no output can carry it"},
    {"a 32-bit FLAC", "FLAC - Free Lossless Audio (*.flac)", untrusted_media::Flac32Bit, false, false, false,
     "'untrusted_32bit.flac' has no sound that can be converted: sound track 1 left out: its first packets "
     "cannot be decoded as 32-bit flac"},
    {"an empty audio book", "MP3 - Mpeg Layer3 Audio (*.mp3)", untrusted_media::EmptyAudioBook, false, false,
     false,
     "'untrusted_empty_book.m4b' has no sound that can be converted: sound track 1 left out: it holds no "
     "sound, "
     "though its header claims 6422.0 s"},
};

class UntrustedConversions : public ::testing::TestWithParam<ConversionCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(runtime::FFmpegLoader().LoadLibraries(runtime::EngineLibraries));
    // The conversion engine also needs its media libraries from the program's folder. Either
    // failing stops the case before the body runs.
    ASSERT_TRUE(vidrel_.LoadMediaLibraries(runtime::ProgramFolder()));
  }
  engine::TVidrel vidrel_;
};

TEST_P(UntrustedConversions, ConvertWhatCanBeConvertedOrFailBeforeWriting) {
  const ConversionCase& c = GetParam();
  const std::filesystem::path source = c.File();
  ASSERT_FALSE(source.empty());
  // A snapshot of the source's bytes, compared at the end to prove the input was not touched.
  const std::string input_bytes = untrusted_media::Bytes(source);
  // The folder is named from a hash of the case name, so each case has its own folder. Wiping and
  // recreating it makes it start empty, which the failing cases rely on when they check that
  // nothing was written.
  const std::filesystem::path folder =
      engine_test::TestFolder() / ("untrusted_" + std::to_string(std::hash<std::string>{}(c.Name)));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const profiles::WindowChoices choices = profiles_test::FirstRunChoices(c.Row, folder.string());
  engine::TOutputOptions options;
  // The progress counts against the length the file really has (every source here lasts 1 to 3 s), not
  // against a header's claim or an unknown length.
  std::mutex progress_mutex;
  // The last total length reported through the progress callback, guarded by progress_mutex
  // between the callback and the checks below.
  std::int64_t total_duration = 0;
  vidrel_.SetOnProgress([&](engine::TCustomVidrel&, engine::PProgressInfo info) {
    const std::lock_guard lock(progress_mutex);
    // A null report is ignored, so total_duration keeps the last real value.
    if (info != nullptr) total_duration = info->TotalDuration;
  });
  const profiles_test::JobRun run = profiles_test::RunJob(vidrel_, choices, source.string(), options);
  // The callback is cleared before the locals it captures go out of scope, so no later call can
  // write to them.
  vidrel_.SetOnProgress(nullptr);
  if (!c.Done) {
    EXPECT_FALSE(run.Start.Started);
    // The failure text is printed on mismatch so the actual reason shows in the log.
    EXPECT_TRUE(run.Start.FailureText.starts_with(c.Expected)) << run.Start.FailureText;
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << "something was written";
  } else {
    // A fatal assert, so the output checks below never run on a job that did not start.
    ASSERT_TRUE(run.Start.Started) << run.Start.FailureText;
    EXPECT_TRUE(run.Finished) << run.ErrorText;
    // CheckOutput gives an empty string when the output reads back as the job expected.
    EXPECT_EQ(profiles::CheckOutput(vidrel_.Probe(), run.Start.Expected), "");
    {
      const std::lock_guard lock(progress_mutex);
      // The bounds are 0.5 s and 3.5 s in the same microsecond units. A header claiming hours, as
      // in the fragmented case, would give a total far above the upper bound.
      EXPECT_GT(total_duration, 500'000);
      EXPECT_LT(total_duration, 3'500'000);
    }
    const std::filesystem::path output = run.Start.OutputPath;
    // "V" selects video streams that are not attached pictures, so a cover picture does not count
    // as picture here; the damaged-cover case expects false.
    EXPECT_EQ(!media_test::StreamEntry(output, "V:0", "codec_name").empty(), c.Picture);
    EXPECT_EQ(!media_test::StreamEntry(output, "a:0", "codec_name").empty(), c.Sound);
    // One picture stream at most, at the rate of the pictures converted.
    EXPECT_TRUE(media_test::StreamEntry(output, "V:1", "codec_name").empty());
    if (c.Picture) {
      // Every source with pictures here is expected to come out at 25 frames per second.
      EXPECT_EQ(media_test::StreamEntry(output, "V:0", "r_frame_rate"), "25/1");
    }
    EXPECT_TRUE(media_test::DecodesCleanly(output));
    const std::vector<std::string> expected_notes =
        *c.Expected == '\0' ? std::vector<std::string>{} : std::vector<std::string>{c.Expected};
    EXPECT_EQ(run.Start.Notes, expected_notes);
  }
  // The input is never changed.
  EXPECT_EQ(untrusted_media::Bytes(source), input_bytes);
}

// One test per conversion row, named through PrintTo.
INSTANTIATE_TEST_SUITE_P(Files, UntrustedConversions, ::testing::ValuesIn(kConversions));

}  // namespace
