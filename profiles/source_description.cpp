/*
 * Builds text about an opened source for people. DescribeOpenedSource copies the container name,
 * the file's tags, each stream's summary and the chapter count out of the probe, which must
 * already have the file open. StreamDescription joins a stream's parts with ", " and leaves out
 * each part that has nothing to say. SourceDescriptionLines and SoundTrackLabels turn the whole
 * description into the tooltip lines and the numbered sound-track names.
 */
#include "profiles/source_description.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "profiles/language_names.h"
#include "runtime/stream_kind.h"

namespace profiles {
namespace {

void Append(std::string& text, const std::string& part) {
  // An empty part adds no separator either, so a missing size or rate leaves no ", ," behind.
  if (part.empty()) return;
  if (!text.empty()) text += ", ";
  text += part;
}

std::string KiloBitsText(std::int32_t bits_per_second) {
  // Integer division truncates, so 128,999 bit/s reads "128 kb/s"; a zero or negative rate gives
  // nothing.
  return bits_per_second > 0 ? std::to_string(bits_per_second / 1000) + " kb/s" : std::string();
}

std::string CodecText(const probe::TStreamSummary& stream) {
  // The registered short name ("h264"), as ffprobe and the options name codecs; the library's long text when
  // the codec id has none.
  std::string text = !stream.CodecId.empty() ? stream.CodecId : stream.CodecName;
  if (!stream.Profile.empty()) text += " (" + stream.Profile + ")";
  return text;
}

std::string SizeText(const probe::TStreamSummary& stream) {
  if (stream.Width <= 0 || stream.Height <= 0) return {};
  std::string text = std::to_string(stream.Width) + "x" + std::to_string(stream.Height);
  // For a turned picture the shown size comes first and the stored one after: 240x320 shown from
  // 320x240 stored.
  if (!stream.Orientation.IsUpright()) {
    text += " (stored " + std::to_string(stream.StoredWidth) + "x" + std::to_string(stream.StoredHeight) +
            ", " + runtime::OrientationText(stream.Orientation) + ")";
  }
  return text;
}

std::string FrameRateText(const probe::TStreamSummary& stream) {
  // A cover picture's rate means nothing.
  if (stream.AttachedPicture || stream.FrameRateNum <= 0 || stream.FrameRateDen <= 0) return {};
  char text[32];
  // %.5g trims the ratio: 30000/1001 reads "29.97 fps" and 25/1 reads "25 fps".
  std::snprintf(text, sizeof text, "%.5g fps",
                static_cast<double>(stream.FrameRateNum) / static_cast<double>(stream.FrameRateDen));
  return text;
}

// "10-bit 4:2:0", "8-bit 4:4:4"; empty for the usual 8-bit 4:2:0 and when the format is unknown.
std::string DepthText(const probe::TStreamSummary& stream) {
  // Besides the usual 8-bit 4:2:0, an 8-bit stream of unknown chroma also gives nothing.
  if (stream.BitDepth <= 0 || (stream.BitDepth == 8 && (stream.Chroma == "4:2:0" || stream.Chroma.empty()))) {
    return {};
  }
  std::string text = std::to_string(stream.BitDepth) + "-bit";
  if (!stream.Chroma.empty()) text += " " + stream.Chroma;
  return text;
}

std::string ChannelsText(const probe::TStreamSummary& stream) {
  // A layout name ("5.1", "stereo") wins over a bare count of channels.
  if (!stream.ChannelLayout.empty()) return stream.ChannelLayout;
  if (stream.Channels <= 0) return {};
  return stream.Channels == 1 ? "1 channel" : std::to_string(stream.Channels) + " channels";
}

}  // namespace

SourceDescription DescribeOpenedSource(probe::TCustomAVProbe& probe) {
  SourceDescription description;
  description.Container = probe.ContainerLongName();
  probe::TFileStreamInfo file;
  if (probe.GetFileStreamInfo(file)) {
    description.BitRate = file.BitRate;
    description.Title = file.Title;
    description.Artist = file.Author;
  }
  for (int index = 0; index < probe.StreamCount(); ++index) {
    probe::TStreamSummary stream;
    // The summary is pushed whether or not the read succeeds, so Streams[i] stays stream i of the
    // file.
    probe.GetStreamSummary(index, stream);
    description.Streams.push_back(std::move(stream));
  }
  // A negative count from the probe becomes 0.
  description.ChapterCount = std::max(probe.ChapterCount(), 0);
  return description;
}

std::string StreamDescription(const probe::TStreamSummary& stream) {
  // A cover picture is named as such; every other stream starts with its kind name.
  std::string text = stream.AttachedPicture ? std::string("Cover picture") : stream.Kind;
  Append(text, CodecText(stream));
  Append(text, SizeText(stream));
  Append(text, FrameRateText(stream));
  Append(text, DepthText(stream));
  Append(text, runtime::DynamicRangeText(stream.DynamicRange));
  if (stream.SampleRate > 0) Append(text, std::to_string(stream.SampleRate) + " Hz");
  Append(text, ChannelsText(stream));
  Append(text, KiloBitsText(stream.BitRate));
  Append(text, LanguageName(stream.Language));
  if (!stream.Title.empty()) Append(text, "“" + stream.Title + "”");
  if (stream.Default) Append(text, "default");
  return text;
}

std::vector<std::string> SoundTrackLabels(const SourceDescription& description) {
  std::vector<std::string> labels;
  for (const probe::TStreamSummary& stream : description.Streams) {
    if (stream.Kind != runtime::StreamKindName(AVMEDIA_TYPE_AUDIO)) continue;
    std::string codec = !stream.CodecId.empty() ? stream.CodecId : stream.CodecName;
    // Codec names are upper-cased for the label: "aac" becomes "AAC".
    std::transform(codec.begin(), codec.end(), codec.begin(),
                   [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
    const std::string channels = ChannelsText(stream);
    if (!channels.empty()) codec += " " + channels;
    std::string label;
    Append(label, LanguageName(stream.Language));
    Append(label, codec);
    if (!stream.Title.empty()) Append(label, "“" + stream.Title + "”");
    // Numbers come from the labels made so far, so they count sound tracks from 1 and skip other
    // streams. With video at stream 0 and sound at streams 1 and 2, the labels read "1: ..." and
    // "2: ...".
    labels.push_back(std::to_string(labels.size() + 1) + ": " + label);
  }
  return labels;
}

std::vector<std::string> SourceDescriptionLines(const SourceDescription& description) {
  std::vector<std::string> lines;
  std::string container = "Container: " + (description.Container.empty() ? "unknown" : description.Container);
  Append(container, KiloBitsText(description.BitRate));
  lines.push_back(container);
  if (!description.Title.empty()) lines.push_back("Title: " + description.Title);
  if (!description.Artist.empty()) lines.push_back("Artist: " + description.Artist);
  for (std::size_t index = 0; index < description.Streams.size(); ++index) {
    // Unlike the sound labels, stream lines use the file's own index from 0 and cover every
    // stream.
    lines.push_back("Stream " + std::to_string(index) + ": " + StreamDescription(description.Streams[index]));
  }
  if (description.ChapterCount > 0) lines.push_back("Chapters: " + std::to_string(description.ChapterCount));
  return lines;
}

}  // namespace profiles
