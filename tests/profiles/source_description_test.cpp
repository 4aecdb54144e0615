// What the file list and `tarvello-convert --probe` tell of a source: the "Size" column of turned pictures
// and the lines that describe the container, every stream and the chapters.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "probe/av_probe.h"
#include "profiles/language_names.h"
#include "profiles/source_description.h"
#include "profiles/source_facts.h"
#include "runtime/library_loader.h"
#include "support/described_media.h"
#include "support/media_fixtures.h"
#include "support/rotated_clip.h"

namespace {

class SourceDescriptionTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(runtime::FFmpegLoader().LoadLibraries(runtime::EngineLibraries))
        << runtime::FFmpegLoader().LastError();
  }
  // Read records a failure for an empty fixture path but still probes it, so each caller asserts
  // facts.Opened before trusting any other field; probe_ is reused across every Read in one test.
  profiles::SourceFacts Read(const std::filesystem::path& path) {
    EXPECT_FALSE(path.empty());
    return profiles::ReadSourceFacts(probe_, path.string());
  }
  probe::TAVProbe probe_;
};

// Joins with a newline after every line, so {"a", "b"} gives "a\nb\n" and an empty list gives "";
// it is used only to print the whole description when a check fails.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines)
    text += line + "\n";
  return text;
}

// The "Size" column is the picture as it is shown, and as the conversion turns it.
TEST_F(SourceDescriptionTest, SizeColumnOfATurnedPictureIsTheShownSize) {
  // The marker clip is stored 320x240, so a turn that swaps sides must show 240x320; every entry
  // of kAllTurns runs, including any that do not swap.
  for (const media_test::Turn& turn : media_test::kAllTurns) {
    SCOPED_TRACE(turn.Name);
    const profiles::SourceFacts facts = Read(media_test::TurnedMarkerClip(turn));
    ASSERT_TRUE(facts.Opened) << facts.ProbeError;
    EXPECT_EQ(profiles::SizeColumnText(facts), turn.SwapsSides ? "240x320" : "320x240");
  }
}

// Each line in full where the encoders leave nothing to chance, else its beginning and what it must hold.
TEST_F(SourceDescriptionTest, LinesTellTheStreamsTracksSubtitlesAndChapters) {
  // Start is matched as a prefix of the line, each Holds part must be found somewhere in it, and
  // each Lacks part must not.
  struct Line {
    std::string Start;
    std::vector<std::string> Holds;
    std::vector<std::string> Lacks;
  };
  struct Case {
    std::filesystem::path Source;
    std::vector<Line> Lines;
  };
  // Lines whose tail varies with the encoder, such as a bit rate, end their Start at ", " and
  // check the rest through Holds; the turned clip shows 240x320 while its stored size stays
  // 320x240.
  const Case cases[] = {
      {media_test::TracksMatroska(),
       {{"Container: Matroska / WebM", {}, {}},
        {"Title: Holiday film", {}, {}},
        {"Stream 0: Video, mpeg4 (Simple Profile), 320x240, 25 fps", {}, {"stored", "HDR", "bit"}},
        {"Stream 1: Audio, aac (LC), 44100 Hz, mono", {", English, default"}, {"“"}},
        {"Stream 2: Audio, aac (LC), 44100 Hz, 5.1", {", French, “Commentaire”"}, {"default"}},
        {"Stream 3: Subtitle, subrip, English", {}, {"default"}},
        {"Chapters: 2", {}, {}}}},
      {media_test::HdrPqClip(),
       {{"Container: QuickTime / MOV", {}, {}},
        {"Stream 0: Video, hevc (Main 10), 320x240, 25 fps, 10-bit 4:2:0, HDR (PQ), ",
         {", default"},
         {"stored"}}}},
      {media_test::TurnedMarkerClip(media_test::kClockwise90),
       {{"Container: QuickTime / MOV", {}, {}},
        {"Stream 0: Video, h264 (Constrained Baseline), 240x320 (stored 320x240, turned 90° clockwise), 25 "
         "fps, ",
         {", default"},
         {"HDR", "bit "}},
        {"Stream 1: Audio, aac (LC), 44100 Hz, stereo, ", {"kb/s, default"}, {}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Source.filename().string());
    const profiles::SourceFacts facts = Read(c.Source);
    ASSERT_TRUE(facts.Opened) << facts.ProbeError;
    const std::string text = Joined(facts.Description);
    // The count is asserted first, so indexing facts.Description by the index of c.Lines below
    // stays in range.
    ASSERT_EQ(facts.Description.size(), c.Lines.size()) << text;
    for (std::size_t index = 0; index < c.Lines.size(); ++index) {
      const std::string& line = facts.Description[index];
      const Line& expected = c.Lines[index];
      // substr with a count past the end stops at the line's end, so a line shorter than Start
      // fails the comparison instead of throwing.
      EXPECT_EQ(line.substr(0, expected.Start.size()), expected.Start) << text;
      for (const std::string& part : expected.Holds)
        EXPECT_NE(line.find(part), std::string::npos) << part << " in " << line;
      for (const std::string& part : expected.Lacks)
        EXPECT_EQ(line.find(part), std::string::npos) << part << " in " << line;
    }
  }
}

// Typed facts in, one line out: each fact where it belongs, what is unknown or usual left out.
TEST(StreamDescription, EachFactInItsPlaceAndNothingUnknown) {
  // Shown size 1080x1920 against stored 1920x1080 brings the "stored" part; 30000/1001 prints as
  // 29.97 fps; 12,345,678 b/s prints as 12345 kb/s, the remainder dropped; the "und" language adds
  // nothing.
  probe::TStreamSummary mirrored_hlg;
  mirrored_hlg.Kind = "Video";
  mirrored_hlg.CodecId = "h264";
  mirrored_hlg.Profile = "High 4:4:4 Predictive";
  mirrored_hlg.Width = 1080;
  mirrored_hlg.Height = 1920;
  mirrored_hlg.StoredWidth = 1920;
  mirrored_hlg.StoredHeight = 1080;
  mirrored_hlg.Orientation = {true, false, false};
  mirrored_hlg.DynamicRange = runtime::DynamicRange::kHlg;
  mirrored_hlg.BitDepth = 10;
  mirrored_hlg.Chroma = "4:4:4";
  mirrored_hlg.FrameRateNum = 30000;
  mirrored_hlg.FrameRateDen = 1001;
  mirrored_hlg.BitRate = 12'345'678;
  mirrored_hlg.Language = "und";
  mirrored_hlg.Title = "Rear camera";

  // With no CodecId the CodecName text is printed as it stands, and the expected line shows that
  // 8-bit 4:2:0 and an unknown frame rate add nothing.
  probe::TStreamSummary plain_video;  // the usual 8-bit 4:2:0, no rate known, no codec of this build
  plain_video.Kind = "Video";
  plain_video.CodecName = "XVID / 0x44495658";
  plain_video.Width = 640;
  plain_video.Height = 480;
  plain_video.StoredWidth = 640;
  plain_video.StoredHeight = 480;
  plain_video.BitDepth = 8;
  plain_video.Chroma = "4:2:0";

  // AttachedPicture makes the kind "Cover picture", and its 90000/1 rate is absent from the
  // expected line.
  probe::TStreamSummary cover;
  cover.Kind = "Video";
  cover.CodecId = "png";
  cover.AttachedPicture = true;
  cover.Width = cover.StoredWidth = 200;
  cover.Height = cover.StoredHeight = 200;
  cover.BitDepth = 8;
  cover.Chroma = "RGB";
  cover.FrameRateNum = 90000;
  cover.FrameRateDen = 1;

  // Three channels print as "3 channels", the upper-case "FRA" still names French, and Default
  // appends ", default".
  probe::TStreamSummary odd_sound;
  odd_sound.Kind = "Audio";
  odd_sound.CodecId = "pcm_s16le";
  odd_sound.SampleRate = 48000;
  odd_sound.Channels = 3;
  odd_sound.Language = "FRA";
  odd_sound.Default = true;

  // One channel prints in the singular, "1 channel", and the unknown tag "xyz" is kept as it is.
  probe::TStreamSummary mono;
  mono.Kind = "Audio";
  mono.CodecId = "mp3";
  mono.SampleRate = 22050;
  mono.Channels = 1;
  mono.Language = "xyz";

  const struct {
    const probe::TStreamSummary& Stream;
    const char* Line;
  } cases[] = {
      {mirrored_hlg,
       "Video, h264 (High 4:4:4 Predictive), 1080x1920 (stored 1920x1080, mirrored and turned 270° "
       "clockwise), "
       "29.97 fps, 10-bit 4:4:4, HDR (HLG), 12345 kb/s, “Rear camera”"},
      {plain_video, "Video, XVID / 0x44495658, 640x480"},
      {cover, "Cover picture, png, 200x200, 8-bit RGB"},
      {odd_sound, "Audio, pcm_s16le, 48000 Hz, 3 channels, French, default"},
      {mono, "Audio, mp3, 22050 Hz, 1 channel, xyz"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(profiles::StreamDescription(c.Stream), c.Line);

  // With no container set the first line reads "Container: unknown", the Artist line comes before
  // the streams, and each stream's text gets its "Stream N: " prefix in list order.
  profiles::SourceDescription file;
  file.Streams = {plain_video, odd_sound};
  file.Artist = "Someone";
  EXPECT_EQ(profiles::SourceDescriptionLines(file),
            (std::vector<std::string>{"Container: unknown", "Artist: Someone",
                                      "Stream 0: Video, XVID / 0x44495658, 640x480",
                                      "Stream 1: Audio, pcm_s16le, 48000 Hz, 3 channels, French, default"}));
}

// Names come from both two- and three-letter tags, in any case, and from both French codes; "und"
// and "" give an empty name, and an unknown tag comes back unchanged.
TEST(LanguageName, NamesTheCommonTagsAndKeepsOthers) {
  const struct {
    const char* Tag;
    const char* Name;
  } cases[] = {{"eng", "English"}, {"fre", "French"}, {"fra", "French"}, {"GER", "German"},
               {"ja", "Japanese"}, {"und", ""},       {"", ""},          {"tlh", "tlh"}};
  for (const auto& c : cases)
    EXPECT_EQ(profiles::LanguageName(c.Tag), c.Name) << c.Tag;
}

}  // namespace
