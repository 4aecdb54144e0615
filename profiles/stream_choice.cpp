#include "profiles/stream_choice.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <mutex>
#include <optional>
#include <utility>

#include "runtime/library_loader.h"
#include "runtime/media_owners.h"
#include "runtime/open_error_text.h"
#include "runtime/stream_kind.h"

namespace profiles {
namespace {

// A stream whose packets from its first key frame on have given this many failures and no frame cannot be
// decoded by this library.
constexpr int kFailedPacketsToGiveUp = 8;

// "sound track 2", "video track 1", "cover picture 1": the stream as the user counts it.
struct StreamName {
  int Index = -1;
  std::string Name;
  AVMediaType Kind = AVMEDIA_TYPE_UNKNOWN;
  bool Cover = false;
};

std::vector<StreamName> NamedStreams(const AVFormatContext& context) {
  std::vector<StreamName> named;
  int sound = 0;
  int video = 0;
  int covers = 0;
  for (unsigned index = 0; index < context.nb_streams; ++index) {
    const AVStream& stream = *context.streams[index];
    const AVMediaType kind = stream.codecpar->codec_type;
    StreamName name{static_cast<int>(index), {}, kind, false};
    if (kind == AVMEDIA_TYPE_AUDIO) {
      name.Name = "sound track " + std::to_string(++sound);
    } else if (kind == AVMEDIA_TYPE_VIDEO && runtime::IsAttachedPicture(stream)) {
      name.Name = "cover picture " + std::to_string(++covers);
      name.Cover = true;
    } else if (kind == AVMEDIA_TYPE_VIDEO) {
      name.Name = "video track " + std::to_string(++video);
    } else {
      continue;
    }
    named.push_back(std::move(name));
  }
  return named;
}

// The container's tag of a codec it names but the library does not know ("zzzz"), where it is printable.
std::string TagText(std::uint32_t tag) {
  std::string text;
  for (int shift = 0; shift < 32; shift += 8) {
    const char letter = static_cast<char>((tag >> shift) & 0xFF);
    if (std::isprint(static_cast<unsigned char>(letter)) == 0) return {};
    text += letter;
  }
  return text;
}

// Why the stream's parameters alone make it unreadable; empty when they do not.
std::string ParameterProblem(const AVStream& stream, bool cover) {
  const AVCodecParameters& parameters = *stream.codecpar;
  if (parameters.codec_id == AV_CODEC_ID_NONE) {
    const std::string tag = TagText(parameters.codec_tag);
    return tag.empty() ? "its codec is unknown (the file describes no codec this library reads)"
                       : "its codec '" + tag + "' is unknown to this library";
  }
  const char* codec = runtime::avcodec().avcodec_get_name(parameters.codec_id);
  // A cover is copied as it is: the library need only know what it is, and its size, which the containers
  // that carry covers write (a damaged picture has none, and an MP3's tag cannot hold it).
  if (cover) {
    return parameters.width > 0 && parameters.height > 0
               ? std::string()
               : "its " + std::string(codec) + " picture cannot be read, so no output can carry it";
  }
  if (runtime::avcodec().avcodec_find_decoder(parameters.codec_id) == nullptr)
    return std::string("no decoder for codec '") + codec + "'";
  if (parameters.codec_type == AVMEDIA_TYPE_VIDEO &&
      (parameters.width <= 0 || parameters.height <= 0 || parameters.format < 0)) {
    return "no known picture format or size";
  }
  if (parameters.codec_type == AVMEDIA_TYPE_AUDIO &&
      (parameters.sample_rate <= 0 || parameters.ch_layout.nb_channels <= 0)) {
    return "no known sampling rate or channel count";
  }
  return {};
}

// "32-bit flac", "h264": the codec, with the depth of lossless or PCM sound (a variant of a codec may be one
// this library generation does not read).
std::string WhatIsDecoded(const AVCodecParameters& parameters) {
  const std::string codec = runtime::avcodec().avcodec_get_name(parameters.codec_id);
  if (parameters.codec_type == AVMEDIA_TYPE_AUDIO && parameters.bits_per_raw_sample > 0)
    return std::to_string(parameters.bits_per_raw_sample) + "-bit " + codec;
  return codec;
}

std::string ClaimedLength(const AVStream& stream) {
  if (stream.duration == AV_NOPTS_VALUE || stream.duration <= 0 || stream.time_base.den <= 0) return {};
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s",
                static_cast<double>(stream.duration) * stream.time_base.num / stream.time_base.den);
  return text;
}

// One stream's trial: its decoder, and what its first packets gave. A stream whose parameters already tell
// that it cannot be decoded is only looked at for packets: one without any holds nothing, which is the better
// reason (an empty track has no picture format either).
class StreamTrial {
 public:
  StreamTrial(const AVStream& stream, std::string name, std::string known_problem = {})
      : index_(stream.index),
        name_(std::move(name)),
        known_problem_(std::move(known_problem)),
        what_(WhatIsDecoded(*stream.codecpar)),
        claimed_(ClaimedLength(stream)) {}

  int Index() const { return index_; }
  const std::string& Name() const { return name_; }
  bool Decided() const { return decoded_ || !problem_.empty(); }
  const std::string& Problem() const { return problem_; }
  // The time is up: what is known stands.
  void Stop() {
    if (!Decided()) problem_ = known_problem_;
  }

  void Open(const AVStream& stream) {
    if (!known_problem_.empty()) return;
    const AVCodec* decoder = runtime::avcodec().avcodec_find_decoder(stream.codecpar->codec_id);
    decoder_.reset(runtime::avcodec().avcodec_alloc_context3(decoder));
    frame_.reset(runtime::avutil().av_frame_alloc());
    if (decoder_ == nullptr || frame_ == nullptr ||
        runtime::avcodec().avcodec_parameters_to_context(decoder_.get(), stream.codecpar) < 0) {
      // No memory for a trial is no fault of the stream: it is kept.
      decoded_ = true;
      return;
    }
    decoder_->pkt_timebase = stream.time_base;
    // One thread gives the first frame soonest.
    decoder_->thread_count = 1;
    int opened;
    {
      std::lock_guard lock(runtime::CodecLock());
      opened = runtime::avcodec().avcodec_open2(decoder_.get(), decoder, nullptr);
    }
    if (opened < 0) problem_ = "its decoder does not take it (" + runtime::LibraryErrorText(opened) + ")";
  }

  void Decode(const AVPacket& packet) {
    if (!known_problem_.empty()) {
      problem_ = known_problem_;
      return;
    }
    // Packets before the first key frame cannot give a picture: they prove nothing.
    if (!keyed_ && (packet.flags & AV_PKT_FLAG_KEY) == 0) {
      ++packets_;
      return;
    }
    keyed_ = true;
    ++packets_;
    const int sent = runtime::avcodec().avcodec_send_packet(decoder_.get(), &packet);
    if (sent < 0 && sent != AVERROR(EAGAIN)) Fail(sent);
    Receive();
    if (!decoded_ && failures_ >= kFailedPacketsToGiveUp) GiveUp();
  }

  // The file has ended: what the decoder still holds decides, else the stream holds nothing it can give.
  void Finish() {
    if (Decided()) return;
    if (packets_ == 0) {
      problem_ = std::string(name_.starts_with("sound") ? "it holds no sound" : "it holds no pictures") +
                 (claimed_.empty() ? "" : ", though its header claims " + claimed_);
      return;
    }
    if (!known_problem_.empty()) {
      problem_ = known_problem_;
      return;
    }
    runtime::avcodec().avcodec_send_packet(decoder_.get(), nullptr);
    Receive();
    if (!decoded_) GiveUp();
  }

 private:
  void Receive() {
    int received;
    while ((received = runtime::avcodec().avcodec_receive_frame(decoder_.get(), frame_.get())) >= 0) {
      decoded_ = true;
      runtime::avutil().av_frame_unref(frame_.get());
    }
    if (received != AVERROR(EAGAIN) && received != AVERROR_EOF) Fail(received);
  }
  void Fail(int error) {
    ++failures_;
    last_error_ = error;
  }
  void GiveUp() {
    problem_ = "its first packets cannot be decoded as " + what_ +
               (last_error_ != 0 ? ": " + runtime::LibraryErrorText(last_error_)
                                 : std::string(": they give nothing"));
  }

  int index_;
  std::string name_;
  std::string known_problem_;
  std::string what_;     // "32-bit flac": what the decoder was given
  std::string claimed_;  // the stream's length as its header tells it ("6422.0 s"); empty without one
  runtime::CodecContextPtr decoder_;
  runtime::FramePtr frame_;
  bool keyed_ = false;
  bool decoded_ = false;
  int packets_ = 0;
  int failures_ = 0;
  int last_error_ = 0;
  std::string problem_;
};

}  // namespace

std::vector<engine::TLeftOutStream> FindUnusableStreams(probe::TCustomAVProbe& probe, const std::string& path,
                                                        std::chrono::milliseconds budget) {
  const auto deadline = std::chrono::steady_clock::now() + budget;
  std::vector<engine::TLeftOutStream> left_out;
  const probe::ProbeCloser close_after_reading(probe);
  if (!probe.Open(path)) return left_out;
  AVFormatContext* context = probe.FormatContext();

  std::vector<StreamTrial> trials;
  std::vector<int> trial_of(context->nb_streams, -1);
  for (const StreamName& stream : NamedStreams(*context)) {
    std::string problem = ParameterProblem(*context->streams[stream.Index], stream.Cover);
    if (stream.Cover) {
      if (!problem.empty()) left_out.push_back({stream.Index, stream.Name + " left out: " + problem});
      continue;
    }
    trial_of[static_cast<std::size_t>(stream.Index)] = static_cast<int>(trials.size());
    trials.emplace_back(*context->streams[stream.Index], stream.Name, std::move(problem));
  }
  // Only the streams on trial are read.
  for (unsigned index = 0; index < context->nb_streams; ++index) {
    if (trial_of[index] < 0) context->streams[index]->discard = AVDISCARD_ALL;
  }
  for (StreamTrial& trial : trials)
    trial.Open(*context->streams[trial.Index()]);

  const auto undecided = [&trials] {
    for (const StreamTrial& trial : trials) {
      if (!trial.Decided()) return true;
    }
    return false;
  };
  runtime::PacketPtr packet(runtime::avcodec().av_packet_alloc());
  bool ended = false;
  if (packet != nullptr) {
    while (undecided() && std::chrono::steady_clock::now() < deadline) {
      const int status = runtime::avformat().av_read_frame(context, packet.get());
      if (status < 0) {
        // A read error is no end: the streams not decided yet are kept, and the conversion meets the error.
        ended = status == AVERROR_EOF;
        break;
      }
      const int trial = packet->stream_index >= 0 && packet->stream_index < static_cast<int>(trial_of.size())
                            ? trial_of[static_cast<std::size_t>(packet->stream_index)]
                            : -1;
      if (trial >= 0 && !trials[static_cast<std::size_t>(trial)].Decided())
        trials[static_cast<std::size_t>(trial)].Decode(*packet);
      runtime::avcodec().av_packet_unref(packet.get());
    }
  }
  for (StreamTrial& trial : trials) {
    if (ended) {
      trial.Finish();
    } else {
      trial.Stop();
    }
    if (!trial.Problem().empty())
      left_out.push_back({trial.Index(), trial.Name() + " left out: " + trial.Problem()});
  }
  std::sort(
      left_out.begin(), left_out.end(),
      [](const engine::TLeftOutStream& a, const engine::TLeftOutStream& b) { return a.Index < b.Index; });
  return left_out;
}

}  // namespace profiles
