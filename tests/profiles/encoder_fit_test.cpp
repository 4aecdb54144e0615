// Sources whose sound or picture an encoder refuses as it is, or that used to hand an output the wrong rate,
// channels or shape, converted with today's rows at their first choices: each must end as "Done" with what
// the row documents, checked with ffprobe and a full decode.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "engine/engine_test_support.h"
#include "job_runner.h"
#include "runtime/library_loader.h"
#include "support/damaged_media.h"
#include "support/media_fixtures.h"

namespace {

// 1 s of E-AC-3 in the layout films and TV use, 5.1 with side channels.
std::filesystem::path Eac3SideSurround() {
  return media_test::Fixture(
      "fit_eac3_51side.mka",
      "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 -filter_complex "
      "\"[0]asplit=6[a][b][c][d][e][f];[a][b][c][d][e][f]join=inputs=6:channel_layout=5.1(side)\" "
      "-c:a eac3 -b:a 192k");
}

std::filesystem::path Wav192k() {
  return media_test::Fixture(
      "fit_192k.wav", "-f lavfi -i sine=frequency=440:sample_rate=192000:duration=1 -ac 2 -c:a pcm_s24le");
}

// A film's two sound tracks: AC-3 5.1(side) first, AAC stereo second.
std::filesystem::path SurroundAndStereoMp4() {
  return media_test::Fixture(
      "fit_ac3_aac.mp4",
      "-f lavfi -i testsrc=size=320x240:rate=25:duration=1 -f lavfi -i sine=frequency=440:sample_rate=48000:"
      "duration=1 -f lavfi -i sine=frequency=660:sample_rate=48000:duration=1 -filter_complex "
      "\"[1]asplit=6[a][b][c][d][e][f];[a][b][c][d][e][f]join=inputs=6:channel_layout=5.1(side)[six]\" "
      "-map 0:v -map \"[six]\" -map 2:a -c:v libx264 -preset ultrafast -c:a:0 ac3 -c:a:1 aac -ac:a:1 2");
}

// An MP4 whose second video track holds no sample, as phone editors write: its time base (1/90000) reads
// as its rate. Made from a two-track file by emptying the second track's sample tables.
std::filesystem::path EmptySecondVideoTrack() {
  const std::filesystem::path two =
      media_test::Fixture("fit_two_video_tracks.mp4",
                          "-f lavfi -i testsrc=size=320x240:rate=25:duration=1 -f lavfi -i "
                          "testsrc2=size=320x240:rate=25:duration=1 "
                          "-map 0 -map 1 -c:v libx264 -preset ultrafast -video_track_timescale 90000");
  if (two.empty()) return {};
  std::string bytes = damaged_media::ReadBytes(two);
  const std::size_t first = bytes.find("trak");
  const std::size_t second = first == std::string::npos ? first : bytes.find("trak", first + 4);
  if (second == std::string::npos) return {};
  const auto zero = [&](std::size_t at) {
    for (std::size_t i = 0; i < 4; ++i)
      bytes[at + i] = '\0';
  };
  // Each table's entry count follows its version and flags; stsz has its sample size first.
  for (const char* box : {"stts", "stss", "stsc", "stco", "ctts"}) {
    const std::size_t at = bytes.find(box, second);
    if (at != std::string::npos) zero(at + 8);
  }
  const std::size_t sizes = bytes.find("stsz", second);
  if (sizes == std::string::npos) return {};
  zero(sizes + 8);
  zero(sizes + 12);
  return media_test::WrittenFixture("fit_empty_second_track.mp4", bytes);
}

// 176x144 H.263 with 12:11 pixels: shown as 192x144 (4:3).
std::filesystem::path WidePixels3gp() {
  return media_test::Fixture(
      "fit_12_11.3gp",
      "-f lavfi -i testsrc=size=176x144:rate=15:duration=1 -f lavfi -i "
      "sine=sample_rate=8000:duration=1 -c:v h263 -aspect 4:3 -c:a aac -ar 8000 -ac 1");
}

// A raw H.264 stream: no container, no times.
std::filesystem::path RawH264() {
  return media_test::Fixture(
      "fit_raw.h264", "-f lavfi -i testsrc=size=320x240:rate=25:duration=1 -c:v libx264 -bf 2 -f h264");
}

// H.264 with B-frames in AVI: most pictures come out of the decoder without a time of their own.
std::filesystem::path H264Avi() {
  return media_test::Fixture("fit_h264.avi",
                             "-f lavfi -i testsrc=size=320x240:rate=25:duration=1 -f lavfi -i "
                             "sine=duration=1 -c:v libx264 -bf 3 -c:a libmp3lame");
}

struct FitCase {
  const char* What;
  std::filesystem::path (*Source)();
  const char* Row;
  const char* Stream;  // ffprobe's stream selector
  const char* Entry;   // ffprobe's entry of that stream
  const char* Expected;
};

const FitCase kCases[] = {
    // A layout the encoder refuses is arranged into one with the same channels.
    {"E-AC-3 5.1(side) into Opus", Eac3SideSurround, "Opus Audio (*.opus)", "a:0", "channel_layout", "5.1"},
    {"E-AC-3 5.1(side) into Opus", Eac3SideSurround, "Opus Audio (*.opus)", "a:0", "channels", "6"},
    {"E-AC-3 5.1(side) into WebM", Eac3SideSurround, "WebM - VP9 Video (*.webm)", "a:0", "channel_layout",
     "5.1"},
    // A rate the encoder refuses becomes the nearest it takes, or the devices' 48 kHz.
    {"192 kHz into MP4", Wav192k, "MP4 - H.264 Video (*.mp4)", "a:0", "sample_rate", "96000"},
    {"192 kHz into MKV", Wav192k, "MKV - H.265/HEVC Video (*.mkv)", "a:0", "sample_rate", "96000"},
    {"192 kHz into iPhone & iPad", Wav192k, "iPhone & iPad (*.mp4)", "a:0", "sample_rate", "48000"},
    // Lossless rows keep every channel of the track they take, whatever the other tracks hold.
    {"5.1 + stereo into FLAC", SurroundAndStereoMp4, "FLAC - Free Lossless Audio (*.flac)", "a:0", "channels",
     "6"},
    {"5.1 + stereo into FLAC", SurroundAndStereoMp4, "FLAC - Free Lossless Audio (*.flac)", "a:0",
     "channel_layout", "5.1(side)"},
    {"5.1 + stereo into ALAC", SurroundAndStereoMp4, "ALAC - Apple Lossless Audio (*.m4a)", "a:0",
     "channel_layout", "5.1"},
    // The picture rate is the converted stream's, not the empty track's time base.
    {"an empty second track into MP4", EmptySecondVideoTrack, "MP4 - H.264 Video (*.mp4)", "v:0",
     "r_frame_rate", "25/1"},
    {"an empty second track into iPhone & iPad", EmptySecondVideoTrack, "iPhone & iPad (*.mp4)", "v:0",
     "nb_frames", "25"},
    // The shape shown, in square pixels.
    {"12:11 pixels into GIF", WidePixels3gp, "GIF - Animated Picture (*.gif)", "v:0", "height", "360"},
    {"12:11 pixels into GIF", WidePixels3gp, "GIF - Animated Picture (*.gif)", "v:0", "sample_aspect_ratio",
     "1:1"},
    {"12:11 pixels into MP4", WidePixels3gp, "MP4 - H.264 Video (*.mp4)", "v:0", "width", "192"},
    {"12:11 pixels into MP4", WidePixels3gp, "MP4 - H.264 Video (*.mp4)", "v:0", "sample_aspect_ratio",
     "1:1"},
    // Pictures without times of their own still reach a GIF, whose palette holds the clip to its end.
    {"raw H.264 into GIF", RawH264, "GIF - Animated Picture (*.gif)", "v:0", "width", "480"},
    {"H.264 in AVI into GIF", H264Avi, "GIF - Animated Picture (*.gif)", "v:0", "width", "480"},
};

class EncoderFit : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(runtime::FFmpegLoader().LoadLibraries(runtime::EngineLibraries));
    ASSERT_TRUE(vidrel_.LoadMediaLibraries(runtime::ProgramFolder()));
  }
  engine::TVidrel vidrel_;
};

TEST_F(EncoderFit, SourcesEncodersRefuseAsTheyAreConvertAsTheRowsSay) {
  int case_number = 0;
  for (const FitCase& c : kCases) {
    SCOPED_TRACE(std::string(c.What) + ": " + c.Entry);
    const std::filesystem::path source = c.Source();
    ASSERT_FALSE(source.empty());
    const std::filesystem::path folder = engine_test::TestFolder() / ("fit" + std::to_string(case_number++));
    std::filesystem::create_directories(folder);
    const profiles::WindowChoices choices = profiles_test::FirstRunChoices(c.Row, folder.string());
    engine::TOutputOptions options;
    const profiles_test::JobRun run = profiles_test::RunJob(vidrel_, choices, source.string(), options);
    ASSERT_TRUE(run.Start.Started) << run.Start.FailureText;
    EXPECT_TRUE(run.Finished) << run.ErrorText;
    EXPECT_EQ(media_test::StreamEntry(run.Start.OutputPath, c.Stream, c.Entry), c.Expected);
    EXPECT_TRUE(media_test::DecodesCleanly(run.Start.OutputPath));
  }
}

// FLAC keeps the 5.1 track's samples as they were decoded; before, they were the decoder's stereo downmix.
TEST_F(EncoderFit, ALosslessRowKeepsTheSurroundTracksSamples) {
  const std::filesystem::path source = SurroundAndStereoMp4();
  ASSERT_FALSE(source.empty());
  const std::filesystem::path folder = engine_test::TestFolder() / "fit_flac_samples";
  std::filesystem::create_directories(folder);
  const profiles::WindowChoices choices =
      profiles_test::FirstRunChoices("FLAC - Free Lossless Audio (*.flac)", folder.string());
  engine::TOutputOptions options;
  const profiles_test::JobRun run = profiles_test::RunJob(vidrel_, choices, source.string(), options);
  ASSERT_TRUE(run.Start.Started) << run.Start.FailureText;
  ASSERT_TRUE(run.Finished) << run.ErrorText;
  const auto checksum = [](const std::filesystem::path& path) {
    return media_test::RunCommand("ffmpeg -nostdin -v error -i " + media_test::Quoted(path) +
                                  " -map 0:a:0 -c:a pcm_s16le -f md5 - 2>/dev/null")
        .Output;
  };
  EXPECT_EQ(checksum(run.Start.OutputPath), checksum(source));
}

}  // namespace
