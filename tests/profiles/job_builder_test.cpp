// The job builder: output names, the letterbox arithmetic, the volume table, the records it fills from the
// window's choices, and what happens when a job cannot start.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine_test_support.h"
#include "job_runner.h"
#include "profiles/job_builder.h"
#include "profiles/job_numbers.h"
#include "profiles/letterbox.h"
#include "profiles/parameter_lists.h"
#include "profiles/source_facts.h"
#include "profiles/unique_output_name.h"
#include "runtime/library_loader.h"
#include "support/media_fixtures.h"

namespace {

using profiles::PictureSize;
using profiles::WindowChoices;

// Each test builds a row's first-run choices through ChoicesFor and then either calls a builder
// function directly, fills an engine::TOutputOptions record without running anything (JobRecords),
// or starts a real job on a loaded engine and inspects the written file with ffprobe or ffmpeg
// (JobStart). Select and the Combo...Change calls change a list the way the window would before a
// record is filled. The default folder "/tmp" is only for tests that never write a file. JobStart
// keeps one record_ per test, which each RunJob refills and which the test reads after the run.
WindowChoices ChoicesFor(const std::string& row_text, const std::string& folder = "/tmp") {
  return profiles_test::FirstRunChoices(row_text, folder);
}

// The entry is found by its text. An entry missing from the list is a fatal failure that returns
// only from this helper, so the calling test goes on and reports its own failures too.
void Select(profiles::ChoiceList& list, const std::string& entry) {
  const int position = list.IndexOf(entry);
  ASSERT_GE(position, 0) << entry;
  list.Select(position);
}

// clip.mp4 and clip-1.mp4 exist, so the first free number is 2. With Overwrite set, the bare name
// is returned even though a file is already there.
TEST(OutputName, TakesTheFirstFreeNumberUnlessOverwriting) {
  const std::filesystem::path folder = engine_test::TestFolder();
  engine_test::MakeFile(folder / "clip.mp4", "taken");
  engine_test::MakeFile(folder / "clip-1.mp4", "taken");
  WindowChoices choices = ChoicesFor("MP4 - MPEG4 Video (*.mp4)", folder.string());
  EXPECT_EQ(profiles::OutputPathFor(choices, "/in/clip.avi"), (folder / "clip-2.mp4").string());
  choices.Overwrite = true;
  EXPECT_EQ(profiles::OutputPathFor(choices, "/in/clip.avi"), (folder / "clip.mp4").string());

  // Only the file name's extension is replaced; a name without one gets the extension added.
  EXPECT_EQ(profiles::UniqueOutputName((folder / "a.b" / "clip").string(), ".vob"),
            (folder / "a.b" / "clip.vob").string());
  // A name that is only a leading dot and a word counts as having no extension, so ".rm" is
  // appended instead of replacing "hidden".
  EXPECT_EQ(profiles::UniqueOutputName((folder / ".hidden").string(), ".rm"),
            (folder / ".hidden.rm").string());
  // A folder text ending in a separator is used as it stands.
  choices.OutputFolder = folder.string() + "/";
  // The separator is not collapsed: the folder's trailing "/" plus the joining one give "//".
  EXPECT_EQ(profiles::OutputPathFor(choices, "clip.avi"), folder.string() + "//clip.mp4");
}

// Only the eleven spin steps 0, 20, …, 200 have entries: step 3 (60) gives 150, step 5 (100) gives
// 256, and step 10 (200) gives 600.
TEST(VolumeToEngine, MapsTheSpinStepsAndNothingElse) {
  const int expected[] = {0, 50, 100, 150, 200, 256, 300, 350, 400, 450, 600};
  for (int step = 0; step <= 10; ++step)
    EXPECT_EQ(profiles::VolumeToEngine(step * 20), expected[step]);
  // Values below, between or above the steps all fall back to 256, the same value that spin value
  // 100 gets.
  for (const int odd : {-20, 10, 199, 220})
    EXPECT_EQ(profiles::VolumeToEngine(odd), 256) << odd;
}

// A pad of -1 means that pair of sides is not padded. The test requires top equal to bottom and
// left equal to right, so one number covers each pair.
struct LetterboxCase {
  std::optional<profiles::PictureSize> Source;  // none: the source has no picture
  const char* Target;
  const char* FrameSize;  // "" when nothing is set
  int PadTopBottom;
  int PadLeftRight;
  const char* Aspect;
};

TEST(Letterbox, KeepsTheTargetSizeWithEvenPictureAndPadding) {
  // Worked case one: 640x480 into 720x480 keeps the height, pads (720-640)/2 = 40 on each side,
  // and the aspect is 720/480 = 1.5. Worked case two: 1280x720 into 720x576 gives 720*720/1280 =
  // 405, cut to the even 404, with (576-404)/2 = 86 top and bottom and aspect 720/576 = 1.25.
  // Worked case three: 721x480 would need 40.5-pixel bands, so nothing is set.
  const LetterboxCase cases[] = {
      {PictureSize{640, 480}, "720x480", "640x480", -1, 40, "1.5"},
      {PictureSize{1280, 720}, "720x576", "720x404", 86, -1, "1.25"},
      {PictureSize{480, 241}, "480x480", "480x244", 118, -1,
       "1"},  // height 241 becomes 242, padding 119 becomes 118
      {PictureSize{480, 243}, "480x480", "480x244", 118, -1, "1"},  // 243 becomes 242
      {PictureSize{320, 240}, "176x144", "176x132", 6, -1, "1.22222222222222"},
      {PictureSize{640, 480}, "Original Size", "640x480", -1, -1, ""},  // the aspects match: no padding
      {PictureSize{640, 480}, "352x288 (CIF)", "352x264", 12, -1, "1.22222222222222"},
      {std::nullopt, "720x480", "", -1, -1, ""},           // no picture
      {PictureSize{640, 480}, "721x480", "", -1, -1, ""},  // padding of half a pixel: no letterbox
  };
  for (const LetterboxCase& c : cases) {
    SCOPED_TRACE(profiles::PictureSizeText(c.Source) + " into " + c.Target);
    engine::TOutputOptions options;
    const bool set = profiles::ComputeLetterbox(c.Target, c.Source, options);
    // ComputeLetterbox reports true exactly when it wrote a frame size. The expected frame size
    // text being empty stands for "returned false".
    EXPECT_EQ(set, *c.FrameSize != '\0');
    EXPECT_EQ(options.FrameSize, c.FrameSize);
    EXPECT_EQ(options.PadTop, c.PadTopBottom);
    EXPECT_EQ(options.PadBottom, c.PadTopBottom);
    EXPECT_EQ(options.PadLeft, c.PadLeftRight);
    EXPECT_EQ(options.PadRight, c.PadLeftRight);
    // The letterbox aspect is the target's width over height, written with up to 14 decimals,
    // unlike ApplyFrameSize's four.
    EXPECT_EQ(options.FrameAspectRatio, c.Aspect);
  }
}

// This path never pads. A chosen size wins over the source's size, "Original Size" copies the
// source, and the aspect is the resulting width over height cut, not rounded, to four decimals:
// 1280/720 gives "1.7777".
TEST(FrameSize, WithoutLetterboxTakesTheChosenOrTheSourceSize) {
  struct Case {
    const char* Chosen;
    std::optional<profiles::PictureSize> Source;
    const char* FrameSize;
    const char* Aspect;
  };
  const Case cases[] = {
      {"352x288 (CIF)", PictureSize{640, 480}, "352x288", "1.2222"},
      {"Original Size", PictureSize{1280, 720}, "1280x720", "1.7777"},
      {"720x480", PictureSize{640, 480}, "720x480", "1.5"},
      {"Original Size", std::nullopt, "", ""},  // a source without a picture gets no size at all
  };
  for (const Case& c : cases) {
    engine::TOutputOptions options;
    profiles::ApplyFrameSize(c.Chosen, c.Source, options);
    EXPECT_EQ(options.FrameSize, c.FrameSize) << c.Chosen;
    EXPECT_EQ(options.FrameAspectRatio, c.Aspect) << c.Chosen;
  }
}

// The second argument names the list. Leading spaces and a trailing unit are tolerated, while
// empty or non-numeric text throws JobChoiceError. The JobStart test that clears Video Bitrate
// expects that name in the failure text.
TEST(ListNumbers, ReadWithAPointWhateverTheLocale) {
  EXPECT_EQ(profiles::ReadListInteger(" 1200 Kbps", "rate"), 1200);
  EXPECT_DOUBLE_EQ(profiles::ReadListDecimal("12.2 Kbps", "rate"), 12.2);
  EXPECT_THROW(profiles::ReadListInteger("", "Video Bitrate"), profiles::JobChoiceError);
  EXPECT_THROW(profiles::ReadListDecimal("fast", "Audio Bitrate"), profiles::JobChoiceError);
  EXPECT_EQ(profiles::DecimalText(720.0), "720");
  // DecimalText drops a zero fraction and otherwise prints 15 significant digits.
  EXPECT_EQ(profiles::DecimalText(1280.0 / 720.0), "1.77777777777778");
  EXPECT_EQ(profiles::RoundHalfEven(29.97), 30);
  EXPECT_EQ(profiles::RoundHalfEven(23.976), 24);
  // Exact halves go to the even neighbour: 24.5 gives 24 but 25.5 gives 26. 29.97 and 23.976 round
  // normally.
  EXPECT_EQ(profiles::RoundHalfEven(24.5), 24);
  EXPECT_EQ(profiles::RoundHalfEven(25.5), 26);
}

class JobRecords : public ::testing::Test {
 protected:
  // FillOutputOptions and the probe need the media libraries, so each test loads them before
  // anything is filled.
  void SetUp() override { ASSERT_TRUE(runtime::FFmpegLoader().LoadLibraries(runtime::EngineLibraries)); }
  // The picture is the one the probe would read (none: a source without video); the source is only read for
  // an "Auto" frame rate.
  engine::TOutputOptions Fill(const WindowChoices& choices,
                              std::optional<PictureSize> picture = PictureSize{640, 480},
                              std::string source = {}) {
    // The file only matters for an "Auto" frame rate. The picture size comes from the argument,
    // never from probing this file.
    if (source.empty()) source = media_test::H264AacMp4().string();
    engine::TOutputOptions options;
    // The second JobSource field is derived from the optional, so passing std::nullopt is how a
    // test describes a source without video.
    profiles::FillOutputOptions(choices, profiles::JobSource{source, picture.has_value(), picture}, probe_,
                                options);
    return options;
  }
  probe::TAVProbe probe_;
};

TEST_F(JobRecords, FollowTheProfileAndTheChoices) {
  // Bit rates are listed in kilobits and stored in bits: "1200 Kbps" becomes 1200000. Volume 256
  // is what the default spin value 100 maps to, and Target 0 marks a row that is not a disc.
  const engine::TOutputOptions divx = Fill(ChoicesFor("AVI - DivX Video (*.avi)"));
  EXPECT_EQ(divx.VideoCodec, "mpeg4");
  EXPECT_EQ(divx.VideoTag, "DIVX");
  EXPECT_EQ(divx.AudioCodec, "libmp3lame");
  EXPECT_EQ(divx.VideoBitrate, 1200000);
  EXPECT_EQ(divx.AudioBitrate, 128000);
  EXPECT_EQ(divx.AudioSampleRate, 44100);
  EXPECT_EQ(divx.AudioChannels, 2);
  EXPECT_EQ(divx.AudioVolume, 256);
  EXPECT_EQ(divx.Target, 0);

  WindowChoices mkv = ChoicesFor("MKV - Matroska Video (*.mkv)");
  // The list shows "mp3", but the record carries the encoder's name libmp3lame.
  Select(mkv.ComboAudioCodec, "mp3");
  const engine::TOutputOptions matroska = Fill(mkv);
  EXPECT_EQ(matroska.VideoCodec, "libx264");
  EXPECT_EQ(matroska.VideoPreset, "libx264-default");
  EXPECT_EQ(matroska.AudioCodec, "libmp3lame");

  WindowChoices dvd = ChoicesFor("DVD Compatible MPEG-2 Movie (*.mpg)");
  Select(dvd.ComboVideoFrameRate, "25 fps (PAL)");
  // The change handler is called after the selection, as the list's own change event would, so
  // that anything depending on the frame rate is updated before the record is filled.
  profiles::ComboVideoFrameRateChange(dvd);
  const engine::TOutputOptions disc = Fill(dvd);
  EXPECT_EQ(disc.Target, 3);
  EXPECT_EQ(disc.TargetNorm, 0);
  EXPECT_EQ(disc.FrameRate, "25");
  // 4:3 into 720x576: 720*3/4 = 540, leaving (576-540)/2 = 18 rows above and below. Norm 0 is the
  // value a source with a picture gets, as GiveADiscOfSoundOnlyTheNormOfTheChosenRate also shows.
  EXPECT_EQ(disc.FrameSize, "720x540");  // 4:3 into 720x576, letterboxed
  EXPECT_EQ(disc.PadTop, 18);
  EXPECT_EQ(disc.AudioCodec, "ac3");

  WindowChoices phone = ChoicesFor("3GP - Mobile Video Format (*.3gp)");
  // With letterbox off, the row's fixed 176x144 is used whatever the 640x480 source is, and its
  // aspect is 176/144 cut to four decimals.
  Select(phone.ComboBoxLetterbox, "None");
  const engine::TOutputOptions mobile = Fill(phone);
  EXPECT_EQ(mobile.AudioChannels, 1);
  EXPECT_EQ(mobile.AudioBitrate, 7400);
  EXPECT_EQ(mobile.AudioCodec, "libopencore_amrnb");
  EXPECT_EQ(mobile.FrameSize, "176x144");
  EXPECT_EQ(mobile.FrameAspectRatio, "1.2222");

  WindowChoices music = ChoicesFor("MP3 - Mpeg Layer3 Audio (*.mp3)");
  music.OutputVolume = 0;
  // Volume 0 makes the record disable audio, and the missing picture disables video. The record
  // itself is still filled; refusing such a job happens at start, as
  // NothingToConvertIsRefusedWithWhatIsMissing checks.
  const engine::TOutputOptions audio = Fill(music, std::nullopt);
  EXPECT_TRUE(audio.DisableVideo);
  EXPECT_TRUE(audio.VideoCodec.empty());
  EXPECT_EQ(audio.AudioVolume, 0);
  EXPECT_TRUE(audio.DisableAudio);
}

TEST_F(JobRecords, KeepAUsableBitRateWhenTheQualityLevelHasNone) {
  WindowChoices vob = ChoicesFor("DVD - VOB (*.vob)");
  Select(vob.ComboVideoQuality, "Lowest");
  profiles::ComboVideoQualityChange(vob, profiles::QualityControl::kVideoQuality);
  // After the change handler runs for "Lowest", the record still carries 6000 kbps for this row.
  EXPECT_EQ(Fill(vob).VideoBitrate, 6000000);
}

TEST_F(JobRecords, RefuseAListWithoutSelection) {
  WindowChoices choices = ChoicesFor("MP4 - MPEG4 Video (*.mp4)");
  // Select(-1) leaves the list with no entry selected. Filling must throw rather than read an
  // empty text.
  choices.ComboAudioBitrate.Select(-1);
  EXPECT_THROW(Fill(choices), profiles::JobChoiceError);
}

TEST_F(JobRecords, TakeTheSourcesRoundedRateForAuto) {
  struct Case {
    std::filesystem::path Source;
    const char* Rate;
  };
  // 30000/1001 (about 29.97) rounds to 30, and 24000/1001 (about 23.976) to 24. A source with no
  // usable video rate, a sound file or a sound file with a cover, gets 25. The video with a cover
  // takes its video stream's 24, not the cover's 90000/1.
  const Case cases[] = {
      {media_test::Fixture("ntsc_rate.mp4",
                           "-f lavfi -i testsrc=size=160x120:rate=30000/1001:duration=0.5 -c:v mpeg4"),
       "30"},
      {media_test::Fixture("film_rate.mp4",
                           "-f lavfi -i testsrc=size=160x120:rate=24000/1001:duration=0.5 -c:v mpeg4"),
       "24"},
      {media_test::Fixture("no_picture.wav", "-f lavfi -i sine=duration=0.5"), "25"},
      // A cover picture's 90000/1 is no frame rate: a sound file with its cover is a sound file.
      {media_test::SoundWithCover("cover.mp3", "libmp3lame"), "25"},
      {media_test::VideoWithCover(), "24"},
  };
  const WindowChoices mpeg2 = ChoicesFor("MPEG-2 Movie (*.mpg)");
  // The cases only test "Auto" if it is this row's first choice, so the test stops here otherwise.
  ASSERT_EQ(mpeg2.ComboVideoFrameRate.SelectedText(), "Auto");
  for (const Case& c : cases) {
    ASSERT_FALSE(c.Source.empty());
    // The picture is fixed at 160x120 for every case. Only the frame rate is read from the file.
    EXPECT_EQ(Fill(mpeg2, PictureSize{160, 120}, c.Source.string()).FrameRate, c.Rate) << c.Source.filename();
  }
}

TEST_F(JobRecords, SizeColumnShowsThePictureToConvert) {
  struct Case {
    std::filesystem::path Source;
    const char* Size;
  };
  // A single space, not an empty text, is what the column shows for no picture, including for
  // cover art in MP3 and FLAC.
  const Case cases[] = {{media_test::H264AacMp4(), "320x240"},
                        {media_test::VideoWithCover(), "160x120"},
                        {media_test::SoundWithCover("cover.mp3", "libmp3lame"), " "},
                        {media_test::SoundWithCover("cover.flac", "flac"), " "},
                        {media_test::Fixture("no_picture.wav", "-f lavfi -i sine=duration=0.5"), " "}};
  for (const Case& c : cases) {
    ASSERT_FALSE(c.Source.empty());
    const profiles::SourceFacts facts = profiles::ReadSourceFacts(probe_, c.Source.string());
    EXPECT_TRUE(facts.Opened) << c.Source.filename();
    EXPECT_EQ(profiles::SizeColumnText(facts), c.Size) << c.Source.filename();
    // Video is there where the list shows a size: a cover picture is none.
    EXPECT_EQ(profiles::HasVideo(facts), std::string(c.Size) != " ") << c.Source.filename();
  }
}

TEST_F(JobRecords, GiveASourceWithoutPictureNoSize) {
  // Letterbox is chosen by position, off and on. Either way a source without a picture gets
  // neither size nor aspect, while the row's video codec stays in the record.
  for (const int letterbox : {0, 1}) {
    WindowChoices apple = ChoicesFor("Apple TV (*.mp4)");
    apple.ComboBoxLetterbox.Select(letterbox);
    const engine::TOutputOptions options = Fill(apple, std::nullopt);
    EXPECT_TRUE(options.FrameSize.empty());
    EXPECT_TRUE(options.FrameAspectRatio.empty());
    EXPECT_EQ(options.VideoCodec, "mpeg4");
  }
}

// A disc's norm comes from the source's picture; sound alone takes the norm of the chosen frame rate.
TEST_F(JobRecords, GiveADiscOfSoundOnlyTheNormOfTheChosenRate) {
  struct Case {
    std::optional<PictureSize> Size;
    const char* Rate;
    int Norm;
  };
  // With a picture the norm is 0 whatever the rate. Without one, NTSC's 29.97 gives 2 and PAL's 25
  // gives 1.
  for (const Case& c : {Case{std::nullopt, "29.97 fps (NTSC)", 2}, Case{std::nullopt, "25 fps (PAL)", 1},
                        Case{PictureSize{640, 480}, "25 fps (PAL)", 0}}) {
    WindowChoices dvd = ChoicesFor("DVD Compatible MPEG-2 Movie (*.mpg)");
    Select(dvd.ComboVideoFrameRate, c.Rate);
    const engine::TOutputOptions options = Fill(dvd, c.Size);
    EXPECT_EQ(options.Target, 3);
    EXPECT_EQ(options.TargetNorm, c.Norm) << "size '" << profiles::PictureSizeText(c.Size) << "', " << c.Rate;
  }
}

class JobStart : public ::testing::Test {
 protected:
  // Each JobStart test gets a fresh engine with its libraries loaded. A loading failure stops the
  // test before any job.
  void SetUp() override { ASSERT_TRUE(vidrel_.LoadMediaLibraries(runtime::ProgramFolder())); }
  engine::TVidrel vidrel_;
  engine::TOutputOptions record_;
};

TEST_F(JobStart, AnInputThatCannotBeOpenedStartsNothing) {
  const std::filesystem::path folder = engine_test::TestFolder();
  const profiles_test::JobRun run =
      profiles_test::RunJob(vidrel_, ChoicesFor("MP4 - MPEG4 Video (*.mp4)", folder.string()),
                            (folder / "missing.avi").string(), record_);
  // The failure comes before a task is added, so no task and no output file remain, and the text
  // names the file that could not be opened.
  EXPECT_FALSE(run.Start.Started);
  EXPECT_NE(run.Start.FailureText.find("missing.avi"), std::string::npos) << run.Start.FailureText;
  EXPECT_EQ(vidrel_.TaskCount(), 0);
  EXPECT_FALSE(std::filesystem::exists(folder / "missing.mp4"));
}

TEST_F(JobStart, AnUnreadableChoiceStartsNothingAndLeavesNoTask) {
  const std::filesystem::path folder = engine_test::TestFolder();
  WindowChoices choices = ChoicesFor("MP4 - MPEG4 Video (*.mp4)", folder.string());
  // Here the refusal comes from reading the list, so the failure text carries the list's name, as
  // ReadListInteger was given it.
  choices.ComboVideoBitrate.Select(-1);
  const profiles_test::JobRun run =
      profiles_test::RunJob(vidrel_, choices, media_test::H264AacMp4().string(), record_);
  EXPECT_FALSE(run.Start.Started);
  EXPECT_NE(run.Start.FailureText.find("Video Bitrate"), std::string::npos) << run.Start.FailureText;
  EXPECT_EQ(vidrel_.TaskCount(), 0);
}

TEST_F(JobStart, AnAudioSourceWithAVideoProfileGivesSoundOnly) {
  const std::filesystem::path folder = engine_test::TestFolder();
  const std::filesystem::path source = media_test::Fixture("sound_only.mp3", "-f lavfi -i sine=duration=1");
  const profiles_test::JobRun run = profiles_test::RunJob(
      vidrel_, ChoicesFor("Apple TV (*.mp4)", folder.string()), source.string(), record_);
  ASSERT_TRUE(run.Start.Started) << run.Start.FailureText;
  ASSERT_TRUE(run.Finished) << run.ErrorText;
  const std::vector<media_test::StreamFacts> streams = media_test::ProbeStreams(run.Start.OutputPath);
  // The video row's picture settings must not create a video stream. Exactly one audio stream is
  // expected, lasting the source's 1 s within 0.1 s.
  ASSERT_EQ(streams.size(), 1U);
  EXPECT_EQ(streams[0].Kind, "audio");
  EXPECT_NEAR(streams[0].Duration, 1.0, 0.1);
}

// Cover pictures and subtitle tracks never fail a video profile: the cover is no video, the subtitles go
// where the container carries them.
TEST_F(JobStart, CoverPicturesAndSubtitlesNeverFailAVideoProfile) {
  const std::filesystem::path folder = engine_test::TestFolder();
  struct Case {
    std::filesystem::path Source;
    const char* Profile;
    std::vector<std::string> Kinds;  // of the output's streams, in order
    bool Hello;                      // the output's subtitle reads "Hello"
  };
  // A SubRip track survives into MKV and MP4 but is dropped from AVI. A picture subtitle is kept
  // in MKV but has no text to find, so its Hello flag is false.
  const Case cases[] = {
      {media_test::SoundWithCover("cover.mp3", "libmp3lame"), "MP4 - MPEG4 Video (*.mp4)", {"audio"}, false},
      {media_test::SoundWithCover("cover.m4a", "aac"),
       "AVI - Audio Video Interleave (*.avi)",
       {"audio"},
       false},
      {media_test::SubRipMatroska(), "MKV - Matroska Video (*.mkv)", {"video", "audio", "subtitle"}, true},
      {media_test::SubRipMatroska(), "MP4 - MPEG4 Video (*.mp4)", {"video", "audio", "subtitle"}, true},
      {media_test::SubRipMatroska(), "AVI - Audio Video Interleave (*.avi)", {"video", "audio"}, false},
      {media_test::PictureSubtitleMatroska(),
       "MKV - Matroska Video (*.mkv)",
       {"video", "audio", "subtitle"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Source.filename().string() + " with " + c.Profile);
    ASSERT_FALSE(c.Source.empty());
    engine::TOutputOptions record;
    const profiles_test::JobRun run =
        profiles_test::RunJob(vidrel_, ChoicesFor(c.Profile, folder.string()), c.Source.string(), record);
    ASSERT_TRUE(run.Start.Started) << run.Start.FailureText;
    ASSERT_TRUE(run.Finished) << run.ErrorText;
    std::vector<std::string> kinds;
    for (const media_test::StreamFacts& stream : media_test::ProbeStreams(run.Start.OutputPath))
      kinds.push_back(stream.Kind);
    EXPECT_EQ(kinds, c.Kinds);
    EXPECT_TRUE(media_test::DecodesCleanly(run.Start.OutputPath));
    // Only outputs whose last stream is a subtitle get their subtitles decoded.
    if (c.Kinds.back() == "subtitle") {
      EXPECT_TRUE(media_test::DecodeSubtitles(run.Start.OutputPath).Clean);
    }
    if (c.Hello) {
      EXPECT_NE(media_test::SubtitleText(run.Start.OutputPath).find("Hello"), std::string::npos);
    }
  }
}

TEST_F(JobStart, EachQualityLevelGivesItsBitRates) {
  const std::filesystem::path folder = engine_test::TestFolder();
  // Light noise, so that the encoder needs every bit it is given and the rates tell the levels apart.
  const std::filesystem::path source =
      media_test::Fixture("grainy.mp4",
                          "-f lavfi -i testsrc2=size=320x240:rate=25:duration=3 -f lavfi -i sine=duration=3 "
                          "-vf noise=alls=4:allf=t -c:v mpeg4 -q:v 2 -c:a aac -shortest");
  // The levels run from highest to lowest, and each array's index matches levels' index.
  ASSERT_FALSE(source.empty());
  const char* const levels[] = {"Highest", "Higher", "Normal", "Lower", "Lowest"};
  const int video_kbps[] = {2500, 1500, 1200, 768, 512};
  const int audio_kbps[] = {256, 192, 128, 80, 64};
  // Starting far above any real rate lets the first level pass the decreasing check.
  double higher_level_rate = 1e12;
  for (int level = 0; level < 5; ++level) {
    WindowChoices choices = ChoicesFor("MP4 - MPEG4 Video (*.mp4)", folder.string());
    Select(choices.ComboVideoQuality, levels[level]);
    profiles::ComboVideoQualityChange(choices, profiles::QualityControl::kVideoQuality);
    Select(choices.ComboAudioQuality, levels[level]);
    profiles::ComboVideoQualityChange(choices, profiles::QualityControl::kAudioQuality);
    const profiles_test::JobRun run = profiles_test::RunJob(vidrel_, choices, source.string(), record_);
    ASSERT_TRUE(run.Finished) << levels[level] << ": " << run.Start.FailureText << run.ErrorText;
    // The record is in bits, so 2500 kbps is expected as 2500000.
    EXPECT_EQ(record_.VideoBitrate, video_kbps[level] * 1000);
    EXPECT_EQ(record_.AudioBitrate, audio_kbps[level] * 1000);
    // The encoders were given those rates: the audio rate holds closely; the video rate's rate control
    // overshoots low targets on 3 s, but each level must be below the one above it.
    const double audio_rate =
        std::stod(media_test::StreamEntry(run.Start.OutputPath, "a:0", "bit_rate")) / 1000.0;
    EXPECT_NEAR(audio_rate, audio_kbps[level], audio_kbps[level] * 0.15) << levels[level];
    const double video_rate =
        std::stod(media_test::StreamEntry(run.Start.OutputPath, "v:0", "bit_rate")) / 1000.0;
    // The 70 % tolerance is wide because short clips overshoot low targets. The strict ordering
    // against the level above is what tells the levels apart.
    EXPECT_NEAR(video_rate, video_kbps[level], video_kbps[level] * 0.7) << levels[level];
    EXPECT_LT(video_rate, higher_level_rate) << levels[level];
    higher_level_rate = video_rate;
  }
}

TEST_F(JobStart, LetterboxPadsTheSidesOfAFourByThreeSource) {
  const std::filesystem::path folder = engine_test::TestFolder();
  const std::filesystem::path source =
      media_test::Fixture("vga.mp4", "-f lavfi -i testsrc=size=640x480:rate=25:duration=1 -c:v mpeg4 -q:v 3");
  WindowChoices choices = ChoicesFor("DVD Compatible MPEG-2 Movie (*.mpg)", folder.string());
  // The case depends on this row's default 720x480, which, for a 640x480 source, gives 40-pixel
  // side bands.
  ASSERT_EQ(choices.ComboVideoSize.SelectedText(), "720x480");
  const profiles_test::JobRun run = profiles_test::RunJob(vidrel_, choices, source.string(), record_);
  ASSERT_TRUE(run.Finished) << run.Start.FailureText << run.ErrorText;
  EXPECT_EQ(record_.FrameSize, "640x480");
  EXPECT_EQ(record_.PadLeft, 40);
  EXPECT_EQ(record_.PadRight, 40);
  EXPECT_EQ(media_test::StreamEntry(run.Start.OutputPath, "v:0", "width"), "720");
  EXPECT_EQ(media_test::StreamEntry(run.Start.OutputPath, "v:0", "height"), "480");
  // The bands are black and the picture is not: the brightest luma of a column strip of the first frame.
  const auto brightest = [&](int left) {
    // A 36-pixel-wide, full-height strip starting at the given column is cropped from the first
    // frame. signalstats prints its brightest luma as YMAX, and -1 means the value was not found.
    const media_test::CommandResult stats = media_test::RunCommand(
        "ffmpeg -nostdin -v error -i " + media_test::Quoted(run.Start.OutputPath) +
        " -frames:v 1 -vf crop=36:480:" + std::to_string(left) +
        ":0,signalstats,metadata=print:key=lavfi.signalstats.YMAX:file=- -f null - 2>&1");
    const std::size_t at = stats.Output.find("YMAX=");
    return at == std::string::npos ? -1 : std::stoi(stats.Output.substr(at + 5));
  };
  // Column 2 lies inside the left band (0 to 39) and column 682 inside the right band (680 to
  // 719). A maximum of 16 is limited-range black.
  for (const int band : {2, 682}) {
    const int luma = brightest(band);
    EXPECT_GE(luma, 0) << band;
    EXPECT_LE(luma, 16) << band;
  }
  // Column 340 is inside the picture, so the test pattern must be well above black there.
  EXPECT_GT(brightest(340), 100);
}

TEST_F(JobStart, AnExistingNameGetsTheNextNumber) {
  const std::filesystem::path folder = engine_test::TestFolder();
  const std::filesystem::path source = media_test::H264AacMp4();
  const WindowChoices choices = ChoicesFor("MP3 - Mpeg Layer3 Audio (*.mp3)", folder.string());
  // Each finished run leaves its file, so the same source gets the next free number each time and
  // nothing is overwritten.
  for (const char* expected : {"h264_aac.mp3", "h264_aac-1.mp3", "h264_aac-2.mp3"}) {
    const profiles_test::JobRun run = profiles_test::RunJob(vidrel_, choices, source.string(), record_);
    ASSERT_TRUE(run.Finished) << run.Start.FailureText << run.ErrorText;
    EXPECT_EQ(run.Start.OutputPath, (folder / expected).string());
  }
}

}  // namespace

namespace {

// Reuses JobStart's engine and record, and runs once for each source extension in the
// instantiation below.
class SoundOnlyDisc : public JobStart, public ::testing::WithParamInterface<const char*> {};

TEST_P(SoundOnlyDisc, HoldsTheDiscSoundInAProgramStream) {
  const std::filesystem::path folder = engine_test::TestFolder();
  const std::string extension = GetParam();
  const std::filesystem::path source =
      media_test::Fixture("disc_sound." + extension, std::string("-f lavfi -i sine=duration=1") +
                                                         (extension == "ogg" ? " -c:a libvorbis" : ""));
  ASSERT_FALSE(source.empty());
  const profiles_test::JobRun run = profiles_test::RunJob(
      vidrel_, ChoicesFor("DVD Compatible MPEG-2 Movie (*.mpg)", folder.string()), source.string(), record_);
  ASSERT_TRUE(run.Start.Started) << run.Start.FailureText;
  ASSERT_TRUE(run.Finished) << run.ErrorText;
  const std::filesystem::path output = run.Start.OutputPath;
  EXPECT_EQ(media_test::RunCommand("ffprobe -v error -show_entries format=format_name -of csv=p=0 " +
                                   media_test::Quoted(output))
                .Output,
            "mpeg\n");
  EXPECT_EQ(media_test::StreamEntry(output, "a:0", "codec_name"), "ac3");
  EXPECT_EQ(media_test::StreamEntry(output, "a:0", "sample_rate"), "48000");
  // An empty codec name for "v" means the program stream has no video stream at all.
  EXPECT_EQ(media_test::StreamEntry(output, "v", "codec_name"), "");
  EXPECT_TRUE(media_test::DecodesCleanly(output));
}

// Three sound-only containers are used, and each must end as an AC-3, 48 kHz MPEG program stream.
INSTANTIATE_TEST_SUITE_P(Sources, SoundOnlyDisc, ::testing::Values("wav", "flac", "ogg"));

// A choice that leaves nothing to write is refused before anything starts, in words that say what is missing.
TEST_F(JobStart, NothingToConvertIsRefusedWithWhatIsMissing) {
  const std::filesystem::path picture_only = media_test::Fixture(
      "picture_only.mp4", "-f lavfi -i testsrc=size=160x120:rate=25:duration=1 -c:v mpeg4");
  const std::filesystem::path sound_only =
      media_test::Fixture("sound_only.mp3", "-f lavfi -i sine=duration=1");
  ASSERT_FALSE(picture_only.empty());
  ASSERT_FALSE(sound_only.empty());
  struct Case {
    const char* Profile;
    std::filesystem::path Source;
    int Volume;
    const char* Reason;
  };
  // The three cases are a picture without sound into an audio row, sound at volume 0 into a video
  // row, and sound at volume 0 into an audio row. Each has its own full sentence of failure text.
  for (const Case& c :
       {Case{"MP3 - Mpeg Layer3 Audio (*.mp3)", picture_only, 100,
             "'picture_only.mp4' has no sound to convert"},
        Case{"MP4 - MPEG4 Video (*.mp4)", sound_only, 0,
             "'sound_only.mp3' has no picture to convert, and its sound is switched off (volume 0)"},
        Case{"WAV - Waveform Audio (*.wav)", sound_only, 0,
             "The volume is 0: 'sound_only.mp3' would be converted into no sound at all"}}) {
    // Each case gets its own folder, so the emptiness check sees only what that case could have
    // written.
    const std::filesystem::path folder = engine_test::TestFolder();
    WindowChoices choices = ChoicesFor(c.Profile, folder.string());
    choices.OutputVolume = c.Volume;
    const profiles_test::JobRun run = profiles_test::RunJob(vidrel_, choices, c.Source.string(), record_);
    EXPECT_FALSE(run.Start.Started) << c.Profile;
    EXPECT_EQ(run.Start.FailureText, c.Reason);
    // The engine is shared by all three cases, so a count of 0 after each case shows that none of
    // them ever added a task.
    EXPECT_EQ(vidrel_.TaskCount(), 0);
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << c.Profile;
  }
}

}  // namespace
