/*
 * Measures how long a file's first sound stream and its first picture stream that is no cover
 * really last, by reading their packets to the end of the file. SoundClock decodes the sound
 * packets and adds up what their samples last, while PacketSpan keeps the earliest start and
 * latest end of the picture packets. MeasureStreamsLength discards every other stream, feeds both
 * from one reading loop, drains the sound decoder at the end of the file and returns the longer
 * length in microseconds.
 */
#include "profiles/stream_length.h"

#include <algorithm>
#include <mutex>

#include "runtime/library_loader.h"
#include "runtime/media_owners.h"

namespace profiles {
namespace {

// Both lengths are kept in AV_TIME_BASE units, microseconds, so they can be compared directly.
constexpr AVRational kMicroseconds{1, AV_TIME_BASE};

// Counts the samples a sound stream decodes to.
class SoundClock {
 public:
  bool Open(const AVStream& stream) {
    const AVCodec* decoder = runtime::avcodec().avcodec_find_decoder(stream.codecpar->codec_id);
    if (decoder == nullptr) return false;
    context_.reset(runtime::avcodec().avcodec_alloc_context3(decoder));
    frame_.reset(runtime::avutil().av_frame_alloc());
    if (context_ == nullptr || frame_ == nullptr ||
        runtime::avcodec().avcodec_parameters_to_context(context_.get(), stream.codecpar) < 0) {
      return false;
    }
    // Opening a decoder is done under the shared codec lock, as the stream trial does too.
    std::lock_guard lock(runtime::CodecLock());
    return runtime::avcodec().avcodec_open2(context_.get(), decoder, nullptr) >= 0;
  }

  // A packet of the stream; null at the end.
  void Decode(const AVPacket* packet) {
    // A packet the decoder refuses (damage) adds nothing; the next ones still count.
    if (runtime::avcodec().avcodec_send_packet(context_.get(), packet) < 0 && packet != nullptr) return;
    while (runtime::avcodec().avcodec_receive_frame(context_.get(), frame_.get()) >= 0) {
      if (frame_->sample_rate > 0 && frame_->nb_samples > 0) {
        // Each frame adds its samples over its own rate: 1152 samples at 44100 Hz add about
        // 26122.4 µs. The sum stays a double so these fractions are not dropped frame by frame.
        microseconds_ += static_cast<double>(frame_->nb_samples) * 1e6 / frame_->sample_rate;
      }
      runtime::avutil().av_frame_unref(frame_.get());
    }
  }

  std::int64_t Length() const { return static_cast<std::int64_t>(microseconds_); }

 private:
  runtime::CodecContextPtr context_;
  runtime::FramePtr frame_;
  double microseconds_ = 0;
};

// The span from a stream's first packet's start to its last packet's end.
class PacketSpan {
 public:
  void Add(const AVPacket& packet, AVRational time_base) {
    // The presentation time is preferred, the decoding time stands in; a packet with neither adds
    // nothing.
    const std::int64_t time = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
    if (time == AV_NOPTS_VALUE) return;
    const std::int64_t start = runtime::avutil().av_rescale_q(time, time_base, kMicroseconds);
    // A negative duration counts as 0. For a packet with pts 90000, duration 3000 and time base
    // 1/90000: start 1000000, end 1033333.
    const std::int64_t end = runtime::avutil().av_rescale_q(time + std::max<std::int64_t>(packet.duration, 0),
                                                            time_base, kMicroseconds);
    first_ = std::min(first_, start);
    last_ = std::max(last_, end);
  }
  // Without any timed packet the sentinels stay crossed and the length is 0.
  std::int64_t Length() const { return last_ > first_ ? last_ - first_ : 0; }

 private:
  std::int64_t first_ = INT64_MAX;
  std::int64_t last_ = INT64_MIN;
};

}  // namespace

std::optional<std::int64_t> MeasureStreamsLength(probe::TCustomAVProbe& probe, const std::string& path,
                                                 bool picture, bool sound, std::chrono::milliseconds budget) {
  const auto deadline = std::chrono::steady_clock::now() + budget;
  const probe::ProbeCloser close_after_reading(probe);
  if (!probe.Open(path)) return std::nullopt;
  AVFormatContext* context = probe.FormatContext();
  const int picture_index = picture ? probe.FirstNonCoverVideoStream() : -1;
  const int sound_index = sound ? probe.FirstAudioStream() : -1;
  // Asking for a stream the file does not have makes the length unknown rather than partial.
  if ((picture && picture_index < 0) || (sound && sound_index < 0)) return std::nullopt;
  SoundClock sound_clock;
  if (sound && !sound_clock.Open(*context->streams[sound_index])) return std::nullopt;
  // Only the measured streams are read.
  for (unsigned index = 0; index < context->nb_streams; ++index) {
    const int stream = static_cast<int>(index);
    if (stream != picture_index && stream != sound_index) context->streams[index]->discard = AVDISCARD_ALL;
  }

  runtime::PacketPtr packet(runtime::avcodec().av_packet_alloc());
  if (packet == nullptr) return std::nullopt;
  PacketSpan picture_span;
  int status = 0;
  while ((status = runtime::avformat().av_read_frame(context, packet.get())) >= 0) {
    if (packet->stream_index == sound_index) sound_clock.Decode(packet.get());
    if (packet->stream_index == picture_index) {
      picture_span.Add(*packet, context->streams[picture_index]->time_base);
    }
    runtime::avcodec().av_packet_unref(packet.get());
    // The deadline is checked after each packet; running out gives nothing, never the length read
    // so far.
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
  }
  // Only the end of the file ends the reading; a read error leaves the length unknown.
  if (status != AVERROR_EOF) return std::nullopt;
  if (sound) sound_clock.Decode(nullptr);
  // An unwanted stream counts as 0, so the wanted one alone decides.
  return std::max(picture ? picture_span.Length() : 0, sound ? sound_clock.Length() : 0);
}

}  // namespace profiles
