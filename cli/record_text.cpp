/*
 * Renders an engine input or output record as "name=value" lines for --show-options, listing only
 * the fields whose value differs from that of a default-constructed record. LineCollector picks
 * the overload from each field's type and keeps the lines in call order; the input record also
 * adds one line per left-out stream and per note. The TARVELLO_FIELD macro pairs each member with
 * its own name, so the printed name always matches the field that is read.
 */
#include "cli/record_text.h"

#include <cstdint>
#include <cstdio>

#include "profiles/job_numbers.h"

namespace cli {
namespace {

// Adds "name=value" when value differs from its cleared value.
class LineCollector {
 public:
  // Each Add compares a field with the same field of a default-constructed record, so a field set
  // back to its default is not printed.
  void Add(const char* name, const std::string& value, const std::string& cleared) {
    if (value != cleared) lines_.push_back(std::string(name) + "=" + value);
  }
  void Add(const char* name, std::int64_t value, std::int64_t cleared) {
    if (value != cleared) lines_.push_back(std::string(name) + "=" + std::to_string(value));
  }
  // Widens an int to the 64-bit overload, so both print the same way.
  void Add(const char* name, int value, int cleared) {
    Add(name, static_cast<std::int64_t>(value), static_cast<std::int64_t>(cleared));
  }
  void Add(const char* name, bool value, bool cleared) {
    if (value != cleared) lines_.push_back(std::string(name) + "=" + (value ? "true" : "false"));
  }
  // Widened to double so that floats and doubles share DecimalText's format.
  void Add(const char* name, float value, float cleared) {
    if (value != cleared) {
      lines_.push_back(std::string(name) + "=" + profiles::DecimalText(static_cast<double>(value)));
    }
  }
  void Add(const char* name, double value, double cleared) {
    if (value != cleared) lines_.push_back(std::string(name) + "=" + profiles::DecimalText(value));
  }
  // Colors are printed as "$" and six upper-case hex digits: 0xFF gives "$0000FF".
  void AddColor(const char* name, engine::TColor value, engine::TColor cleared) {
    if (value == cleared) return;
    char text[16];
    std::snprintf(text, sizeof text, "$%06X", static_cast<unsigned>(value));
    lines_.push_back(std::string(name) + "=" + text);
  }
  // Callable only on an rvalue, as std::move(lines).Lines(), because it moves the lines out and
  // leaves the collector empty.
  std::vector<std::string> Lines() && { return std::move(lines_); }

 private:
  std::vector<std::string> lines_;
};

}  // namespace

std::vector<std::string> RecordLines(const engine::TInputOptions& options) {
  const engine::TInputOptions cleared;
  LineCollector lines;
  lines.Add("FileName", options.FileName, cleared.FileName);
  lines.Add("FileFormat", options.FileFormat, cleared.FileFormat);
  lines.Add("StartTime", options.StartTime, cleared.StartTime);
  lines.Add("ProgramID", options.ProgramID, cleared.ProgramID);
  lines.Add("ExtOptions", options.ExtOptions, cleared.ExtOptions);
  lines.Add("Duration", options.Duration, cleared.Duration);
  // Left-out streams and notes are never compared with defaults: each one adds a line, after the
  // scalar fields.
  std::vector<std::string> result = std::move(lines).Lines();
  for (const engine::TLeftOutStream& stream : options.LeftOutStreams)
    result.push_back("LeftOutStream=" + std::to_string(stream.Index) + ": " + stream.Reason);
  for (const std::string& note : options.Notes)
    result.push_back("Note=" + note);
  return result;
}

std::vector<std::string> RecordLines(const engine::TOutputOptions& options) {
  const engine::TOutputOptions cleared;
  LineCollector lines;
// #name turns the member expression into its text, so a nested field is printed with its path, as
// "Info.Title".
#define TARVELLO_FIELD(name) lines.Add(#name, options.name, cleared.name)
  TARVELLO_FIELD(FileName);
  TARVELLO_FIELD(FileFormat);
  TARVELLO_FIELD(PacketSize);
  TARVELLO_FIELD(MuxRate);
  TARVELLO_FIELD(MuxDelay);
  TARVELLO_FIELD(MuxPreload);
  TARVELLO_FIELD(AudioCodec);
  TARVELLO_FIELD(AudioPreset);
  TARVELLO_FIELD(DisableAudio);
  TARVELLO_FIELD(AudioVolume);
  TARVELLO_FIELD(AudioChannels);
  TARVELLO_FIELD(AudioSampleRate);
  TARVELLO_FIELD(AudioBitrate);
  TARVELLO_FIELD(AudioBitrateTolerance);
  TARVELLO_FIELD(AudioLanguage);
  TARVELLO_FIELD(AudioSyncMethod);
  TARVELLO_FIELD(AudioTag);
  TARVELLO_FIELD(AudioTrack);
  TARVELLO_FIELD(VideoCodec);
  TARVELLO_FIELD(VideoPreset);
  TARVELLO_FIELD(DisableVideo);
  TARVELLO_FIELD(FrameRate);
  TARVELLO_FIELD(FrameSize);
  TARVELLO_FIELD(FrameAspectRatio);
  TARVELLO_FIELD(CropTop);
  TARVELLO_FIELD(CropBottom);
  TARVELLO_FIELD(CropLeft);
  TARVELLO_FIELD(CropRight);
  TARVELLO_FIELD(PadTop);
  TARVELLO_FIELD(PadBottom);
  TARVELLO_FIELD(PadLeft);
  TARVELLO_FIELD(PadRight);
  // PadColor goes through AddColor so that it prints in hex rather than as a plain number.
  lines.AddColor("PadColor", options.PadColor, cleared.PadColor);
  TARVELLO_FIELD(GopSize);
  TARVELLO_FIELD(VideoBitrate);
  TARVELLO_FIELD(VideoMaxRate);
  TARVELLO_FIELD(VideoMinRate);
  TARVELLO_FIELD(VideoBitrateTolerance);
  TARVELLO_FIELD(VideoBufSize);
  TARVELLO_FIELD(VideoSyncMethod);
  TARVELLO_FIELD(VideoTag);
  TARVELLO_FIELD(VideoFilters);
  TARVELLO_FIELD(VideoLanguage);
  TARVELLO_FIELD(SubtitleCodec);
  TARVELLO_FIELD(SubtitlePreset);
  TARVELLO_FIELD(DisableSubtitle);
  TARVELLO_FIELD(SubtitleLanguage);
  TARVELLO_FIELD(CopyTimestamps);
  TARVELLO_FIELD(StartTime);
  TARVELLO_FIELD(RecordingTime);
  TARVELLO_FIELD(Info.Timestamp);
  TARVELLO_FIELD(Info.Year);
  TARVELLO_FIELD(Info.Track);
  TARVELLO_FIELD(Info.Title);
  TARVELLO_FIELD(Info.Author);
  TARVELLO_FIELD(Info.Copyright);
  TARVELLO_FIELD(Info.Comment);
  TARVELLO_FIELD(Info.Album);
  TARVELLO_FIELD(Info.Genre);
  TARVELLO_FIELD(CopyChapters);
  TARVELLO_FIELD(CopyTags);
  TARVELLO_FIELD(CopyCoverArt);
  TARVELLO_FIELD(BurnSubtitle);
  TARVELLO_FIELD(Target);
  TARVELLO_FIELD(TargetNorm);
  TARVELLO_FIELD(TargetFallbackNorm);
  TARVELLO_FIELD(CustomHook);
  TARVELLO_FIELD(Join);
  TARVELLO_FIELD(RecordingTimeByMax);
  TARVELLO_FIELD(ExtOptions);
#undef TARVELLO_FIELD
  return std::move(lines).Lines();
}

}  // namespace cli
