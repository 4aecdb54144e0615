// Today's rows: H.264, HEVC, VP9 and AV1 at constant quality, sizes by height in the source's shape, devices
// that never get a larger picture than the source, Opus and lossless sound, animated pictures. Each row
// converts a landscape clip and an odd-sized portrait one (sound-only rows: a 16-bit WAV and a 24-bit FLAC)
// with its first choices; the outputs are read with ffprobe and decoded whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine_test_support.h"
#include "job_runner.h"
#include "profiles/modern_picture.h"
#include "profiles/output_formats.h"
#include "profiles/profile_traits.h"
#include "runtime/library_loader.h"
#include "support/media_fixtures.h"

namespace {

using profiles::PictureSize;

// One second of 320x240 at 25 fps with stereo 44.1 kHz AAC; -shortest ends the file with the
// shorter input, so picture and sound end together.
std::filesystem::path Landscape() {
  return media_test::Fixture("today_landscape.mp4",
                             "-f lavfi -i testsrc2=size=320x240:rate=25:duration=1 "
                             "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 "
                             "-ac 2 -c:v libx264 -preset ultrafast -c:a aac -b:a 96k -shortest");
}

// A phone's portrait clip of an odd size, 30 frames per second, mono sound at 48 kHz.
std::filesystem::path OddPortrait() {
  // scale=361:641 gives both sides odd and yuv444p keeps full chroma, so every row must bring the
  // picture down to an even 4:2:0 size such as 360x640.
  return media_test::Fixture("today_portrait.mp4",
                             "-f lavfi -i testsrc2=size=360x640:rate=30:duration=1 "
                             "-f lavfi -i sine=frequency=660:sample_rate=48000:duration=1 -vf scale=361:641 "
                             "-ac 1 -c:v libx264 -preset ultrafast -pix_fmt yuv444p -c:a aac -shortest");
}

// Stereo 16-bit 44.1 kHz, the "16-bit WAV" of the sound cases.
std::filesystem::path Wav16() {
  return media_test::Fixture(
      "today_16.wav", "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 -ac 2 -c:a pcm_s16le");
}

// Mono at 96 kHz, held in 32-bit samples that carry 24 bits, which the deep cases expect to keep
// as 96000, 24 and 1.
std::filesystem::path Flac24() {
  return media_test::Fixture("today_24.flac",
                             "-f lavfi -i sine=frequency=440:sample_rate=96000:duration=1 -ac 1 "
                             "-c:a flac -sample_fmt s32 -bits_per_raw_sample 24");
}

struct RowCase {
  const char* Row;
  const char* Demuxer;
  const char* Video;     // ffprobe's codec name; "" for sound only
  const char* Sound;     // "" for none
  const char* Tag;       // the video FourCC where it matters
  int MaxLevel;          // H.264's level ceiling for a device (ffprobe's level: 42 is 4.2); 0: none
  PictureSize Wide;      // the output of the 320x240 landscape clip
  PictureSize Portrait;  // the output of the 361x641 portrait clip
};

// Most rows keep the source's size; the GIF row is 480 wide with the height in proportion,
// 240·480/320 = 360 and 641·480/361 ≈ 852.
const RowCase kVideoRows[] = {
    {"MP4 - H.264 Video (*.mp4)",
     "mov,mp4,m4a,3gp,3g2,mj2",
     "h264",
     "aac",
     "avc1",
     0,
     {320, 240},
     {360, 640}},
    {"MP4 - H.265/HEVC Video (*.mp4)",
     "mov,mp4,m4a,3gp,3g2,mj2",
     "hevc",
     "aac",
     "hvc1",
     0,
     {320, 240},
     {360, 640}},
    {"MKV - H.265/HEVC Video (*.mkv)", "matroska,webm", "hevc", "aac", "", 0, {320, 240}, {360, 640}},
    {"WebM - VP9 Video (*.webm)", "matroska,webm", "vp9", "opus", "", 0, {320, 240}, {360, 640}},
    {"MKV - AV1 Video (*.mkv)", "matroska,webm", "av1", "opus", "", 0, {320, 240}, {360, 640}},
    {"MP4 - AV1 Video (*.mp4)", "mov,mp4,m4a,3gp,3g2,mj2", "av1", "aac", "av01", 0, {320, 240}, {360, 640}},
    {"GIF - Animated Picture (*.gif)", "gif", "gif", "", "", 0, {480, 360}, {480, 852}},
    {"Android Phone (*.mp4)", "mov,mp4,m4a,3gp,3g2,mj2", "h264", "aac", "avc1", 42, {320, 240}, {360, 640}},
    {"iPhone & iPad (*.mp4)", "mov,mp4,m4a,3gp,3g2,mj2", "h264", "aac", "avc1", 51, {320, 240}, {360, 640}},
    {"Smart TV & Chromecast (*.mp4)",
     "mov,mp4,m4a,3gp,3g2,mj2",
     "h264",
     "aac",
     "avc1",
     42,
     {320, 240},
     {360, 640}},
    {"YouTube Upload (*.mp4)", "mov,mp4,m4a,3gp,3g2,mj2", "h264", "aac", "avc1", 52, {320, 240}, {360, 640}},
    {"Chat & Social - 10 MB (*.mp4)",
     "mov,mp4,m4a,3gp,3g2,mj2",
     "h264",
     "aac",
     "avc1",
     41,
     {320, 240},
     {360, 640}},
    {"E-mail - 25 MB (*.mp4)", "mov,mp4,m4a,3gp,3g2,mj2", "h264", "aac", "avc1", 41, {320, 240}, {360, 640}},
};

// Reads the whole file into a string; a file_size error gives an empty string, on which IndexFirst
// returns false.
std::string FileBytes(const std::filesystem::path& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (error) return {};
  std::string bytes(static_cast<std::size_t>(size), '\0');
  std::ifstream in(path, std::ios::binary);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// The MP4 index (moov) comes before the media (mdat), so a player starts before the file is whole.
bool IndexFirst(const std::filesystem::path& path) {
  const std::string bytes = FileBytes(path);
  // Finds the first occurrence of each four-letter box name; both must be present and "moov" must
  // come first.
  const std::size_t index = bytes.find("moov");
  const std::size_t media = bytes.find("mdat");
  return index != std::string::npos && media != std::string::npos && index < media;
}

class TodaysRows : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(runtime::FFmpegLoader().LoadLibraries(runtime::EngineLibraries));
    ASSERT_TRUE(vidrel_.LoadMediaLibraries(runtime::ProgramFolder()));
  }
  // Converts source with the row's first choices; the output's path, empty when it did not convert.
  std::filesystem::path Convert(const std::string& row, const std::filesystem::path& source,
                                const std::string& subfolder) {
    // A separate subfolder for each case, so an earlier output cannot be read as a later one.
    const std::filesystem::path folder = engine_test::TestFolder() / subfolder;
    std::filesystem::create_directories(folder);
    const profiles::WindowChoices choices = profiles_test::FirstRunChoices(row, folder.string());
    engine::TOutputOptions options;
    const profiles_test::JobRun run = profiles_test::RunJob(vidrel_, choices, source.string(), options);
    EXPECT_TRUE(run.Start.Started) << run.Start.FailureText;
    // An empty path is the caller's signal to stop that case with its own ASSERT.
    if (!run.Start.Started) return {};
    EXPECT_TRUE(run.Finished) << run.ErrorText;
    // CheckOutput returns an empty text when the output matches what the start of the job
    // expected.
    EXPECT_EQ(profiles::CheckOutput(vidrel_.Probe(), run.Start.Expected), "");
    return run.Start.OutputPath;
  }
  engine::TVidrel vidrel_;
};

TEST_F(TodaysRows, VideoRowsKeepTheShapeTheTagAndTheDevicesLimits) {
  const std::filesystem::path wide = Landscape();
  const std::filesystem::path portrait = OddPortrait();
  ASSERT_FALSE(wide.empty());
  ASSERT_FALSE(portrait.empty());
  // Counts each conversion, so the 13 rows by 2 sources write into video0 to video25.
  int case_number = 0;
  for (const RowCase& c : kVideoRows) {
    for (const bool is_portrait : {false, true}) {
      SCOPED_TRACE(std::string(c.Row) + (is_portrait ? ", portrait" : ", landscape"));
      const std::filesystem::path output =
          Convert(c.Row, is_portrait ? portrait : wide, "video" + std::to_string(case_number++));
      ASSERT_FALSE(output.empty());
      // nw=1:nk=1 prints only the demuxer name and a newline; every MP4 row reports the comma list
      // ffprobe gives the whole MOV family.
      EXPECT_EQ(
          media_test::RunCommand("ffprobe -v error -show_entries format=format_name -of default=nw=1:nk=1 " +
                                 media_test::Quoted(output))
              .Output,
          std::string(c.Demuxer) + "\n");
      EXPECT_EQ(media_test::StreamEntry(output, "v:0", "codec_name"), c.Video);
      const PictureSize expected = is_portrait ? c.Portrait : c.Wide;
      EXPECT_EQ(media_test::StreamEntry(output, "v:0", "width"), std::to_string(expected.Width));
      EXPECT_EQ(media_test::StreamEntry(output, "v:0", "height"), std::to_string(expected.Height));
      // An empty Tag, as in the Matroska, WebM and GIF rows, skips the FourCC check.
      if (*c.Tag != '\0') {
        EXPECT_EQ(media_test::StreamEntry(output, "v:0", "codec_tag_string"), c.Tag);
      }
      const profiles::ProfileTraits& traits = profiles::TraitsOf(c.Row);
      if (traits.AnimatedPicture) {
        // Its own palette, looping forever (the NETSCAPE2.0 block with a count of 0), no sound.
        const std::string bytes = FileBytes(output);
        const std::size_t loop = bytes.find("NETSCAPE2.0");
        ASSERT_NE(loop, std::string::npos);
        // Compares the 4 bytes that follow the 11-character "NETSCAPE2.0" marker.
        EXPECT_EQ(bytes.substr(loop + 11, 4), std::string("\x03\x01\x00\x00", 4));
        EXPECT_EQ(media_test::StreamEntry(output, "a:0", "codec_name"), "");
        const int frames = std::stoi(
            media_test::RunCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                   "stream=nb_read_frames -of csv=p=0 " +
                                   media_test::Quoted(output))
                .Output);
        EXPECT_NEAR(frames, 15, 2);  // 1 s at the first choice, 15 frames per second
      } else {
        // The portrait source is yuv444p, so this also checks that every non-GIF row converts it
        // to 4:2:0.
        EXPECT_EQ(media_test::StreamEntry(output, "v:0", "pix_fmt"), "yuv420p");
        EXPECT_EQ(media_test::StreamEntry(output, "a:0", "codec_name"), c.Sound);
        // "Original" sound: the source's channels, except where a device row starts with stereo.
        const bool stereo = !traits.OriginalChannelsFirst || !is_portrait;
        EXPECT_EQ(media_test::StreamEntry(output, "a:0", "channels"), stereo ? "2" : "1");
        // AAC keeps the source's rate, 48000 for the portrait clip and 44100 for the landscape
        // one; Opus rows are skipped, as the sound test expects Opus at 48000 whatever the source.
        if (std::string(c.Sound) == "aac") {
          EXPECT_EQ(media_test::StreamEntry(output, "a:0", "sample_rate"), is_portrait ? "48000" : "44100");
        }
        // For each non-GIF row, the Matroska and WebM ones included, the moov-before-mdat result
        // must equal the row's IndexFirst trait.
        EXPECT_EQ(IndexFirst(output), traits.IndexFirst);
      }
      // Only the device and upload rows set a level, and they must also use the High profile.
      if (c.MaxLevel > 0) {
        EXPECT_EQ(media_test::StreamEntry(output, "v:0", "profile"), "High");
        EXPECT_LE(std::stoi(media_test::StreamEntry(output, "v:0", "level")), c.MaxLevel);
      }
      EXPECT_TRUE(media_test::DecodesCleanly(output));
    }
  }
}

TEST_F(TodaysRows, SoundRowsKeepRateAndDepthLosslessly) {
  struct Case {
    const char* Row;
    bool Deep;  // the 24-bit 96 kHz FLAC, else the 16-bit 44.1 kHz WAV
    const char* Codec;
    const char* SampleRate;
    const char* BitsKept;  // bits_per_raw_sample; "" where lossy
    const char* Channels;
  };
  const Case cases[] = {
      {"Opus Audio (*.opus)", false, "opus", "48000", "", "2"},
      {"Opus Audio (*.opus)", true, "opus", "48000", "", "1"},
      {"FLAC - Free Lossless Audio (*.flac)", false, "flac", "44100", "16", "2"},
      {"FLAC - Free Lossless Audio (*.flac)", true, "flac", "96000", "24", "1"},
      {"ALAC - Apple Lossless Audio (*.m4a)", false, "alac", "44100", "16", "2"},
      {"ALAC - Apple Lossless Audio (*.m4a)", true, "alac", "96000", "24", "1"},
  };
  // Names the folders sound0 to sound5, one for each case.
  int case_number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Row) + (c.Deep ? ", 24-bit FLAC" : ", 16-bit WAV"));
    const std::filesystem::path source = c.Deep ? Flac24() : Wav16();
    ASSERT_FALSE(source.empty());
    const std::filesystem::path output = Convert(c.Row, source, "sound" + std::to_string(case_number++));
    ASSERT_FALSE(output.empty());
    EXPECT_EQ(media_test::StreamEntry(output, "a:0", "codec_name"), c.Codec);
    EXPECT_EQ(media_test::StreamEntry(output, "a:0", "sample_rate"), c.SampleRate);
    EXPECT_EQ(media_test::StreamEntry(output, "a:0", "channels"), c.Channels);
    // Only the lossless rows carry BitsKept; Opus is checked on codec, rate and channels alone.
    if (*c.BitsKept != '\0') {
      EXPECT_EQ(media_test::StreamEntry(output, "a:0", "bits_per_raw_sample"), c.BitsKept);
      // Lossless: the decoded sound is the source's, sample for sample.
      const auto checksum = [](const std::filesystem::path& path) {
        return media_test::RunCommand("ffmpeg -nostdin -v error -i " + media_test::Quoted(path) +
                                      " -map 0:a -c:a pcm_s32le -f md5 - 2>/dev/null")
            .Output;
      };
      EXPECT_EQ(checksum(output), checksum(source));
    }
    EXPECT_EQ(media_test::StreamEntry(output, "v:0", "codec_name"), "");
    EXPECT_TRUE(media_test::DecodesCleanly(output));
  }
}

// With a sound-only source the GIF row is refused before the job starts, its text names the
// source, and no .gif is left in the folder.
TEST_F(TodaysRows, AnAnimatedPictureOfSoundAloneFailsWithItsReason) {
  const std::filesystem::path folder = engine_test::TestFolder() / "no_picture";
  std::filesystem::create_directories(folder);
  const profiles::WindowChoices choices =
      profiles_test::FirstRunChoices("GIF - Animated Picture (*.gif)", folder.string());
  engine::TOutputOptions options;
  const profiles_test::JobRun run = profiles_test::RunJob(vidrel_, choices, Wav16().string(), options);
  EXPECT_FALSE(run.Start.Started);
  EXPECT_EQ(run.Start.FailureText, "'today_16.wav' has no picture to make an animated picture of");
  EXPECT_FALSE(std::filesystem::exists(folder / "today_16.gif"));
}

// The entry sets the shorter side and the other side follows the source's shape: 3840x2160 at
// 1080p gives 1920x1080, 1440x1080 at 720p gives 960x720, and 361x641 at 480p gives 480x852 from
// 480·641/361 ≈ 852.3. With NeverEnlarge a 320x240 source stays 320x240 at 480p, and "Auto" gives
// no size at all.
TEST(TodaysSizes, HeightsKeepTheShapeAndDevicesNeverEnlarge) {
  struct Case {
    const char* Entry;
    PictureSize Source;
    bool NeverEnlarge;
    std::optional<PictureSize> Expected;
  };
  const Case cases[] = {
      {"1080p", {3840, 2160}, false, PictureSize{1920, 1080}},
      {"720p", {1080, 1920}, false, PictureSize{720, 1280}},  // portrait stays portrait
      {"480p", {320, 240}, false, PictureSize{640, 480}},
      {"480p", {320, 240}, true, PictureSize{320, 240}},  // a device gets no larger picture
      {"480p", {361, 641}, false, PictureSize{480, 852}},
      {"360p", {361, 641}, true, PictureSize{360, 640}},
      {"Original Size", {361, 641}, false, PictureSize{360, 640}},  // odd sides cannot be 4:2:0
      {"720p", {1440, 1080}, true, PictureSize{960, 720}},
      {"Auto", {640, 480}, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Entry) + " of " + profiles::PictureSizeText(c.Source));
    EXPECT_EQ(profiles::SizeByHeight(c.Entry, c.Source, c.NeverEnlarge), c.Expected);
  }
  // Width is fixed and height follows: 720·480/1280 = 270 and 1920·320/1080 ≈ 568.9 gives 568;
  // unlike SizeByHeight, "Original Size" here keeps the odd 361x641.
  EXPECT_EQ(profiles::SizeByWidth("480 px wide", {1280, 720}), (PictureSize{480, 270}));
  EXPECT_EQ(profiles::SizeByWidth("320 px wide", {1080, 1920}), (PictureSize{320, 568}));
  EXPECT_EQ(profiles::SizeByWidth("Original Size", {361, 641}), (PictureSize{361, 641}));
}

// An empty result leaves the source's rate. "Auto" gives the limit only when the source is faster,
// 60 against 30; a limit of 0 or an unknown source rate of 0 gives "". A named rate is returned
// whatever the limit.
TEST(TodaysSizes, AutoKeepsTheSourcesRateUpToTheDevicesLimit) {
  EXPECT_EQ(profiles::ModernFrameRate("Auto", 0, 59.94), "");
  EXPECT_EQ(profiles::ModernFrameRate("Auto", 30, 29.97), "");
  EXPECT_EQ(profiles::ModernFrameRate("Auto", 30, 60), "30");
  EXPECT_EQ(profiles::ModernFrameRate("Auto", 30, 0), "");  // unknown: left to the source
  EXPECT_EQ(profiles::ModernFrameRate("29.97 fps", 60, 60), "29.97");
  EXPECT_EQ(profiles::ModernFrameRate("15 fps", 0, 25), "15");
}

}  // namespace
