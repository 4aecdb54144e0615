// The media probe: its read-outs against ffprobe's, attached containers, its messages, and probes working on
// several threads at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <mutex>
#include <thread>

#include "probe/av_probe.h"
#include "runtime/library_loader.h"
#include "runtime/logger.h"
#include "support/described_media.h"
#include "support/media_fixtures.h"
#include "support/rotated_clip.h"
#include "support/test_files.h"

namespace {

using media_test::Quoted;
using media_test::RunCommand;
using media_test::StreamEntry;
using probe::TAVProbe;
using test_files::MakeFile;
using test_files::TestFolder;

// Binds the engine's FFmpeg libraries through the shared loader, and prints the loader's last
// error if that fails. Every test here calls it first except the one that checks what happens
// without the libraries.
void LoadLibraries() {
  ASSERT_TRUE(runtime::FFmpegLoader().LoadLibraries(runtime::EngineLibraries))
      << runtime::FFmpegLoader().LastError();
}

// Runs ffprobe on one entry of the format section with wrappers and keys turned off, so the output
// is the bare value. Its error output is thrown away. An entry ffprobe cannot fill comes back as
// "N/A", which the callers handle.
std::string FormatEntry(const std::filesystem::path& path, const std::string& entry) {
  std::string value = RunCommand("ffprobe -v error -show_entries format=" + entry +
                                 " -of default=noprint_wrappers=1:nokey=1 " + Quoted(path) + " 2>/dev/null")
                          .Output;
  // Keeps only the first line, so the trailing newline does not spoil the string comparisons. When
  // there is no newline, find gives npos and the whole output is kept.
  return value.substr(0, value.find('\n'));
}

// ffprobe's time in seconds as microseconds; "N/A" is -1.
std::int64_t Microseconds(const std::string& seconds) {
  // llround rounds to the nearest microsecond instead of cutting off. For example, "2.000000"
  // gives 2000000, and "0.033367" gives 33367.
  return seconds == "N/A" ? -1 : std::llround(std::stod(seconds) * 1e6);
}

// What the probe logged at warning level and above while a test ran.
class LogCapture {
 public:
  LogCapture() {
    runtime::Logger().SetTriggerEventInMainThread(false);
    // The callback captures this, which is why the destructor removes it. Without that, the logger
    // would call into a destroyed capture in a later test.
    runtime::Logger().SetOnLog([this](const runtime::LogSource* sender, std::uint32_t,
                                      runtime::TLogLevel level, const std::string& line) {
      // The lock pairs with Lines(), because the probe may log from a thread other than the one
      // reading the lines.
      std::lock_guard lock(mutex_);
      // Keeps only the probe's own lines, at llWarning or any more severe level (llError passes
      // too, as the failed-open test shows). Lines from other senders are dropped, so the tests'
      // line counts are the probe's alone.
      if (sender != nullptr && sender->LogSourceName() == "TAVProbe" && level <= runtime::llWarning) {
        lines_.push_back({level, line});
      }
    });
  }
  // Removing the handler on destruction keeps one test's capture from receiving the next test's
  // lines.
  ~LogCapture() { runtime::Logger().SetOnLog(nullptr); }
  // Returns a copy taken under the lock, so the caller can look at it without holding the mutex.
  std::vector<std::pair<runtime::TLogLevel, std::string>> Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  // Declared mutable so that the const Lines() can still lock it.
  mutable std::mutex mutex_;
  std::vector<std::pair<runtime::TLogLevel, std::string>> lines_;
};

// 2 s of 22.05 kHz mono FLAC.
std::filesystem::path AudioOnlyFlac() {
  // Has no video stream. GetVideoStreamInfo(-1) on this file must fail with "no video stream.",
  // and FirstVideoStream must be -1.
  return media_test::Fixture("probe_audio_only.flac",
                             "-f lavfi -i sine=frequency=440:sample_rate=22050:duration=2 -ac 1 -c:a flac");
}

// 2 s of 176x144 MPEG-2 video at 30000/1001 fps, no other stream.
std::filesystem::path VideoOnlyMpeg2() {
  // The rate 30000/1001 checks that the probe keeps the frame rate as numerator and denominator,
  // compared as text against ffprobe's r_frame_rate.
  return media_test::Fixture("probe_video_only.m2v",
                             "-f lavfi -i testsrc=size=176x144:rate=30000/1001:duration=2 -c:v mpeg2video");
}

// Matroska holding, in this order: audio, video, subtitle, a second video and a text attachment; container
// tags and a language on the first video stream; 16:11 pixels on the second video stream.
std::filesystem::path MixedMatroska() {
  // The side files are written into the fixture folder, so the folder must exist before MakeFile
  // runs.
  const std::filesystem::path folder = TARVELLO_FIXTURE_DIR;
  std::filesystem::create_directories(folder);
  // Holds one cue; it becomes stream 2 because it is the third input mapped.
  const std::filesystem::path subtitles =
      MakeFile(folder / "probe_subtitles.srt", "1\n00:00:00,000 --> 00:00:01,000\nHello\n\n");
  const std::filesystem::path notes = MakeFile(folder / "probe_notes.txt", "notes\n");
  // The -map order fixes the stream indices: 0 audio, 1 the 160x120 video, 2 subtitle, 3 the
  // 128x96 video. -attach adds the text file as stream 4. The date and track tags are what the
  // probe parses into Year 2009 and Track 3.
  return media_test::Fixture(
      "probe_mixed.mkv",
      "-f lavfi -i sine=duration=2 -f lavfi -i testsrc=size=160x120:rate=25:duration=2 -i " +
          Quoted(subtitles) +
          " -f lavfi -i testsrc2=size=128x96:rate=10:duration=2 -map 0 -map 1 -map 2 -map 3 -c:a aac -c:v "
          "mpeg4 "
          "-c:s srt -aspect:v:1 16/9 -attach " +
          Quoted(notes) +
          " -metadata:s:t mimetype=text/plain -metadata title='Probe title' -metadata artist=Someone "
          "-metadata date=2009-05-01 -metadata track=3/12 -metadata genre=Test -metadata:s:v:0 language=fre");
}

// The container and every stream read out agree with ffprobe.
TEST(AVProbe, ReadOutsAgreeWithFfprobe) {
  LoadLibraries();
  // Covers MP4, MPEG program stream, audio only, video only and mixed Matroska, so the probe's
  // no-stream defaults are exercised as well as its values.
  const std::filesystem::path files[] = {media_test::H264AacMp4(), media_test::Mpeg2Ps(), AudioOnlyFlac(),
                                         VideoOnlyMpeg2(), MixedMatroska()};
  for (const std::filesystem::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    ASSERT_FALSE(file.empty());
    TAVProbe probe;
    ASSERT_TRUE(probe.Open(file.string())) << probe.LastError();
    // Owned is true when the probe opened the file itself, in contrast to the attached case
    // further down.
    EXPECT_TRUE(probe.Owned());
    EXPECT_EQ(probe.ContainerFormatName(), FormatEntry(file, "format_name"));
    EXPECT_EQ(probe.FileSize(), static_cast<std::int64_t>(std::filesystem::file_size(file)));
    EXPECT_EQ(std::to_string(probe.StreamCount()), FormatEntry(file, "nb_streams"));
    EXPECT_EQ(std::to_string(probe.ProgramCount()), FormatEntry(file, "nb_programs"));

    probe::TFileStreamInfo container;
    ASSERT_TRUE(probe.GetFileStreamInfo(container));
    // The probe keeps times in microseconds. ffprobe's seconds go through Microseconds, so a
    // missing duration or start time must be -1.
    EXPECT_EQ(container.Duration, Microseconds(FormatEntry(file, "duration")));
    EXPECT_EQ(container.StartTime, Microseconds(FormatEntry(file, "start_time")));
    const std::string bit_rate = FormatEntry(file, "bit_rate");
    // ffprobe prints "N/A" when it knows no bit rate; the probe must then report 0.
    EXPECT_EQ(std::to_string(container.BitRate), bit_rate == "N/A" ? "0" : bit_rate);

    int video = 0;
    int audio = 0;
    for (int index = 0; index < probe.StreamCount(); ++index) {
      SCOPED_TRACE(index);
      const std::string stream = std::to_string(index);
      const auto entry = [&](const char* name) { return StreamEntry(file, stream, name); };
      probe::TStreamSummary summary;
      ASSERT_TRUE(probe.GetStreamSummary(index, summary));
      std::string kind = summary.Kind;
      // Kind is capitalised ("Video", "Subtitle"). Lowercasing its first letter turns it into
      // ffprobe's codec_type, so every kind, attachments included, is checked.
      kind[0] = static_cast<char>(std::tolower(kind[0]));
      EXPECT_EQ(kind, entry("codec_type"));
      // Decoder names match the codec names for these kinds ("srt" decodes "subrip").
      if (summary.Kind == "Video" || summary.Kind == "Audio") {
        // The probe's codec name is compared only up to the first '('. With no '(' at all, find
        // gives npos and the whole name is kept.
        EXPECT_EQ(summary.CodecName.substr(0, summary.CodecName.find('(')), entry("codec_name"));
      }
      if (summary.Kind == "Video") {
        // video++ == 0 holds only for the first video stream met, which is the one
        // FirstVideoStream must name.
        if (video++ == 0) {
          EXPECT_EQ(probe.FirstVideoStream(), index);
        }
        EXPECT_EQ(std::to_string(summary.Width), entry("width"));
        EXPECT_EQ(std::to_string(summary.Height), entry("height"));
        EXPECT_EQ(std::to_string(summary.FrameRateNum) + "/" + std::to_string(summary.FrameRateDen),
                  entry("r_frame_rate"));
        probe::TVideoStreamInfo info;
        ASSERT_TRUE(probe.GetVideoStreamInfo(index, info)) << probe.LastError();
        EXPECT_EQ(info.CodecName, summary.CodecName);
        EXPECT_EQ(info.Width, summary.Width);
        EXPECT_EQ(info.Height, summary.Height);
        EXPECT_EQ(info.FrameRateNum, summary.FrameRateNum);
        EXPECT_EQ(info.FrameRateDen, summary.FrameRateDen);
        // PixelFormat is kept as an integer and named through libavutil, giving text such as
        // "yuv420p" for comparison.
        EXPECT_EQ(runtime::avutil().av_get_pix_fmt_name(static_cast<AVPixelFormat>(info.PixelFormat)),
                  entry("pix_fmt"));
        EXPECT_EQ(info.StartTimeUS, Microseconds(entry("start_time")));
        const std::string display = entry("display_aspect_ratio");
        const std::size_t colon = display.find(':');
        // ffprobe writes the aspect as "W:H", e.g. "4:3" gives 1.3333. Without a colon (N/A), the
        // probe must fall back to Width/Height; for 176x144 that is 1.2222.
        if (colon != std::string::npos) {
          EXPECT_FLOAT_EQ(info.DisplayAspectRatio,
                          std::stof(display.substr(0, colon)) / std::stof(display.substr(colon + 1)));
        } else {
          EXPECT_FLOAT_EQ(info.DisplayAspectRatio,
                          static_cast<float>(info.Width) / static_cast<float>(info.Height));
        }
      } else if (summary.Kind == "Audio") {
        if (audio++ == 0) {
          EXPECT_EQ(probe.FirstAudioStream(), index);
        }
        EXPECT_EQ(std::to_string(summary.SampleRate), entry("sample_rate"));
        EXPECT_EQ(std::to_string(summary.Channels), entry("channels"));
      }
    }
    // Checked against the tallies only after the loop. A file with no stream of a kind must report
    // -1 rather than 0 as the first index.
    EXPECT_EQ(probe.VideoStreamCount(), video);
    EXPECT_EQ(probe.AudioStreamCount(), audio);
    if (video == 0) {
      EXPECT_EQ(probe.FirstVideoStream(), -1);
    }
    if (audio == 0) {
      EXPECT_EQ(probe.FirstAudioStream(), -1);
    }
  }
}

TEST(AVProbe, CountsStreamsByKindAndReadsTags) {
  LoadLibraries();
  TAVProbe probe;
  // Forcing the demuxer by name must be echoed back by InputFormatName.
  ASSERT_TRUE(probe.Open(MixedMatroska().string(), "matroska")) << probe.LastError();
  EXPECT_EQ(probe.InputFormatName(), "matroska");
  EXPECT_EQ(probe.StreamCount(), 5);
  EXPECT_EQ(probe.AudioStreamCount(), 1);
  EXPECT_EQ(probe.VideoStreamCount(), 2);
  EXPECT_EQ(probe.SubtitleStreamCount(), 1);
  // The first indices follow the -map order of MixedMatroska.
  EXPECT_EQ(probe.FirstAudioStream(), 0);
  EXPECT_EQ(probe.FirstVideoStream(), 1);
  EXPECT_EQ(probe.FirstSubtitleStream(), 2);

  probe::TFileStreamInfo container;
  ASSERT_TRUE(probe.GetFileStreamInfo(container));
  EXPECT_EQ(container.Title, "Probe title");
  EXPECT_EQ(container.Author, "Someone");
  // The "2009-05-01" date gives only its year, and the "3/12" track gives only 3.
  EXPECT_EQ(container.Year, 2009);
  EXPECT_EQ(container.Track, 3);
  EXPECT_EQ(container.Genre, "Test");
  // Absent tags read as an empty string, and an absent timestamp reads as -1.
  EXPECT_EQ(container.Album, "");
  EXPECT_EQ(container.Timestamp, -1);

  probe::TVideoStreamInfo first;
  // Index -1 means the first video stream, stream 1 here, which carries the "fre" language tag.
  ASSERT_TRUE(probe.GetVideoStreamInfo(-1, first));
  EXPECT_EQ(first.Language, "fre");
  EXPECT_EQ(first.Width, 160);
  probe::TVideoStreamInfo second;
  ASSERT_TRUE(probe.GetVideoStreamInfo(3, second));
  EXPECT_EQ(second.Language, "");
  EXPECT_EQ(second.Width, 128);
  // This is the display aspect set with -aspect:v:1 on the second video stream.
  EXPECT_FLOAT_EQ(second.DisplayAspectRatio, 16.0F / 9.0F);

  // After Close, every count and first index reads -1, as does FileSize, not 0.
  probe.Close();
  EXPECT_EQ(probe.FormatContext(), nullptr);
  EXPECT_EQ(probe.InputFormatName(), "");
  for (const int read_out : {probe.StreamCount(), probe.ProgramCount(), probe.AudioStreamCount(),
                             probe.VideoStreamCount(), probe.SubtitleStreamCount(), probe.FirstAudioStream(),
                             probe.FirstVideoStream(), probe.FirstSubtitleStream()}) {
    EXPECT_EQ(read_out, -1);
  }
  EXPECT_EQ(probe.FileSize(), -1);
}

// A stream's tags, disposition and coding, as ffprobe gives them, and the container's chapters.
TEST(AVProbe, TellsLanguagesTitlesDefaultsChaptersAndDynamicRangeAsFfprobeDoes) {
  LoadLibraries();
  const std::filesystem::path files[] = {media_test::TracksMatroska(), media_test::HdrPqClip(),
                                         media_test::H264AacMp4()};
  for (const std::filesystem::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    ASSERT_FALSE(file.empty());
    TAVProbe probe;
    ASSERT_TRUE(probe.Open(file.string())) << probe.LastError();
    // With csv=p=0, ffprobe prints one chapter id per line, so counting newlines counts the
    // chapters.
    const std::string chapters =
        RunCommand("ffprobe -v error -show_entries chapter=id -of csv=p=0 " + Quoted(file) + " 2>/dev/null")
            .Output;
    EXPECT_EQ(probe.ChapterCount(), std::count(chapters.begin(), chapters.end(), '\n'));
    for (int index = 0; index < probe.StreamCount(); ++index) {
      SCOPED_TRACE(index);
      const auto entry = [&](const std::string& name) {
        return StreamEntry(file, std::to_string(index), name);
      };
      // A tag or disposition of the stream: a section of its own for ffprobe.
      const auto section = [&](const std::string& entries) {
        std::string value =
            RunCommand("ffprobe -v error -select_streams " + std::to_string(index) + " -show_entries " +
                       entries + " -of default=noprint_wrappers=1:nokey=1 " + Quoted(file) + " 2>/dev/null")
                .Output;
        return value.substr(0, value.find('\n'));
      };
      probe::TStreamSummary summary;
      ASSERT_TRUE(probe.GetStreamSummary(index, summary));
      EXPECT_EQ(summary.Language, section("stream_tags=language"));
      EXPECT_EQ(summary.Title, section("stream_tags=title"));
      // The boolean Default is turned into ffprobe's "1"/"0" for comparison.
      EXPECT_EQ(summary.Default ? "1" : "0", section("stream_disposition=default"));
      const std::string profile = entry("profile");
      // ffprobe prints "unknown" where a stream has no profile; the probe must give an empty
      // string there.
      EXPECT_EQ(summary.Profile, profile == "unknown" ? "" : profile);
      if (summary.Kind == "Video") {
        const std::string transfer = entry("color_transfer");
        // Only the smpte2084 transfer counts as PQ here; any other transfer these fixtures carry
        // must read as standard range.
        EXPECT_EQ(summary.DynamicRange,
                  transfer == "smpte2084" ? runtime::DynamicRange::kPq : runtime::DynamicRange::kStandard);
        const std::string format = entry("pix_fmt");
        // Bit depth is derived from the pixel format name: "yuv420p10le" contains "p10" and gives
        // 10, "yuv420p" gives 8.
        EXPECT_EQ(summary.BitDepth, format.find("p10") != std::string::npos ? 10 : 8) << format;
        // rfind(prefix, 0) == 0 is a starts-with test. A name beginning with "yuv444p" must be
        // 4:4:4; every other format in these fixtures 4:2:0.
        EXPECT_EQ(summary.Chroma, format.rfind("yuv444p", 0) == 0 ? "4:4:4" : "4:2:0") << format;
        probe::TVideoStreamInfo info;
        ASSERT_TRUE(probe.GetVideoStreamInfo(index, info));
        // The full video record must agree with the summary on dynamic range.
        EXPECT_EQ(info.DynamicRange, summary.DynamicRange);
      } else if (summary.Kind == "Audio") {
        // Compared as ffprobe's layout name, for example "stereo".
        EXPECT_EQ(summary.ChannelLayout, entry("channel_layout"));
      }
    }
  }
}

// A stream with a display matrix reports the size it is shown at, keeps the stored size, and says how it is
// turned; the shown size is the one the ffmpeg tool decodes the first picture at.
TEST(AVProbe, TurnedPicturesReportTheShownSize) {
  LoadLibraries();
  for (const media_test::Turn& turn : media_test::kAllTurns) {
    SCOPED_TRACE(turn.Name);
    const std::filesystem::path clip = media_test::TurnedMarkerClip(turn);
    ASSERT_FALSE(clip.empty());
    // The picture is decoded with the ffmpeg tool, so the expected shown size comes from outside
    // the probe.
    const media_test::RgbPicture decoded = media_test::FirstPicture(clip);
    ASSERT_GT(decoded.Width, 0);
    TAVProbe probe;
    ASSERT_TRUE(probe.Open(clip.string())) << probe.LastError();
    probe::TVideoStreamInfo info;
    ASSERT_TRUE(probe.GetVideoStreamInfo(-1, info));
    EXPECT_EQ(info.Width, decoded.Width);
    EXPECT_EQ(info.Height, decoded.Height);
    // Every clip is stored at 320x240. A turn that swaps sides is shown 240 wide and 320 high, so
    // the aspect below becomes 240/320 = 0.75.
    EXPECT_EQ(info.Width, turn.SwapsSides ? 240 : 320);
    EXPECT_EQ(info.StoredWidth, 320);
    EXPECT_EQ(info.StoredHeight, 240);
    // The orientation must be the one derived from the very matrix the clip was made with.
    EXPECT_EQ(info.Orientation, runtime::OrientationOfMatrix(turn.Matrix.data()));
    EXPECT_FLOAT_EQ(info.DisplayAspectRatio,
                    static_cast<float>(info.Width) / static_cast<float>(info.Height));
    probe::TStreamSummary summary;
    // The short summary must give the same shown size, stored size and orientation as the full
    // record.
    ASSERT_TRUE(probe.GetStreamSummary(probe.FirstVideoStream(), summary));
    EXPECT_EQ(summary.Width, info.Width);
    EXPECT_EQ(summary.Height, info.Height);
    EXPECT_EQ(summary.StoredWidth, 320);
    EXPECT_EQ(summary.StoredHeight, 240);
    EXPECT_EQ(summary.Orientation, info.Orientation);
  }
}

// Cover pictures (attached pictures) count as video streams, as ffprobe lists them, and are told apart from
// the video streams that are pictures to convert.
TEST(AVProbe, TellsCoverPicturesFromVideoAsFfprobeDoes) {
  LoadLibraries();
  struct Case {
    std::filesystem::path File;
    int Covers;  // what the fixture was made with, so that the comparison has something to compare
  };
  // Four files are made with one cover each. The mixed Matroska has ordinary video only, so covers
  // stays 0 for it.
  const Case cases[] = {{media_test::SoundWithCover("cover.mp3", "libmp3lame"), 1},
                        {media_test::SoundWithCover("cover.m4a", "aac"), 1},
                        {media_test::SoundWithCover("cover.flac", "flac"), 1},
                        {media_test::VideoWithCover(), 1},
                        {MixedMatroska(), 0}};
  for (const Case& c : cases) {
    const std::filesystem::path& file = c.File;
    SCOPED_TRACE(file.filename().string());
    ASSERT_FALSE(file.empty());
    TAVProbe probe;
    ASSERT_TRUE(probe.Open(file.string())) << probe.LastError();
    int videos = 0;
    int covers = 0;
    int first_picture_to_convert = -1;
    for (int index = 0; index < probe.StreamCount(); ++index) {
      SCOPED_TRACE(index);
      // The stream is a cover when ffprobe's attached_pic disposition output starts with '1'.
      const bool cover = RunCommand("ffprobe -v error -select_streams " + std::to_string(index) +
                                    " -show_entries stream_disposition=attached_pic -of "
                                    "default=noprint_wrappers=1:nokey=1 " +
                                    Quoted(file) + " 2>/dev/null")
                             .Output.rfind('1', 0) == 0;
      // Checked on every stream, so audio, subtitle and attachment streams must report false as
      // well.
      EXPECT_EQ(probe.IsAttachedPicture(index), cover);
      // Covers are counted among the video streams, as ffprobe lists them under codec_type
      // "video".
      if (StreamEntry(file, std::to_string(index), "codec_type") != "video") continue;
      ++videos;
      covers += cover ? 1 : 0;
      if (!cover && first_picture_to_convert < 0) first_picture_to_convert = index;
    }
    EXPECT_EQ(probe.VideoStreamCount(), videos);
    EXPECT_EQ(probe.NonCoverVideoStreamCount(), videos - covers);
    // Stays -1 when every video stream is a cover, as in the sound files.
    EXPECT_EQ(probe.FirstNonCoverVideoStream(), first_picture_to_convert);
    // Indices outside 0..StreamCount()-1 must answer false, not fail.
    EXPECT_FALSE(probe.IsAttachedPicture(-1));
    EXPECT_FALSE(probe.IsAttachedPicture(probe.StreamCount()));
    EXPECT_EQ(covers, c.Covers);

    // Taken before Close, because StreamCount reads -1 afterwards.
    const int last = probe.StreamCount() - 1;
    probe.Close();
    EXPECT_EQ(probe.NonCoverVideoStreamCount(), -1);
    EXPECT_EQ(probe.FirstNonCoverVideoStream(), -1);
    // An index that named a stream before Close must answer false once nothing is open.
    EXPECT_FALSE(probe.IsAttachedPicture(last));
  }
}

TEST(AVProbe, FailedOpensSayWhyAndLeaveTheProbeClosed) {
  LoadLibraries();
  const std::filesystem::path folder = TestFolder();
  // 64 KiB of random bytes, used as content that should not parse as a header.
  const std::string noise = test_files::RandomBytes(64 * 1024);
  struct Case {
    const char* Name;
    std::filesystem::path Path;
    std::string Format;
    std::string Error;
    bool Logged;
  };
  const std::filesystem::path missing = folder / "missing.mp4";
  const std::filesystem::path empty = MakeFile(folder / "empty.mp4", "");
  const std::filesystem::path noisy = MakeFile(folder / "noise.avi", noise);
  // Each error text starts with the path, except the unknown format case. That one is the only
  // case not logged.
  const Case cases[] = {
      {"missing", missing, "", missing.string() + ": no such file or directory", true},
      {"empty", empty, "", empty.string() + ": Error while parsing header", true},
      {"noise", noisy, "", noisy.string() + ": Error while parsing header", true},
      {"directory", folder, "", folder.string() + ": Error while opening file", true},
      {"unknown format", media_test::H264AacMp4(), "no_such_format", "Unknown input format: no_such_format",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TAVProbe probe;
    // Each case starts from a probe that has a file open. The checks below then show that a failed
    // Open also leaves the earlier file closed.
    ASSERT_TRUE(probe.Open(media_test::H264AacMp4().string()));
    // Installed after the good open, so only the failed open's lines are captured.
    LogCapture log;
    EXPECT_FALSE(probe.Open(c.Path.string(), c.Format));
    EXPECT_EQ(probe.LastError(), c.Error);
    const auto lines = log.Lines();
    if (c.Logged) {
      // Exactly one line, at error level, carrying the same text as LastError.
      ASSERT_EQ(lines.size(), 1U);
      EXPECT_EQ(lines[0].first, runtime::llError);
      EXPECT_EQ(lines[0].second, c.Error);
    } else {
      EXPECT_TRUE(lines.empty());
    }
    EXPECT_EQ(probe.FormatContext(), nullptr);
    EXPECT_EQ(probe.VideoStreamCount(), -1);
    EXPECT_EQ(probe.StreamCount(), -1);
    EXPECT_EQ(probe.InputFormatName(), "");
  }
}

TEST(AVProbe, InformationRequestsThatCannotBeAnsweredResetTheRecordAndSayWhy) {
  LoadLibraries();
  // One probe is reused: Open replaces the previous file, and an empty File case closes instead.
  TAVProbe probe;
  struct Case {
    const char* Name;
    std::filesystem::path File;  // empty: nothing open
    int Index;
    std::string Error;
    runtime::TLogLevel Level;
  };
  // Asking with nothing open logs at warning level; the other three cases log at error level. The
  // MP4 has two streams, video at 0 and audio at 1, so index 2 is past the end.
  const Case cases[] = {
      {"nothing open", {}, -1, "file not loaded.", runtime::llWarning},
      {"audio only", AudioOnlyFlac(), -1, "no video stream.", runtime::llError},
      {"index past the streams", media_test::H264AacMp4(), 2, "stream index #2 is invalid.",
       runtime::llError},
      {"audio stream", media_test::H264AacMp4(), 1, "stream #1 is not video stream.", runtime::llError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.File.empty()) {
      probe.Close();
    } else {
      ASSERT_TRUE(probe.Open(c.File.string())) << probe.LastError();
    }
    probe::TVideoStreamInfo info;
    // Stale values are set so the checks below can see that even a failed request resets the whole
    // record.
    info.Width = 999;
    info.CodecName = "stale";
    LogCapture log;
    EXPECT_FALSE(probe.GetVideoStreamInfo(c.Index, info));
    EXPECT_EQ(probe.LastError(), c.Error);
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 1U);
    // Compares level and text together as one pair.
    EXPECT_EQ(lines[0], std::make_pair(c.Level, c.Error));
    EXPECT_EQ(info.Width, -1);
    EXPECT_EQ(info.CodecName, "");
    EXPECT_EQ(info.DisplayAspectRatio, -1.0F);
  }

  probe.Close();
  probe::TFileStreamInfo container;
  container.Title = "stale";
  container.Duration = 5;
  // The container record is reset on failure too, with Duration set to -1 and Title to empty.
  EXPECT_FALSE(probe.GetFileStreamInfo(container));
  EXPECT_EQ(probe.LastError(), "file not loaded.");
  EXPECT_EQ(container.Title, "");
  EXPECT_EQ(container.Duration, -1);
}

// A container another part opened through the file layer: the probe reads it and leaves it open.
TEST(AVProbe, AttachedContainerIsReadAndLeftOpen) {
  LoadLibraries();
  const std::filesystem::path file = media_test::H264AacMp4();
  int error = 0;
  // The file layer's I/O object is declared before the format context, so it is destroyed after
  // it. The context's pb keeps pointing into it until then.
  runtime::FileIoPtr io = runtime::OpenFileIo(file.string(), AVIO_FLAG_READ, &error);
  ASSERT_NE(io, nullptr);
  AVFormatContext* opening = runtime::avformat().avformat_alloc_context();
  ASSERT_NE(opening, nullptr);
  // The file layer is installed on the context before avformat_open_input, which then reads
  // through the given pb.
  runtime::InstallFileLayer(opening);
  opening->pb = io.get();
  ASSERT_EQ(runtime::avformat().avformat_open_input(&opening, file.c_str(), nullptr, nullptr), 0);
  // Takes ownership only after a successful open, because avformat_open_input frees the context
  // itself when it fails.
  runtime::InputFormatPtr format(opening);
  // Reads stream info first, so the probe finds codec parameters such as the 320 width.
  ASSERT_GE(runtime::avformat().avformat_find_stream_info(format.get(), nullptr), 0);

  {
    TAVProbe probe;
    probe.Attach(format.get());
    // An attached context is not the probe's, which is what Close and the destructor must respect.
    EXPECT_FALSE(probe.Owned());
    EXPECT_EQ(probe.FormatContext(), format.get());
    EXPECT_EQ(probe.VideoStreamCount(), 1);
    EXPECT_EQ(probe.AudioStreamCount(), 1);
    // The size comes through the attached I/O even though the probe never opened the file.
    EXPECT_EQ(probe.FileSize(), static_cast<std::int64_t>(std::filesystem::file_size(file)));
    probe::TVideoStreamInfo info;
    ASSERT_TRUE(probe.GetVideoStreamInfo(-1, info));
    EXPECT_EQ(info.Width, 320);
    // Close on an attached probe forgets the context without closing it.
    probe.Close();
    EXPECT_EQ(probe.VideoStreamCount(), -1);
    // Attached again, so that the end of this scope destroys a probe still holding the context.
    probe.Attach(format.get());
  }
  // Still open and readable after the probe is gone.
  runtime::PacketPtr packet(runtime::avcodec().av_packet_alloc());
  // A return of 0 shows the context and its I/O still work.
  EXPECT_EQ(runtime::avformat().av_read_frame(format.get(), packet.get()), 0);
}

// A container whose stream lacks a time base denominator, a start time and an aspect ratio, with no I/O of
// its own: the times use a repaired copy of the time base (the stream keeps its own), and the file size
// comes from the file on disk.
TEST(AVProbe, OddStreamValuesAreReadWithoutChangingTheStream) {
  LoadLibraries();
  // The context has no pb and is never opened, so FileSize must come from the file named in url.
  runtime::FormatContextPtr context(runtime::avformat().avformat_alloc_context());
  ASSERT_NE(context, nullptr);
  const std::filesystem::path file = media_test::Mpeg2Ps();
  // av_strdup is used because the format context frees url with av_free when it is freed.
  context->url = runtime::avutil().av_strdup(file.c_str());
  AVStream* stream = runtime::avformat().avformat_new_stream(context.get(), nullptr);
  ASSERT_NE(stream, nullptr);
  stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
  stream->codecpar->width = 320;
  stream->codecpar->height = 240;
  // A sample aspect of 0/1 means unknown, so the display aspect falls back to 320/240 = 4/3.
  stream->codecpar->sample_aspect_ratio = AVRational{0, 1};
  // A zero denominator here is what the probe repairs in its own copy.
  stream->time_base = AVRational{3, 0};
  stream->start_time = AV_NOPTS_VALUE;
  stream->duration = 7;

  TAVProbe probe;
  probe.Attach(context.get());
  EXPECT_EQ(probe.FileSize(), static_cast<std::int64_t>(std::filesystem::file_size(file)));
  probe::TVideoStreamInfo info;
  ASSERT_TRUE(probe.GetVideoStreamInfo(0, info)) << probe.LastError();
  // The missing start time is passed through as AV_NOPTS_VALUE, and its microsecond form reads -1.
  EXPECT_EQ(info.StartTime, AV_NOPTS_VALUE);
  EXPECT_EQ(info.StartTimeUS, -1);
  EXPECT_EQ(info.Duration, 7);
  EXPECT_EQ(info.DurationUS, 7'000'000);  // 7 units of 3/3 s
  // The stream's own time base must stay 3/0 after the read.
  EXPECT_EQ(stream->time_base.num, 3);
  EXPECT_EQ(stream->time_base.den, 0);
  EXPECT_FLOAT_EQ(info.DisplayAspectRatio, 4.0F / 3.0F);

  // With height 0, the display aspect must be -1 rather than the result of a division by zero,
  // while the request itself still succeeds.
  stream->codecpar->height = 0;
  ASSERT_TRUE(probe.GetVideoStreamInfo(0, info));
  EXPECT_EQ(info.DisplayAspectRatio, -1.0F);
  probe.Close();
  // Close leaves the streams in place; the context is freed by its own pointer at the end of the
  // test.
  EXPECT_NE(context->streams, nullptr);  // still ours to free
}

// Each thread has its own probe; the stream searches of both open and close decoders at the same time.
TEST(AVProbe, ProbesOnTwoThreadsAtOnceReadTheSameAsAlone) {
  LoadLibraries();
  const std::filesystem::path files[] = {media_test::H264AacMp4(), media_test::Mpeg2Ps()};
  // The defaulted == compares all four fields. A failed read leaves a zero Result, which never
  // equals a baseline whose Width is above 0.
  struct Result {
    std::int64_t Duration = 0;
    int Width = 0;
    int FrameRateNum = 0;
    std::string CodecName;
    bool operator==(const Result&) const = default;
  };
  const auto read = [](TAVProbe& probe, const std::filesystem::path& file) {
    Result result;
    probe::TFileStreamInfo container;
    probe::TVideoStreamInfo video;
    if (probe.Open(file.string()) && probe.GetFileStreamInfo(container) &&
        probe.GetVideoStreamInfo(-1, video)) {
      result = {container.Duration, video.Width, video.FrameRateNum, video.CodecName};
    }
    return result;
  };
  // The baselines are read one after the other on this thread, before any concurrency.
  Result alone[2];
  for (int index = 0; index < 2; ++index) {
    TAVProbe probe;
    alone[index] = read(probe, files[index]);
    ASSERT_GT(alone[index].Width, 0);
  }
  int mismatches[2] = {0, 0};
  std::vector<std::thread> threads;
  for (int index = 0; index < 2; ++index) {
    // The index is captured by value. Each thread writes only its own slot of mismatches, so no
    // counter is shared between the threads.
    threads.emplace_back([&, index] {
      TAVProbe probe;
      // Ten rounds on one probe: each Open replaces the file left open by the round before.
      for (int round = 0; round < 10; ++round) {
        if (!(read(probe, files[index]) == alone[index])) ++mismatches[index];
      }
    });
  }
  // Joined before the counts are read, so the writes of both threads are complete and visible.
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(mismatches[0], 0);
  EXPECT_EQ(mismatches[1], 0);
}

TEST(AVProbe, RefusesToWorkWithoutTheLibraries) {
  // Binding is per process, so once an earlier test has loaded the libraries, this check cannot be
  // made.
  if (runtime::FFmpegLoader().LibraryLoaded(runtime::lkAvCodec)) {
    GTEST_SKIP() << "an earlier test in this process bound the libraries";
  }
  TAVProbe probe;
  try {
    // Open must throw std::runtime_error with this exact message instead of returning false.
    probe.Open("anything.mp4");
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "LibAVCodec not loaded.");
  }
  // Attach throws as well, even when it is given no context.
  EXPECT_THROW(probe.Attach(nullptr), std::runtime_error);
}

}  // namespace
