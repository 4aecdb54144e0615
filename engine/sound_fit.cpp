// The sound an encoder is given: the rate and channels of the stream that feeds it where the output asked
// for none (a lossless copy keeps every channel of the track it takes, whatever the other tracks hold), then
// a rate and a layout the encoder takes. An E-AC-3 "5.1(side)" track into Opus is arranged as Opus's 5.1
// and a 192 kHz WAV into AAC becomes 96 kHz, each with a line in the log, instead of the encoder refusing
// to open.
#include <string>

#include "engine/encoder_limits.h"
#include "engine/task.h"
#include "runtime/library_loader.h"
#include "runtime/logger.h"
#include "runtime/text_format.h"

namespace engine {
namespace {

std::string LayoutName(const AVChannelLayout& layout) {
  char name[128] = {};
  if (runtime::avutil().av_channel_layout_describe(&layout, name, sizeof name) < 0) {
    return std::to_string(layout.nb_channels) + " channels";
  }
  return name;
}

}  // namespace

void TCustomFFmpeg::FitSoundToEncoder(TOutputStreamState& ost, const TInputStreamState& ist) {
  AVCodecContext* codec = ost.Encoder;
  const AVCodecContext* source = ist.Decoder;
  const OutputStreamSetup& setup = output_files_[static_cast<std::size_t>(ost.FileIndex)]
                                       .Streams[static_cast<std::size_t>(ost.StreamIndex)];
  const AVCodec* encoder = ost.ForcedEncoder != nullptr
                               ? ost.ForcedEncoder
                               : runtime::avcodec().avcodec_find_encoder(codec->codec_id);
  const std::string stream_name = runtime::TextFormat("Output stream #%d.%d", ost.FileIndex, ost.StreamIndex);
  const char* encoder_name = encoder != nullptr ? encoder->name : "sound";

  if (setup.ChannelsOfSource && source->ch_layout.nb_channels > 0) {
    runtime::avutil().av_channel_layout_uninit(&codec->ch_layout);
    runtime::avutil().av_channel_layout_copy(&codec->ch_layout, &source->ch_layout);
  }
  AVChannelLayout chosen{};
  const LayoutFit fit = AcceptedChannelLayout(encoder, codec->ch_layout, &chosen);
  if (fit != LayoutFit::kTaken) {
    const std::string wanted = LayoutName(codec->ch_layout);
    const std::string taken = LayoutName(chosen);
    runtime::Log(this, fit == LayoutFit::kArranged ? runtime::llInfo : runtime::llWarning,
                 runtime::TextFormat(fit == LayoutFit::kArranged
                                         ? "%s: the %s encoder does not take the channel layout %s; its "
                                           "channels are arranged as %s"
                                         : "%s: the %s encoder does not take the channel layout %s; it is "
                                           "mixed to %s, the nearest it takes",
                                     stream_name.c_str(), encoder_name, wanted.c_str(), taken.c_str()));
  }
  runtime::avutil().av_channel_layout_uninit(&codec->ch_layout);
  codec->ch_layout = chosen;

  if (setup.RateOfSource && source->sample_rate > 0) codec->sample_rate = source->sample_rate;
  if (setup.RateCeiling > 0 && codec->sample_rate > setup.RateCeiling) {
    runtime::Log(this, runtime::llInfo,
                 runtime::TextFormat("%s: %d Hz is more than the players of this output take; it becomes "
                                     "%d Hz",
                                     stream_name.c_str(), codec->sample_rate, setup.RateCeiling));
    codec->sample_rate = setup.RateCeiling;
  }
  const int rate = AcceptedSampleRate(encoder, codec->sample_rate);
  if (rate != codec->sample_rate) {
    runtime::Log(this, runtime::llInfo,
                 runtime::TextFormat("%s: the %s encoder does not take %d Hz; it gets the nearest rate it "
                                     "takes, %d Hz",
                                     stream_name.c_str(), encoder_name, codec->sample_rate, rate));
    codec->sample_rate = rate;
  }
  if (codec->sample_rate > 0) codec->time_base = AVRational{1, codec->sample_rate};
}

}  // namespace engine
