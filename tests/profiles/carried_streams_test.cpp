// What a conversion carries besides one picture and one sound: every sound track with its language and
// title where the container keeps several, the chosen or default one where it keeps one; the subtitle tracks,
// the source's own and the subtitle files beside it, at their times; the chapters, the tags and a song's
// cover; subtitles drawn into the picture instead; and the check that judges such outputs, which must neither
// fail a sound track that ends before its container says nor pass an output cut short.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine_test_support.h"
#include "job_runner.h"
#include "profiles/job_builder.h"
#include "profiles/output_check.h"
#include "profiles/sidecar_subtitles.h"
#include "profiles/source_contents.h"
#include "runtime/library_loader.h"
#include "support/carried_media.h"
#include "support/dvd_subtitle.h"
#include "support/media_fixtures.h"

namespace {

namespace fs = std::filesystem;
using media_test::EntryOf;
using media_test::ProbeEntries;
using profiles::SoundTrackChoice;
using profiles::WindowChoices;

constexpr const char* kMatroska = "MKV - Matroska Video (*.mkv)";
constexpr const char* kMp4 = "MP4 - MPEG4 Video (*.mp4)";
constexpr const char* kAvi = "AVI - Audio Video Interleave (*.avi)";
constexpr const char* kMp3 = "MP3 - Mpeg Layer3 Audio (*.mp3)";

double Number(const std::string& text) {
  return text.empty() ? -1.0 : std::atof(text.c_str());
}

class CarriedStreams : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(runtime::FFmpegLoader().LoadLibraries(runtime::EngineLibraries));
    ASSERT_TRUE(vidrel_.LoadMediaLibraries(runtime::ProgramFolder()));
    folder_ = engine_test::TestFolder();
  }

  // The job of the profile row with its first-run choices (changed by adjust), run to its end.
  profiles_test::JobRun Run(const fs::path& source, const std::string& row,
                            const std::function<void(WindowChoices&)>& adjust = nullptr) {
    WindowChoices choices = profiles_test::FirstRunChoices(row, folder_.string());
    if (adjust) adjust(choices);
    return profiles_test::RunJob(vidrel_, choices, source.string(), options_);
  }

  // Converts and expects the row to be Done as the front ends judge it; the output, or empty.
  fs::path Convert(const fs::path& source, const std::string& row,
                   const std::function<void(WindowChoices&)>& adjust = nullptr) {
    const profiles_test::JobRun run = Run(source, row, adjust);
    EXPECT_TRUE(run.Start.Started) << row << ": " << run.Start.FailureText;
    EXPECT_TRUE(run.Finished) << row << ": " << run.ErrorText;
    if (!run.Start.Started || !run.Finished) return {};
    EXPECT_EQ(profiles::CheckOutput(vidrel_.Probe(), run.Start.Expected), "") << row;
    last_expected_ = run.Start.Expected;
    return run.Start.OutputPath;
  }

  engine::TVidrel vidrel_;
  engine::TOutputOptions options_;
  fs::path folder_;
  profiles::OutputExpectation last_expected_;
};

struct SoundTrackFacts {
  std::string Language;
  int Tone;
};

const std::vector<SoundTrackFacts> kFilmTracks = {
    {"eng", media_test::kEnglishTone}, {"fre", media_test::kFrenchTone}, {"ger", media_test::kGermanTone}};

// Each sound track of the output, in order, is the source's track of that language: its own tone.
void ExpectSoundTracks(const fs::path& output, const std::vector<SoundTrackFacts>& expected) {
  const auto tracks =
      ProbeEntries(output, "-select_streams a -show_entries stream=index:stream_tags=language");
  ASSERT_EQ(tracks.size(), expected.size());
  for (std::size_t at = 0; at < tracks.size(); ++at) {
    SCOPED_TRACE("sound track " + std::to_string(at + 1));
    if (!expected[at].Language.empty()) {
      EXPECT_EQ(EntryOf(tracks[at], "tag:language"), expected[at].Language);
    }
    EXPECT_NEAR(media_test::TonePitch(output, "a:" + std::to_string(at)), expected[at].Tone, 15.0);
  }
}

TEST_F(CarriedStreams, EverySoundTrackSubtitleChapterAndTagGoesIntoMatroskaAndMp4) {
  const fs::path film = media_test::CarriedFilm();
  ASSERT_FALSE(film.empty());
  struct Case {
    const char* Row;
    std::vector<std::string> SubtitleCodecs;
    const char* TrackTitleKey;  // where the container keeps a sound track's title
  };
  for (const Case& c : {Case{kMatroska, {"subrip", "ass"}, "tag:title"},
                        // The QuickTime family names a track by its handler.
                        Case{kMp4, {"mov_text", "mov_text"}, "tag:handler_name"}}) {
    SCOPED_TRACE(c.Row);
    const fs::path output = Convert(film, c.Row);
    ASSERT_FALSE(output.empty());
    EXPECT_EQ(last_expected_.SoundTracks, 3);
    EXPECT_EQ(last_expected_.SubtitleTracks, 2);

    ExpectSoundTracks(output, kFilmTracks);
    const auto sound = ProbeEntries(
        output, "-select_streams a -show_entries stream=channels:stream_tags=title,handler_name");
    ASSERT_EQ(sound.size(), 3U);
    EXPECT_EQ(EntryOf(sound[0], c.TrackTitleKey), "Main");
    // Each track keeps its channels up to the two of the profile's "Stereo" choice: the 5.1 one is mixed
    // down, the mono one stays mono.
    EXPECT_EQ(EntryOf(sound[0], "channels"), "2");
    EXPECT_EQ(EntryOf(sound[1], "channels"), "2");
    EXPECT_EQ(EntryOf(sound[2], "channels"), "1");

    const auto subtitles =
        ProbeEntries(output, "-select_streams s -show_entries stream=codec_name:stream_tags=language");
    ASSERT_EQ(subtitles.size(), 2U);
    EXPECT_EQ(EntryOf(subtitles[0], "codec_name"), c.SubtitleCodecs[0]);
    EXPECT_EQ(EntryOf(subtitles[0], "tag:language"), "eng");
    EXPECT_EQ(EntryOf(subtitles[1], "codec_name"), c.SubtitleCodecs[1]);
    EXPECT_EQ(EntryOf(subtitles[1], "tag:language"), "fre");
    EXPECT_NE(media_test::SubtitleText(output).find("Hello"), std::string::npos);

    const auto chapters =
        ProbeEntries(output, "-show_entries chapter=start_time,end_time:chapter_tags=title");
    ASSERT_EQ(chapters.size(), 2U);
    EXPECT_NEAR(Number(EntryOf(chapters[0], "start_time")), 0.0, 0.01);
    EXPECT_NEAR(Number(EntryOf(chapters[0], "end_time")), 0.8, 0.01);
    EXPECT_EQ(EntryOf(chapters[0], "tag:title"), "Opening");
    EXPECT_NEAR(Number(EntryOf(chapters[1], "start_time")), 0.8, 0.01);
    EXPECT_NEAR(Number(EntryOf(chapters[1], "end_time")), 2.0, 0.01);
    EXPECT_EQ(EntryOf(chapters[1], "tag:title"), "Ending");

    const auto tags = ProbeEntries(output, "-show_entries format_tags");
    ASSERT_EQ(tags.size(), 1U);
    EXPECT_EQ(EntryOf(tags[0], "tag:title"), "Carried film");
    EXPECT_EQ(EntryOf(tags[0], "tag:artist"), "Tarvello Tests");
    EXPECT_EQ(EntryOf(tags[0], "tag:date"), "2024");
    EXPECT_EQ(EntryOf(tags[0], "tag:comment"), "Three tongues");
    EXPECT_TRUE(media_test::DecodesCleanly(output));
  }
}

TEST_F(CarriedStreams, OneSoundTrackIsTheChosenOneOrTheSourcesDefault) {
  const fs::path film = media_test::CarriedFilm();
  ASSERT_FALSE(film.empty());
  struct Case {
    const char* Row;
    SoundTrackChoice Tracks;
    SoundTrackFacts Expected;  // no language: the container keeps none
  };
  const Case cases[] = {
      {kMatroska, SoundTrackChoice::Track(2), {"fre", media_test::kFrenchTone}},
      {kMp4, SoundTrackChoice::Track(3), {"ger", media_test::kGermanTone}},
      {kAvi, SoundTrackChoice::Track(1), {"", media_test::kEnglishTone}},
      // AVI and the sound-only profiles keep one track: "all" is the one the source marks as default, the
      // second here.
      {kAvi, SoundTrackChoice::All(), {"", media_test::kFrenchTone}},
      {kMp3, SoundTrackChoice::All(), {"", media_test::kFrenchTone}},
      {"M4A - Mpeg4 Audio File (*.m4a)", SoundTrackChoice::All(), {"fre", media_test::kFrenchTone}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Row) + ", track " + std::to_string(c.Tracks.Number()));
    const fs::path output =
        Convert(film, c.Row, [&c](WindowChoices& choices) { choices.SoundTrack = c.Tracks; });
    ASSERT_FALSE(output.empty());
    EXPECT_EQ(last_expected_.SoundTracks, 1);
    ExpectSoundTracks(output, {c.Expected});
    // A sound file holds sound: the film's subtitle tracks stay out of it.
    if (profiles_test::FirstRunChoices(c.Row, folder_.string()).IsAudioOnlyFormat()) {
      EXPECT_TRUE(ProbeEntries(output, "-select_streams s -show_entries stream=codec_name").empty());
    }
  }
}

TEST_F(CarriedStreams, ATrackTheSourceLacksStartsNothingAndSaysWhichTrack) {
  const fs::path film = media_test::CarriedFilm();
  const fs::path dvd = media_test::FilmWithDvdSubtitle(media_test::DarkClip(), "dark_dvd_subtitle.mkv");
  ASSERT_FALSE(film.empty());
  ASSERT_FALSE(dvd.empty());
  struct Case {
    fs::path Source;
    std::function<void(WindowChoices&)> Adjust;
    std::string Reason;
  };
  const Case cases[] = {
      {film, [](WindowChoices& choices) { choices.SoundTrack = SoundTrackChoice::Track(9); },
       "Sound track 9 was asked for, but '" + film.string() + "' has only 3 sound tracks"},
      {dvd, [](WindowChoices& choices) { choices.BurnSubtitles = 3; },
       "Subtitle track 3 was asked to be burnt in, but '" + dvd.string() + "' has only 1 subtitle track"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Reason);
    const profiles_test::JobRun run = Run(c.Source, kMatroska, c.Adjust);
    EXPECT_FALSE(run.Start.Started);
    EXPECT_EQ(run.Start.FailureText, c.Reason);
    EXPECT_EQ(vidrel_.TaskCount(), 0);
    EXPECT_TRUE(fs::is_empty(folder_)) << "no output is left behind";
  }
}

// What the choices make of the engine's record: which sound tracks, the details carried, the subtitle burnt.
TEST_F(CarriedStreams, TheChoicesAndTheRowsOwnTrackBecomeTheJobsRecord) {
  const fs::path film = media_test::CarriedFilm();
  ASSERT_FALSE(film.empty());
  struct Case {
    const char* Row;
    SoundTrackChoice Choices;
    std::optional<SoundTrackChoice> RowsOwn;
    int AudioTrack;
    bool CopyCoverArt;
  };
  const Case cases[] = {
      {kMatroska, SoundTrackChoice::All(), std::nullopt, engine::kEveryAudioTrack, false},
      {kMp4, SoundTrackChoice::All(), std::nullopt, engine::kEveryAudioTrack, false},
      {"MOV - QuickTime Video (*.mov)", SoundTrackChoice::All(), std::nullopt, engine::kEveryAudioTrack,
       false},
      {"3GP - Mobile Video Format (*.3gp)", SoundTrackChoice::All(), std::nullopt, engine::kEveryAudioTrack,
       false},
      {kAvi, SoundTrackChoice::All(), std::nullopt, engine::kOneAudioTrack, false},
      {"WMV - Windows Media Video (*.wmv)", SoundTrackChoice::All(), std::nullopt, engine::kOneAudioTrack,
       false},
      {"DVD Compatible MPEG-2 Movie (*.mpg)", SoundTrackChoice::All(), std::nullopt, engine::kOneAudioTrack,
       false},
      {kMp3, SoundTrackChoice::All(), std::nullopt, engine::kOneAudioTrack, true},
      {"M4A - Mpeg4 Audio File (*.m4a)", SoundTrackChoice::All(), std::nullopt, engine::kOneAudioTrack, true},
      {"OGG - Ogg Vorbis Audio (*.ogg)", SoundTrackChoice::All(), std::nullopt, engine::kOneAudioTrack,
       false},
      {kAvi, SoundTrackChoice::Track(2), std::nullopt, 2, false},
      // The row's own choice wins over the window's, either way.
      {kMatroska, SoundTrackChoice::Track(2), SoundTrackChoice::Track(3), 3, false},
      {kMatroska, SoundTrackChoice::Track(2), SoundTrackChoice::All(), engine::kEveryAudioTrack, false},
      {kMp3, SoundTrackChoice::All(), SoundTrackChoice::Track(3), 3, true},
  };
  probe::TAVProbe probe;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Row) + ", window " + std::to_string(c.Choices.Number()) + ", row " +
                 (c.RowsOwn ? std::to_string(c.RowsOwn->Number()) : "none"));
    WindowChoices choices = profiles_test::FirstRunChoices(c.Row, folder_.string());
    choices.SoundTrack = c.Choices;
    choices.BurnSubtitles = 2;
    engine::TOutputOptions options;
    profiles::FillOutputOptions(
        choices, profiles::JobSource{film.string(), true, profiles::PictureSize{160, 120}, c.RowsOwn}, probe,
        options);
    EXPECT_EQ(options.AudioTrack, c.AudioTrack);
    EXPECT_EQ(options.CopyCoverArt, c.CopyCoverArt);
    EXPECT_TRUE(options.CopyChapters);
    EXPECT_TRUE(options.CopyTags);
    EXPECT_EQ(options.BurnSubtitle, choices.IsAudioOnlyFormat() ? 0 : 2);
    EXPECT_EQ(options.DisableSubtitle, choices.IsAudioOnlyFormat());
  }
}

TEST_F(CarriedStreams, ASongKeepsItsCoverAndTagsWhereTheContainerHoldsThem) {
  const fs::path song = media_test::TaggedSongWithCover();
  ASSERT_FALSE(song.empty());
  const std::vector<std::string> cover_packets = media_test::PacketChecksums(song, "v:0");
  ASSERT_EQ(cover_packets.size(), 1U);
  struct Case {
    const char* Row;
    bool Cover;
  };
  for (const Case& c : {Case{kMp3, true}, Case{"M4A - Mpeg4 Audio File (*.m4a)", true},
                        Case{"OGG - Ogg Vorbis Audio (*.ogg)", false}}) {
    SCOPED_TRACE(c.Row);
    const fs::path output = Convert(song, c.Row);
    ASSERT_FALSE(output.empty());
    EXPECT_EQ(last_expected_.WantsCover, c.Cover);
    const auto pictures = ProbeEntries(
        output, "-select_streams v -show_entries stream=codec_name:stream_disposition=attached_pic");
    if (c.Cover) {
      ASSERT_EQ(pictures.size(), 1U);
      EXPECT_EQ(EntryOf(pictures[0], "disposition:attached_pic"), "1");
      EXPECT_EQ(media_test::PacketChecksums(output, "v:0"), cover_packets) << "the cover is copied as it is";
    } else {
      EXPECT_TRUE(pictures.empty());
    }
    // Ogg keeps its tags with the sound stream, the others with the file.
    std::map<std::string, std::string> tags;
    for (const char* entries :
         {"-show_entries format_tags", "-select_streams a:0 -show_entries stream_tags"}) {
      for (const auto& found : ProbeEntries(output, entries))
        tags.insert(found.begin(), found.end());
    }
    EXPECT_EQ(EntryOf(tags, "tag:title"), "Song of tests");
    EXPECT_EQ(EntryOf(tags, "tag:artist"), "Tarvello Band");
    EXPECT_TRUE(media_test::DecodesCleanly(output));
  }
}

TEST_F(CarriedStreams, EverySoundRowOfAGStreamerAviWhoseSoundEndsEarlyIsDone) {
  const fs::path avi = media_test::GStreamerAvi();
  ASSERT_FALSE(avi.empty());
  // The source as the check meets it: the container says 8.4 s, the sound stream nothing of its own.
  const auto container = ProbeEntries(avi, "-show_entries format=duration");
  ASSERT_EQ(container.size(), 1U);
  EXPECT_NEAR(Number(EntryOf(container[0], "duration")), 8.4, 0.15);
  const auto sound = ProbeEntries(avi, "-select_streams a -show_entries stream=duration");
  ASSERT_EQ(sound.size(), 1U);
  EXPECT_EQ(EntryOf(sound[0], "duration"), "N/A");

  for (const char* row :
       {"AAC - Advance Audio Coding (*.aac)", "AC3 - Dolby Digital Audio (*.ac3)",
        "M4A - Mpeg4 Audio File (*.m4a)", "MP2 - Mpeg Layer2 Audio (*.mp2)", kMp3,
        "OGG - Ogg Vorbis Audio (*.ogg)", "RA - Real Audio (*.ra)", "WAV - Waveform Audio (*.wav)",
        "WMA - Windows Media Audio (*.wma)", "BlackBerry AMR Audio (*.amr)"}) {
    SCOPED_TRACE(row);
    const fs::path output = Convert(avi, row);
    ASSERT_FALSE(output.empty());
    // The check went the container's way: only the streams measured from the source let it pass.
    EXPECT_TRUE(last_expected_.LengthFromContainer);
    EXPECT_NEAR(static_cast<double>(last_expected_.Length) / 1e6, 8.4, 0.15);
    const std::vector<media_test::StreamFacts> streams = media_test::ProbeStreams(output);
    ASSERT_EQ(streams.size(), 1U);
    EXPECT_EQ(streams[0].Kind, "audio");
    EXPECT_NEAR(streams[0].Duration, 5.0, 0.3);
  }
}

// Such a source's sound is measured when an output falls short of the container: an output as long as the
// sound passes, one cut short still fails, and a source that cannot be measured (gone since the start)
// leaves the length unknown, which is not held against the output.
TEST_F(CarriedStreams, AnOutputShortOfTheContainerIsMeasuredAgainstTheSound) {
  const fs::path avi = media_test::GStreamerAvi();
  const fs::path five_seconds =
      media_test::Fixture("five_seconds.mp3", "-f lavfi -i sine=duration=5 -c:a libmp3lame -b:a 64k");
  const fs::path two_seconds =
      media_test::Fixture("two_seconds.mp3", "-f lavfi -i sine=duration=2 -c:a libmp3lame -b:a 64k");
  ASSERT_FALSE(avi.empty());
  ASSERT_FALSE(five_seconds.empty());
  ASSERT_FALSE(two_seconds.empty());
  const fs::path gone = folder_ / "gone.avi";
  fs::copy_file(avi, gone);
  probe::TAVProbe probe;
  const profiles::SourceContents contents = profiles::ReadSourceContents(probe, avi.string());
  ASSERT_TRUE(contents.Read);
  EXPECT_EQ(contents.SoundLength, -1);
  fs::remove(gone);
  engine::TOutputOptions options;
  engine::InitOutputOptions(options);
  options.DisableVideo = true;
  options.AudioCodec = "libmp3lame";
  struct Case {
    fs::path Output;
    fs::path Source;
    std::string Reason;
  };
  for (const Case& c :
       {Case{five_seconds, avi, ""}, Case{two_seconds, avi, "the output lasts 2.0 s of the source's 5.0 s"},
        Case{five_seconds, gone, ""}}) {
    SCOPED_TRACE(c.Output.filename().string() + " of " + c.Source.filename().string());
    const profiles::OutputExpectation expected =
        profiles::ExpectedOutput(c.Output.string(), options, contents, c.Source.string());
    EXPECT_TRUE(expected.LengthFromContainer);
    EXPECT_EQ(profiles::CheckOutput(probe, expected), c.Reason);
  }
}

TEST(SidecarSubtitles, AreTheFilesBesideTheFilmWithItsNameInNameOrder) {
  struct Case {
    std::vector<std::string> Beside;  // files beside movie.mp4
    std::vector<std::string> Found;   // "name language codec", in order
  };
  const Case cases[] = {
      {{"movie.srt"}, {"movie.srt  subrip"}},
      {{"movie.en.srt"}, {"movie.en.srt eng subrip"}},
      {{"movie.fre.ass"}, {"movie.fre.ass fre ass"}},
      {{"movie.de.ssa"}, {"movie.de.ssa ger ass"}},
      {{"movie.vtt"}, {"movie.vtt  webvtt"}},
      {{"movie.SRT"}, {"movie.SRT  subrip"}},  // the extension in any case
      {{"movie.part2.srt"}, {}},               // another film's
      {{"other.srt", "movie2.srt", "movie.en.txt"}, {}},
      {{"movie.srt", "movie.fre.ass", "movie.en.srt", "notes.txt"},
       {"movie.en.srt eng subrip", "movie.fre.ass fre ass", "movie.srt  subrip"}},
  };
  for (const Case& c : cases) {
    const fs::path folder = engine_test::TestFolder();
    engine_test::MakeFile(folder / "movie.mp4", "film");
    std::string names;
    for (const std::string& name : c.Beside) {
      engine_test::MakeFile(folder / name, "1\n00:00:01,000 --> 00:00:02,000\nText\n");
      names += name + " ";
    }
    SCOPED_TRACE(names);
    std::vector<std::string> found;
    for (const profiles::SidecarSubtitle& sidecar :
         profiles::FindSidecarSubtitles((folder / "movie.mp4").string())) {
      EXPECT_EQ(fs::path(sidecar.Path).parent_path(), folder);
      found.push_back(fs::path(sidecar.Path).filename().string() + " " + sidecar.Language + " " +
                      sidecar.CodecName);
    }
    EXPECT_EQ(found, c.Found);
  }
}

// The subtitle's cue begins at 1 s, so that a time moved by the film's own start shows: the transport
// stream's first picture is at 1.4 s of its own clock. A sound file takes no subtitle file, and a subtitle
// file that cannot be read (an empty one, left by a download that failed) fails no film.
TEST_F(CarriedStreams, ASubtitleFileBesideTheFilmBecomesATrackAtItsTimes) {
  const fs::path transport_stream =
      media_test::Fixture("late_start.ts",
                          "-f lavfi -i testsrc=size=160x120:rate=25:duration=3 -f lavfi -i sine=duration=3 "
                          "-c:v mpeg2video -c:a mp2");
  const std::string late_cue = "1\n00:00:01,000 --> 00:00:02,000\nLate hello\n";
  struct Case {
    fs::path Film;
    std::string Name;  // beside "movie.en.srt"
    const char* Row;
    std::string Subtitles;  // the content of "movie.en.srt"
    const char* Codec;      // empty: the output holds no subtitle track
  };
  const Case cases[] = {
      {media_test::H264AacMp4(), "movie.mp4", kMatroska, late_cue, "subrip"},
      {media_test::H264AacMp4(), "movie.mp4", kMp4, late_cue, "mov_text"},
      {transport_stream, "movie.ts", kMatroska, late_cue, "subrip"},
      {media_test::H264AacMp4(), "movie.mp4", "M4A - Mpeg4 Audio File (*.m4a)", late_cue, ""},
      {media_test::H264AacMp4(), "movie.mp4", kMatroska, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name + " into " + c.Row + (c.Subtitles.empty() ? ", the subtitle file empty" : ""));
    ASSERT_FALSE(c.Film.empty());
    const fs::path source = engine_test::TestFolder() / "source" / c.Name;
    fs::create_directories(source.parent_path());
    fs::copy_file(c.Film, source);
    engine_test::MakeFile(source.parent_path() / "movie.en.srt", c.Subtitles);
    const fs::path output = Convert(source, c.Row);
    if (output.empty()) continue;
    const auto subtitles =
        ProbeEntries(output, "-select_streams s -show_entries stream=codec_name:stream_tags=language");
    if (*c.Codec == '\0') {
      EXPECT_TRUE(subtitles.empty());
      continue;
    }
    EXPECT_EQ(last_expected_.SubtitleTracks, 1);
    ASSERT_EQ(subtitles.size(), 1U);
    EXPECT_EQ(EntryOf(subtitles[0], "codec_name"), c.Codec);
    EXPECT_EQ(EntryOf(subtitles[0], "tag:language"), "eng");
    const media_test::SubtitleFrames frames = media_test::DecodeSubtitles(output);
    EXPECT_TRUE(frames.Clean);
    ASSERT_FALSE(frames.Shown.empty()) << "the track holds the file's cue";
    EXPECT_NEAR(frames.Shown.front().first, 1.0, 0.05);
    EXPECT_NE(media_test::SubtitleText(output).find("Late hello"), std::string::npos);
  }
}

// The output's picture at 0.2 s and 1.8 s has no bright pixel in the rectangle (given on a 320x240
// picture), at 1.0 s at least the share of it is bright; the top half of the picture never has one.
void ExpectDrawnOnlyWhileShown(const fs::path& output, int left, int top, int right, int bottom,
                               double share) {
  struct DrawnAt {
    double Seconds;
    bool Shown;
  };
  for (const DrawnAt& at : {DrawnAt{0.2, false}, DrawnAt{1.0, true}, DrawnAt{1.8, false}}) {
    SCOPED_TRACE(std::to_string(at.Seconds) + " s");
    const media_test::GreyPicture picture = media_test::GreyPictureAt(output, at.Seconds);
    ASSERT_GT(picture.Width, 0);
    const int x0 = left * picture.Width / 320;
    const int x1 = right * picture.Width / 320;
    const int y0 = top * picture.Height / 240;
    const int y1 = bottom * picture.Height / 240;
    const int bright = picture.BrightIn(x0, y0, x1, y1);
    if (at.Shown) {
      EXPECT_GT(bright, share * (x1 - x0) * (y1 - y0)) << "the subtitle is drawn";
    } else {
      EXPECT_EQ(bright, 0) << "no subtitle is drawn";
    }
    EXPECT_EQ(picture.BrightIn(0, 0, picture.Width, picture.Height / 2), 0);
  }
}

TEST_F(CarriedStreams, ATextSubtitleFileIsBurntIntoThePictureWhileItShows) {
  const fs::path clip = media_test::DarkClip();
  ASSERT_FALSE(clip.empty());
  const fs::path source = folder_ / "source" / "dark.mp4";
  fs::create_directories(source.parent_path());
  fs::copy_file(clip, source);
  engine_test::MakeFile(source.parent_path() / "dark.srt",
                        "1\n00:00:00,500 --> 00:00:01,500\nXXXXXXXXXXXXXXXXXXXX\n");
  const fs::path output = Convert(source, kMp4, [](WindowChoices& choices) { choices.BurnSubtitles = 1; });
  ASSERT_FALSE(output.empty());
  EXPECT_EQ(last_expected_.SubtitleTracks, 0);
  EXPECT_TRUE(ProbeEntries(output, "-select_streams s -show_entries stream=index").empty())
      << "a subtitle drawn in is no track";
  // Drawn near the bottom, as players show subtitles: a line of letters covers a part of it.
  ExpectDrawnOnlyWhileShown(output, 0, 160, 320, 240, 0.005);
}

TEST_F(CarriedStreams, ADvdSubtitleIsBlendedIntoThePictureWhereAndWhileItShows) {
  const media_test::SubtitleBox box;
  const fs::path source =
      media_test::FilmWithDvdSubtitle(media_test::DarkClip(), "dark_dvd_subtitle.mkv", box);
  ASSERT_FALSE(source.empty());
  const auto tracks = ProbeEntries(source, "-select_streams s -show_entries stream=codec_name");
  ASSERT_EQ(tracks.size(), 1U);
  ASSERT_EQ(EntryOf(tracks[0], "codec_name"), "dvd_subtitle");

  const fs::path output = Convert(source, kMp4, [](WindowChoices& choices) { choices.BurnSubtitles = 1; });
  ASSERT_FALSE(output.empty());
  EXPECT_TRUE(ProbeEntries(output, "-select_streams s -show_entries stream=index").empty());
  // The box fills its place (its edges aside, which the scaling and the encoder soften).
  ExpectDrawnOnlyWhileShown(output, box.X + 4, box.Y + 4, box.X + box.Width - 4, box.Y + box.Height - 4, 0.9);
}

}  // namespace
