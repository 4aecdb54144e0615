// The decoded picture as it is meant to be shown: turned upright by the stream's display matrix and, for
// 8-bit encoders, tone-mapped from HDR, before any output crops, scales or pads it.
#include "engine/ffmpeg_exception.h"
#include "engine/task.h"
#include "runtime/colour_tags.h"
#include "runtime/library_loader.h"
#include "runtime/logger.h"
#include "runtime/text_format.h"

namespace engine {
namespace {

constexpr AVRational kMicroseconds{1, AV_TIME_BASE};

SourcePicture SourcePictureOf(const TInputStreamState& ist, const AVFrame* frame) {
  const AVCodecContext* decoder = ist.Decoder;
  SourcePicture source;
  source.Width = frame != nullptr ? frame->width : decoder->width;
  source.Height = frame != nullptr ? frame->height : decoder->height;
  source.Format = frame != nullptr ? static_cast<AVPixelFormat>(frame->format) : decoder->pix_fmt;
  source.Aspect = frame != nullptr && frame->sample_aspect_ratio.num > 0 ? frame->sample_aspect_ratio
                  : ist.Stream->sample_aspect_ratio.num > 0              ? ist.Stream->sample_aspect_ratio
                                                                         : decoder->sample_aspect_ratio;
  source.Orientation = runtime::OrientationOfStream(*ist.Stream);
  // The stream's tags, where the frame tells nothing of its own; a number the library does not define (a
  // damaged header's) is "unspecified".
  const runtime::ColourTags stream_tags = runtime::ColourTagsOf(*decoder);
  const runtime::ColourTags tags =
      frame != nullptr ? runtime::ColourTagsOf(*frame, stream_tags) : stream_tags;
  source.Primaries = tags.Primaries;
  source.Transfer = tags.Transfer;
  source.Matrix = tags.Matrix;
  source.Range = tags.Range;
  return source;
}

}  // namespace

void TCustomFFmpeg::PlanShownPictureOf(TInputStreamState& ist, AVPixelFormat encoder_format) {
  const SourcePicture source = SourcePictureOf(ist, nullptr);
  ist.Shown = PlanShownPicture(source, encoder_format);
  ist.ShownPlanned = true;
  ist.ShowGraph.reset();
  const std::string stream_name = runtime::TextFormat("Input stream #%d.%d", ist.FileIndex, ist.StreamIndex);
  // Subtitles are drawn into the main input's picture, upright, as the viewer reads them.
  const bool burns = burnt_subtitle_.Wanted() && ist.FileIndex == 0;
  const bool burns_text = burns && !burnt_subtitle_.Picture;
  if (burns && burnt_subtitle_.Picture) {
    LoadBurntPictures(stream_name);
    // Blended into 8-bit planar YUV; anything else is converted to what the outputs take most.
    if (!PictureSubtitleTrack::TakesFormat(ist.Shown.Format)) {
      ist.Shown.Chain += std::string(ist.Shown.Chain.empty() ? "" : ",") + "format=yuv420p";
      ist.Shown.Format = AV_PIX_FMT_YUV420P;
    }
  }
  if (ist.Shown.Chain.empty() && !burns_text) return;
  if (!source.Orientation.IsUpright()) {
    runtime::Log(
        this, runtime::llInfo,
        runtime::TextFormat("%s is shown %s (its display matrix): converted upright as %dx%d",
                            stream_name.c_str(), runtime::OrientationText(source.Orientation).c_str(),
                            ist.Shown.Width, ist.Shown.Height));
  }
  if (ist.Shown.ToneMapped) {
    runtime::Log(this, runtime::llInfo,
                 runtime::TextFormat("%s is %s: tone-mapped (%s) to SDR BT.709 for the 8-bit %s encoder",
                                     stream_name.c_str(),
                                     runtime::DynamicRangeText(runtime::DynamicRangeOf(source.Transfer)),
                                     kToneMapCurve, runtime::avutil().av_get_pix_fmt_name(encoder_format)));
  }
  if (burns_text) {
    runtime::Log(
        this, runtime::llInfo,
        runtime::TextFormat("%s gets subtitle stream #%d.%d drawn into its picture", stream_name.c_str(),
                            burnt_subtitle_.FileIndex, burnt_subtitle_.StreamIndex));
  }
  const VideoFilterSetup setup = ShowSetup(ist, source, ist.Shown.Format);
  ist.ShowGraph = std::make_unique<VideoFilterGraph>();
  if (!ist.ShowGraph->Build(setup)) {
    throw FFmpegException("Error opening filters: " + stream_name +
                          " cannot be shown as meant: " + ist.ShowGraph->ErrorText());
  }
  ist.Shown.Width = ist.ShowGraph->OutputWidth();
  ist.Shown.Height = ist.ShowGraph->OutputHeight();
  ist.Shown.Aspect = ist.ShowGraph->OutputAspect();
  ist.ShownFrame.reset(runtime::avutil().av_frame_alloc());
  if (ist.ShownFrame == nullptr) throw FFmpegException("av_mallocz fail");
}

VideoFilterSetup TCustomFFmpeg::ShowSetup(const TInputStreamState& ist, const SourcePicture& source,
                                          AVPixelFormat output_format) const {
  VideoFilterSetup setup;
  setup.InputWidth = source.Width;
  setup.InputHeight = source.Height;
  setup.InputFormat = source.Format;
  setup.InputTimeBase = ist.Stream->time_base;
  setup.InputAspect = source.Aspect;
  // Neither cropped nor scaled here: the outputs do that to the shown picture.
  setup.OutputWidth = source.Width;
  setup.OutputHeight = source.Height;
  setup.OutputFormat = output_format;
  setup.ScalerFlags = ScalerFlagsOption();
  setup.Chain = ist.Shown.Chain;
  if (burnt_subtitle_.Wanted() && !burnt_subtitle_.Picture && ist.FileIndex == 0) {
    setup.SubtitleFile = input_files_[static_cast<std::size_t>(burnt_subtitle_.FileIndex)].FileName;
    setup.SubtitleStream = burnt_subtitle_.IndexInFile;
  }
  return setup;
}

void TCustomFFmpeg::LoadBurntPictures(const std::string& stream_name) {
  if (run_->BurntPictures != nullptr) return;
  const InputFile& file = input_files_[static_cast<std::size_t>(burnt_subtitle_.FileIndex)];
  auto track = std::make_unique<PictureSubtitleTrack>();
  if (!track->Load(file.FileName, burnt_subtitle_.StreamIndex, file.TsOffset)) {
    throw FFmpegException("Subtitle stream #" + std::to_string(burnt_subtitle_.FileIndex) + "." +
                          std::to_string(burnt_subtitle_.StreamIndex) +
                          " cannot be burnt in: " + track->ErrorText());
  }
  runtime::Log(this, runtime::llInfo,
               runtime::TextFormat("%s gets the %zu pictures of subtitle stream #%d.%d drawn into it",
                                   stream_name.c_str(), track->Count(), burnt_subtitle_.FileIndex,
                                   burnt_subtitle_.StreamIndex));
  run_->BurntPictures = std::move(track);
}

AVFrame* TCustomFFmpeg::DrawBurntPictures(TInputStreamState& ist, AVFrame* frame) {
  if (run_->BurntPictures == nullptr || ist.FileIndex != 0) return frame;
  // The decoder may still hold the picture for reference: drawing goes into a picture of our own.
  if (frame != ist.ShownFrame.get()) {
    if (ist.ShownFrame == nullptr) {
      ist.ShownFrame.reset(runtime::avutil().av_frame_alloc());
      if (ist.ShownFrame == nullptr) throw FFmpegException("av_mallocz fail");
    }
    runtime::avutil().av_frame_unref(ist.ShownFrame.get());
    if (runtime::avutil().av_frame_ref(ist.ShownFrame.get(), frame) < 0)
      throw FFmpegException("av_mallocz fail");
    frame = ist.ShownFrame.get();
  }
  if (!PictureSubtitleTrack::TakesFormat(frame->format)) {
    throw FFmpegException(runtime::TextFormat(
        "Subtitles cannot be drawn into %s pictures",
        runtime::avutil().av_get_pix_fmt_name(static_cast<AVPixelFormat>(frame->format))));
  }
  if (runtime::avutil().av_frame_make_writable(frame) < 0) throw FFmpegException("av_mallocz fail");
  run_->BurntPictures->DrawInto(*frame, ist.Pts);
  return frame;
}

AVFrame* TCustomFFmpeg::ShowAsMeant(TInputStreamState& ist, AVFrame* frame) {
  VideoFilterGraph& graph = *ist.ShowGraph;
  // Text subtitles are rendered at the times of the file they come from; the picture's own time stamp goes
  // back onto what the filters make of it.
  const std::int64_t own_time = frame->pts;
  const bool burns_text = burnt_subtitle_.Wanted() && !burnt_subtitle_.Picture && ist.FileIndex == 0;
  if (burns_text) {
    const InputFile& file = input_files_[static_cast<std::size_t>(burnt_subtitle_.FileIndex)];
    frame->pts =
        runtime::avutil().av_rescale_q(ist.Pts - file.TsOffset, kMicroseconds, ist.Stream->time_base);
  }
  struct RestoreTime {
    AVFrame* frame;
    std::int64_t time;
    ~RestoreTime() { frame->pts = time; }
  } restore_time{frame, own_time};
  if (!graph.Add(frame)) {
    // The decoder changed the picture's size or format: the filters are made again for the new one, and the
    // outputs follow the new shown size as they follow any change of size.
    const SourcePicture source = SourcePictureOf(ist, frame);
    const VideoFilterSetup setup =
        ShowSetup(ist, source,
                  ist.Shown.ToneMapped || run_->BurntPictures != nullptr ? ist.Shown.Format : source.Format);
    if (!graph.Build(setup) || !graph.Add(frame)) {
      throw FFmpegException(
          runtime::TextFormat("Error while filtering: input stream #%d.%d cannot be shown as meant: %s",
                              ist.FileIndex, ist.StreamIndex, graph.ErrorText().c_str()));
    }
  }
  const int fetched = graph.Fetch(ist.ShownFrame.get());
  if (fetched == 1) {
    if (burns_text) ist.ShownFrame->pts = own_time;
    return ist.ShownFrame.get();
  }
  if (fetched == -2) {
    throw FFmpegException(runtime::TextFormat("Error while filtering: input stream #%d.%d: %s", ist.FileIndex,
                                              ist.StreamIndex, graph.ErrorText().c_str()));
  }
  return nullptr;
}

}  // namespace engine
