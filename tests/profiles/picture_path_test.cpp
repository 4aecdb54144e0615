// What today's phones and cameras record comes out as it is meant to be seen: a clip turned by its display
// matrix comes out upright, HDR comes out tone-mapped to SDR with BT.709 tags, deep-colour sources come out
// in the 8-bit 4:2:0 the profiles' devices play, and the levels of a full-range clip survive.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/engine_test_support.h"
#include "job_runner.h"
#include "profiles/output_formats.h"
#include "profiles/parameter_lists.h"
#include "profiles/profile_traits.h"
#include "runtime/library_loader.h"
#include "support/media_fixtures.h"
#include "support/rotated_clip.h"

namespace {

using media_test::Quoted;
using media_test::RunCommand;

// The picture of a PQ or HLG clip: testsrc2's SDR picture made HDR by the ffmpeg tool, 10-bit HEVC with the
// colour tags, in MP4.
std::filesystem::path HdrClip(const std::string& name, const std::string& transfer) {
  return media_test::Fixture(
      name,
      "-f lavfi -i testsrc2=size=320x240:rate=25:duration=1 -f lavfi -i sine=duration=1 -vf "
      "zscale=tin=bt709:min=bt709:pin=bt709:t=" +
          transfer +
          ":m=bt2020nc:p=bt2020:npl=100,format=yuv420p10le -c:v libx265 -x265-params log-level=error "
          "-color_primaries bt2020 -color_trc " +
          transfer + " -colorspace bt2020nc -tag:v hvc1 -c:a aac -shortest");
}

// The marker clip as a phone records HDR: 10-bit HEVC in PQ, shown turned a quarter clockwise.
std::filesystem::path TurnedHdrMarkerClip() {
  const std::filesystem::path upright = media_test::Fixture(
      "marker_pq.mp4",
      "-f lavfi -i color=c=blue:size=320x240:rate=25:duration=1,drawbox=x=0:y=0:w=80:h=60:color=red:t=fill "
      "-f lavfi -i sine=duration=1 -vf "
      "zscale=tin=bt709:min=bt709:pin=bt709:t=smpte2084:m=bt2020nc:p=bt2020:npl=100,format=yuv420p10le "
      "-c:v libx265 -x265-params log-level=error -color_primaries bt2020 -color_trc smpte2084 "
      "-colorspace bt2020nc -tag:v hvc1 -c:a aac -shortest");
  return media_test::RotatedCopy(upright, "marker_pq_90_clockwise.mp4", media_test::kClockwise90.Matrix);
}

struct LumaFacts {
  double Mean = 0;
  double Spread = 0;  // standard deviation
};

// The luma of the first picture, as stored.
LumaFacts FirstPictureLuma(const std::filesystem::path& path) {
  const std::string bytes = RunCommand("ffmpeg -nostdin -v error -noautorotate -i " + Quoted(path) +
                                       " -map 0:v:0 -frames:v 1 -f rawvideo -pix_fmt gray - 2>/dev/null")
                                .Output;
  LumaFacts facts;
  if (bytes.empty()) return facts;
  double sum = 0;
  for (const char c : bytes)
    sum += static_cast<unsigned char>(c);
  facts.Mean = sum / static_cast<double>(bytes.size());
  double squares = 0;
  for (const char c : bytes)
    squares += std::pow(static_cast<unsigned char>(c) - facts.Mean, 2);
  facts.Spread = std::sqrt(squares / static_cast<double>(bytes.size()));
  return facts;
}

std::string DisplayMatrixOf(const std::filesystem::path& path) {
  std::string types = RunCommand(
                          "ffprobe -v error -select_streams v:0 -show_entries "
                          "stream_side_data=side_data_type -of csv=p=0 " +
                          Quoted(path) + " 2>/dev/null")
                          .Output;
  types.erase(std::remove(types.begin(), types.end(), '\n'), types.end());
  return types;
}

// The first picture as a player shows it (the ffmpeg tool honours the range tags), at 160x120.
media_test::RgbPicture ShownSmall(const std::filesystem::path& path) {
  const media_test::CommandResult decoded = RunCommand(
      "ffmpeg -nostdin -v error -i " + Quoted(path) +
      " -map 0:v:0 -frames:v 1 -vf scale=160:120 -pix_fmt rgb24 -c:v ppm -f image2pipe - 2>/dev/null");
  return media_test::RgbPictureOfPpm(decoded.Output);
}

// The mean difference of two files' first pictures as shown, per colour value.
double ShownDifference(const std::filesystem::path& a, const std::filesystem::path& b) {
  const media_test::RgbPicture first = ShownSmall(a);
  const media_test::RgbPicture second = ShownSmall(b);
  if (first.Pixels.empty() || first.Pixels.size() != second.Pixels.size()) return 1e9;
  double sum = 0;
  for (std::size_t i = 0; i < first.Pixels.size(); ++i)
    sum += std::abs(static_cast<int>(first.Pixels[i]) - static_cast<int>(second.Pixels[i]));
  return sum / static_cast<double>(first.Pixels.size());
}

void FillTheFrame(profiles::WindowChoices& choices) {
  choices.ComboBoxLetterbox.Select(0);  // "None": no bars to count in with the picture
}

class PicturePath : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(runtime::FFmpegLoader().LoadLibraries(runtime::EngineLibraries));
    ASSERT_TRUE(vidrel_.LoadMediaLibraries(runtime::ProgramFolder()));
    folder_ = engine_test::TestFolder();
  }

  // Converts source with the first-run choices of the profile (changed by adjust) and checks that the job
  // is done as the front ends judge it.
  std::filesystem::path Convert(const std::filesystem::path& source, const std::string& row_text,
                                const std::function<void(profiles::WindowChoices&)>& adjust = nullptr) {
    profiles::WindowChoices choices = profiles_test::FirstRunChoices(row_text, folder_.string());
    if (adjust) adjust(choices);
    engine::TOutputOptions options;
    const profiles_test::JobRun run = profiles_test::RunJob(vidrel_, choices, source.string(), options);
    EXPECT_TRUE(run.Start.Started) << row_text << ": " << run.Start.FailureText;
    EXPECT_TRUE(run.Finished) << row_text << ": " << run.ErrorText;
    if (!run.Start.Started || !run.Finished) return {};
    EXPECT_EQ(profiles::CheckOutput(vidrel_.Probe(), run.Start.Expected), "") << row_text;
    return run.Start.OutputPath;
  }

  engine::TVidrel vidrel_;
  std::filesystem::path folder_;
};

TEST_F(PicturePath, EveryTurnAndMirrorOfADisplayMatrixComesOutUprightWithoutAMatrix) {
  for (const media_test::Turn& turn : media_test::kAllTurns) {
    SCOPED_TRACE(turn.Name);
    const std::filesystem::path source = media_test::TurnedMarkerClip(turn);
    ASSERT_FALSE(source.empty());
    const std::filesystem::path output = Convert(source, "MP4 - MPEG4 Video (*.mp4)");
    ASSERT_FALSE(output.empty());
    const media_test::RgbPicture picture = media_test::FirstPicture(output, true);
    EXPECT_EQ(picture.Width, turn.SwapsSides ? 240 : 320);
    EXPECT_EQ(picture.Height, turn.SwapsSides ? 320 : 240);
    EXPECT_EQ(media_test::CornerName(media_test::MarkerCorner(picture)),
              std::string(media_test::CornerName(turn.MarkerShownAt)));
    // The picture is upright itself: a matrix left in the output would turn it a second time.
    EXPECT_EQ(DisplayMatrixOf(output), "");
  }
}

TEST_F(PicturePath, TheChosenSizeAndLetterboxApplyToTheUprightPicture) {
  const std::filesystem::path source = media_test::TurnedMarkerClip(media_test::kClockwise90);
  ASSERT_FALSE(source.empty());
  // A landscape frame for a portrait picture: bars at the sides, the picture upright between them.
  const std::filesystem::path output =
      Convert(source, "MP4 - MPEG4 Video (*.mp4)", [](profiles::WindowChoices& choices) {
        const int size = choices.ComboVideoSize.IndexOf("320x240 (VGA)");
        ASSERT_GE(size, 0);
        choices.ComboVideoSize.Select(size);
        profiles::ComboVideoSizeChange(choices, false);
      });
  ASSERT_FALSE(output.empty());
  const media_test::RgbPicture picture = media_test::FirstPicture(output, true);
  ASSERT_EQ(picture.Width, 320);
  ASSERT_EQ(picture.Height, 240);
  const std::uint8_t* left_edge = picture.At(4, 120);
  EXPECT_LT(left_edge[0] + left_edge[1] + left_edge[2], 60) << "the bar at the left is black";
  const std::uint8_t* middle = picture.At(160, 200);
  EXPECT_GT(middle[2], 150) << "the blue picture fills the middle";
  EXPECT_EQ(media_test::MarkerCorner(picture), media_test::Corner::kTopRight);
}

struct HdrCase {
  const char* Transfer;
  const char* Row;
  const char* Codec;
};

TEST_F(PicturePath, HdrIsToneMappedToEightBitBt709NotWashedOut) {
  // The SDR picture the HDR clips were made from: a tone-mapped picture is about as bright and has about its
  // contrast, where the 10-bit values merely cut to 8 bits are grey and flat.
  const std::filesystem::path sdr = media_test::Fixture(
      "testsrc2_sdr.mp4", "-f lavfi -i testsrc2=size=320x240:rate=25:duration=1 -c:v libx264 -qp 0");
  const LumaFacts reference = FirstPictureLuma(sdr);
  ASSERT_GT(reference.Spread, 40.0);
  for (const HdrCase& hdr :
       {HdrCase{"smpte2084", "MP4 - MPEG4 Video (*.mp4)", "mpeg4"},
        HdrCase{"arib-std-b67", "MP4 - MPEG4 Video (*.mp4)", "mpeg4"},
        HdrCase{"smpte2084", "iPhone (*.mp4)", "mpeg4"}, HdrCase{"smpte2084", "PS3 Video (*.mp4)", "h264"}}) {
    SCOPED_TRACE(std::string(hdr.Transfer) + " into " + hdr.Row);
    const std::filesystem::path source =
        HdrClip(std::string("testsrc2_") + hdr.Transfer + ".mp4", hdr.Transfer);
    ASSERT_FALSE(source.empty());
    const std::filesystem::path output = Convert(source, hdr.Row, FillTheFrame);
    ASSERT_FALSE(output.empty());
    EXPECT_EQ(media_test::StreamEntry(output, "v:0", "codec_name"), hdr.Codec);
    EXPECT_EQ(media_test::StreamEntry(output, "v:0", "pix_fmt"), "yuv420p");
    EXPECT_EQ(media_test::StreamEntry(output, "v:0", "color_transfer"), "bt709");
    EXPECT_EQ(media_test::StreamEntry(output, "v:0", "color_primaries"), "bt709");
    EXPECT_EQ(media_test::StreamEntry(output, "v:0", "color_space"), "bt709");
    if (std::string(hdr.Codec) == "h264") {
      EXPECT_EQ(media_test::StreamEntry(output, "v:0", "profile").find("10"), std::string::npos);
    }
    const LumaFacts luma = FirstPictureLuma(output);
    EXPECT_NEAR(luma.Mean, reference.Mean, 25.0);
    EXPECT_GT(luma.Spread, 0.75 * reference.Spread);
  }
}

TEST_F(PicturePath, DeepColourSourcesBecomeEightBitFourTwoZeroForTheDevices) {
  const std::filesystem::path source = media_test::Fixture(
      "testsrc2_444_10bit.mp4",
      "-f lavfi -i testsrc2=size=320x240:rate=25:duration=1 -f lavfi -i sine=duration=1 -pix_fmt yuv444p10le "
      "-c:v libx264 -preset ultrafast -c:a aac -shortest");
  ASSERT_FALSE(source.empty());
  for (const char* row : {"PS3 Video (*.mp4)", "MKV - Matroska Video (*.mkv)", "MP4 - MPEG4 Video (*.mp4)"}) {
    SCOPED_TRACE(row);
    const std::filesystem::path output = Convert(source, row);
    ASSERT_FALSE(output.empty());
    EXPECT_EQ(media_test::StreamEntry(output, "v:0", "pix_fmt"), "yuv420p");
    const std::string profile = media_test::StreamEntry(output, "v:0", "profile");
    EXPECT_EQ(profile.find("10"), std::string::npos) << profile;
    EXPECT_EQ(profile.find("4:4:4"), std::string::npos) << profile;
  }
}

TEST_F(PicturePath, AFullRangeClipKeepsItsLevels) {
  // A phone's full-range H.264 (decoded as yuvj420p) and full-range HEVC (decoded as yuv420p tagged "pc").
  const std::filesystem::path jpeg_range = media_test::Fixture(
      "full_range_h264.mp4",
      "-f lavfi -i smptebars=size=320x240:rate=25:duration=1 -f lavfi -i sine=duration=1 -vf "
      "scale=out_range=pc,format=yuvj420p -c:v libx264 -qp 0 -c:a aac -shortest");
  const std::filesystem::path tagged = media_test::Fixture(
      "full_range_hevc.mp4",
      "-f lavfi -i smptebars=size=320x240:rate=25:duration=1 -f lavfi -i sine=duration=1 -vf "
      "scale=out_range=pc,format=yuv420p -color_range pc -c:v libx265 -x265-params "
      "log-level=error:lossless=1 "
      "-tag:v hvc1 -c:a aac -shortest");
  for (const std::filesystem::path& source : {jpeg_range, tagged}) {
    ASSERT_FALSE(source.empty());
    for (const char* row : {"MP4 - MPEG4 Video (*.mp4)", "PS3 Video (*.mp4)"}) {
      SCOPED_TRACE(source.filename().string() + " into " + row);
      const std::filesystem::path output = Convert(source, row, [](profiles::WindowChoices& choices) {
        FillTheFrame(choices);
        // The highest: the test is about the levels, not the codec's loss.
        choices.ComboVideoQuality.Select(0);
        profiles::ComboVideoQualityChange(choices, profiles::QualityControl::kVideoQuality);
      });
      ASSERT_FALSE(output.empty());
      // Black stays black and white white: a range mistake moves every bar by a tenth or more.
      EXPECT_LT(ShownDifference(source, output), 6.0);
    }
  }
}

TEST(PicturePathEveryProfile, ATurnedHdrPhoneClipIsDoneUprightAndEightBit) {
  ASSERT_TRUE(runtime::FFmpegLoader().LoadLibraries(runtime::EngineLibraries));
  const std::filesystem::path source = TurnedHdrMarkerClip();
  ASSERT_FALSE(source.empty());
  const std::filesystem::path folder = engine_test::TestFolder();
  engine::TVidrel vidrel;
  ASSERT_TRUE(vidrel.LoadMediaLibraries(runtime::ProgramFolder()));
  const auto rows = profiles::OutputFormatRows();
  for (const std::string_view row_text : rows) {
    const std::string row(row_text);
    if (!profiles::IsProfileRow(row)) continue;
    profiles::WindowChoices choices = profiles_test::FirstRunChoices(row, folder.string());
    if (choices.IsAudioOnlyFormat()) continue;
    SCOPED_TRACE(row);
    engine::TOutputOptions options;
    const profiles_test::JobRun run = profiles_test::RunJob(vidrel, choices, source.string(), options);
    ASSERT_TRUE(run.Start.Started) << run.Start.FailureText;
    ASSERT_TRUE(run.Finished) << run.ErrorText;
    EXPECT_EQ(profiles::CheckOutput(vidrel.Probe(), run.Start.Expected), "");
    const std::filesystem::path output = run.Start.OutputPath;
    const std::string format = media_test::StreamEntry(output, "v:0", "pix_fmt");
    // An animated picture has its palette of 8-bit colours (read back as RGB).
    if (profiles::TraitsOf(row).AnimatedPicture) {
      EXPECT_EQ(format, "bgra");
    } else {
      EXPECT_TRUE(format == "yuv420p" || format == "yuvj420p") << format;
    }
    EXPECT_EQ(media_test::MarkerCorner(media_test::FirstPicture(output, true)),
              media_test::Corner::kTopRight);
  }
}

}  // namespace
