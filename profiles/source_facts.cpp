#include "profiles/source_facts.h"

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "profiles/job_numbers.h"
#include "profiles/language_names.h"
#include "profiles/sidecar_subtitles.h"
#include "profiles/source_description.h"

namespace profiles {
namespace {

std::string TwoDigits(long long value) {
  char text[32];
  std::snprintf(text, sizeof text, "%02lld", value);
  return text;
}

}  // namespace

std::string FormatDuration(const std::string& separator, double seconds) {
  const long long total_minutes = static_cast<long long>(std::trunc(seconds / 60.0));
  const long long rest_seconds = RoundHalfEven(seconds - 60.0 * static_cast<double>(total_minutes));
  return TwoDigits(total_minutes / 60) + separator + TwoDigits(total_minutes % 60) + separator +
         TwoDigits(rest_seconds);
}

std::string PictureSizeText(const std::optional<PictureSize>& picture) {
  if (!picture) return " ";
  return std::to_string(picture->Width) + "x" + std::to_string(picture->Height);
}

bool HasVideo(const SourceFacts& facts) {
  return facts.VideoStreams > 0;
}

std::string SizeColumnText(const SourceFacts& facts) {
  return PictureSizeText(facts.Picture);
}

std::string DurationColumnText(const SourceFacts& facts) {
  if (!facts.DurationSeconds) return "Unknown";
  return FormatDuration(":", static_cast<double>(*facts.DurationSeconds));
}

SourceFacts ReadSourceFacts(probe::TCustomAVProbe& probe, const std::string& path) {
  const probe::ProbeCloser close_after_reading(probe);
  if (!probe.Open(path)) {
    SourceFacts facts;
    facts.ProbeError = probe.LastError();
    return facts;
  }
  return ReadOpenedSourceFacts(probe, path);
}

SourceFacts ReadOpenedSourceFacts(probe::TCustomAVProbe& probe, const std::string& path) {
  SourceFacts facts;
  facts.Opened = true;
  facts.VideoStreams = probe.NonCoverVideoStreamCount();
  facts.SoundStreams = probe.AudioStreamCount();
  facts.SubtitleStreams = probe.SubtitleStreamCount();
  probe::TVideoStreamInfo video;
  // A cover picture is no picture of the source: a sound file with its album art has no size. The size is the
  // shown one, the sides of a picture turned a quarter swapped, as the conversion turns it.
  if (probe.NonCoverVideoStreamCount() > 0 &&
      probe.GetVideoStreamInfo(probe.FirstNonCoverVideoStream(), video)) {
    facts.Picture = PictureSize{video.Width, video.Height};
  }
  const SourceDescription description = DescribeOpenedSource(probe);
  facts.Description = SourceDescriptionLines(description);
  // Last: measuring the length moves the read position.
  const probe::TMeasuredLength length = probe.MeasureLength(kLengthMeasuringBudget);
  // Whole seconds (the fraction dropped), as the list shows them; a negative length is an unknown one.
  const long long whole_seconds = length.Duration / 1'000'000;
  if (length.Duration >= 0 && whole_seconds >= 0) facts.DurationSeconds = whole_seconds;
  // A length the container does not tell is worth a word: the file's own header says something else.
  if (length.From == probe::TMeasuredLength::Source::kLastPackets ||
      length.From == probe::TMeasuredLength::Source::kEveryPacket) {
    facts.Description.push_back("Length: " + length.Why);
  }
  facts.SoundTracks = SoundTrackLabels(description);
  for (const SidecarSubtitle& subtitle : FindSidecarSubtitles(path)) {
    std::string line = "Subtitle file: " + std::filesystem::path(subtitle.Path).filename().string();
    const std::string language = LanguageName(subtitle.Language);
    if (!language.empty()) line += ", " + language;
    facts.Description.push_back(line);
  }
  return facts;
}

}  // namespace profiles
