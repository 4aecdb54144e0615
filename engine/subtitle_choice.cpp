/*
 * Decides how an output carries each subtitle stream of its inputs, and which one stream is drawn
 * into the picture. ChooseSubtitleWay copies a codec the container definitely takes, converts a
 * decodable text stream to the container's text encoder, and otherwise leaves the stream out with
 * a reason. ChooseAutomaticSubtitles applies it to every input subtitle stream that is not
 * discarded, is mapped and is not burnt in. It reads burnt_subtitle_, so ChooseBurntSubtitle must
 * run first or the burnt stream would also be carried as a track.
 */
#include "engine/subtitle_choice.h"

#include "engine/task.h"
#include "runtime/library_loader.h"
#include "runtime/logger.h"
#include "runtime/text_format.h"

namespace engine {
namespace {

// Gives 0 when the library has no descriptor for the id, so an unknown codec counts as neither
// text nor picture.
int PropertiesOf(AVCodecID id) {
  const AVCodecDescriptor* descriptor = runtime::avcodec().avcodec_descriptor_get(id);
  return descriptor != nullptr ? descriptor->props : 0;
}

bool IsTextSubtitle(AVCodecID id) {
  return (PropertiesOf(id) & AV_CODEC_PROP_TEXT_SUB) != 0;
}

// 1: the container takes the codec, 0: it does not, negative: it lists no codecs, so nobody can tell.
int Answer(const AVOutputFormat& format, AVCodecID id) {
  return runtime::avformat().avformat_query_codec(&format, id, FF_COMPLIANCE_NORMAL);
}

// Only a definite yes counts.
bool Takes(const AVOutputFormat& format, AVCodecID id) {
  return Answer(format, id) == 1;
}

// The text subtitle encoder of the container: the one its format names, else the first the library has
// whose codec the container takes.
const AVCodec* ContainerTextEncoder(const AVOutputFormat& format) {
  // The format's default subtitle codec is used only when it is text; a picture default could not
  // hold converted text.
  if (IsTextSubtitle(format.subtitle_codec)) {
    if (const AVCodec* named = runtime::avcodec().avcodec_find_encoder(format.subtitle_codec)) return named;
  }
  // Walks every registered codec in the library's order, starting from a null position; the first
  // text encoder the container definitely takes wins.
  void* position = nullptr;
  while (const AVCodec* codec = runtime::avcodec().av_codec_iterate(&position)) {
    if (codec->type == AVMEDIA_TYPE_SUBTITLE && runtime::avcodec().av_codec_is_encoder(codec) != 0 &&
        IsTextSubtitle(codec->id) && Takes(format, codec->id)) {
      return codec;
    }
  }
  return nullptr;
}

}  // namespace

SubtitleChoice ChooseSubtitleWay(const AVOutputFormat& format, AVCodecID source) {
  SubtitleChoice choice;
  const char* codec_name = runtime::avcodec().avcodec_get_name(source);
  // Copying needs a definite yes, so a container that lists no codecs never gets a copy here.
  if (source != AV_CODEC_ID_NONE && Takes(format, source)) {
    choice.Way = SubtitleWay::kCopy;
    return choice;
  }
  // Picture codecs and codecs without a descriptor both end here, with the reason telling apart a
  // container that lists no codecs from one that refuses this codec.
  if (!IsTextSubtitle(source)) {
    // Picture subtitles are carried only as they are; drawing them again in another picture codec is left
    // to an explicit "scodec".
    const char* carry = Answer(format, source) < 0 ? "does not say it carries" : "does not carry";
    choice.Reason = runtime::TextFormat("the %s format %s %s subtitles", format.name, carry, codec_name);
    if ((PropertiesOf(source) & AV_CODEC_PROP_BITMAP_SUB) != 0) {
      choice.Reason += ", and picture subtitles are not converted";
    }
    return choice;
  }
  // Conversion decodes the source before encoding it, so a text codec with no decoder is left out.
  if (runtime::avcodec().avcodec_find_decoder(source) == nullptr) {
    choice.Reason = runtime::TextFormat("no decoder reads %s subtitles", codec_name);
    return choice;
  }
  choice.Encoder = ContainerTextEncoder(format);
  if (choice.Encoder == nullptr) {
    choice.Reason = runtime::TextFormat("the %s format carries no text subtitles", format.name);
    return choice;
  }
  // Reason stays empty for kCopy and kConvert; only kLeftOut carries one.
  choice.Way = SubtitleWay::kConvert;
  return choice;
}

bool TCustomFFmpeg::ChooseBurntSubtitle(int number) {
  // Cleared first, so a zero request or a failure leaves no earlier choice behind.
  burnt_subtitle_ = BurntSubtitle{};
  if (number <= 0) return true;
  int counted = 0;
  // Counts subtitle streams across all inputs from 1, while in_file counts only the current
  // file's, from 0. Example: with two in file 0 and one in file 1, number 3 gives FileIndex 1 and
  // IndexInFile 0.
  for (std::size_t file = 0; file < input_files_.size(); ++file) {
    const AVFormatContext* input = input_files_[file].Format.get();
    int in_file = 0;
    for (unsigned index = 0; index < input->nb_streams; ++index) {
      const AVCodecParameters& parameters = *input->streams[index]->codecpar;
      if (parameters.codec_type != AVMEDIA_TYPE_SUBTITLE) continue;
      if (++counted == number) {
        const AVCodecDescriptor* descriptor = runtime::avcodec().avcodec_descriptor_get(parameters.codec_id);
        burnt_subtitle_.FileIndex = static_cast<int>(file);
        burnt_subtitle_.StreamIndex = static_cast<int>(index);
        burnt_subtitle_.IndexInFile = in_file;
        burnt_subtitle_.Picture =
            descriptor != nullptr && (descriptor->props & AV_CODEC_PROP_BITMAP_SUB) != 0;
        // A codec that is neither picture nor text cannot be blended or rendered, so the choice is
        // cleared again.
        if (descriptor == nullptr ||
            (descriptor->props & (AV_CODEC_PROP_BITMAP_SUB | AV_CODEC_PROP_TEXT_SUB)) == 0) {
          task_error_text_ =
              runtime::TextFormat("Subtitle track %d (%s) cannot be burnt in: its kind is unknown", number,
                                  runtime::avcodec().avcodec_get_name(parameters.codec_id));
          burnt_subtitle_ = BurntSubtitle{};
          return false;
        }
        return true;
      }
      ++in_file;
    }
  }
  // The message names the first input's file, while counted is the total over all inputs.
  const std::string name = input_files_.empty() ? std::string() : input_files_.front().FileName;
  task_error_text_ =
      counted == 0
          ? runtime::TextFormat("Subtitle track %d was asked to be burnt in, but '%s' has no subtitle track",
                                number, name.c_str())
          : runtime::TextFormat(
                "Subtitle track %d was asked to be burnt in, but '%s' has only %d subtitle track%s", number,
                name.c_str(), counted, counted == 1 ? "" : "s");
  return false;
}

std::vector<AutomaticSubtitle> TCustomFFmpeg::ChooseAutomaticSubtitles(const AVOutputFormat& format,
                                                                       std::size_t examined_files,
                                                                       const std::string& output_name) {
  std::vector<AutomaticSubtitle> taken;
  const std::vector<TStreamMap>& maps = pending_.StreamMaps;
  // examined_files must not exceed the number of open inputs; only that many leading inputs are
  // walked.
  for (std::size_t file = 0; file < examined_files; ++file) {
    const AVFormatContext* input = input_files_[file].Format.get();
    for (unsigned index = 0; index < input->nb_streams; ++index) {
      const AVStream* stream = input->streams[index];
      if (stream->codecpar->codec_type != AVMEDIA_TYPE_SUBTITLE || stream->discard == AVDISCARD_ALL) continue;
      // With stream maps the output is fed from the mapped streams only.
      if (!maps.empty() && !MapsInputStream(maps, static_cast<int>(file), static_cast<int>(index))) continue;
      // Drawn into the picture, it is no track of its own.
      if (burnt_subtitle_.Is(static_cast<int>(file), static_cast<int>(index))) continue;
      AutomaticSubtitle found{static_cast<int>(file), static_cast<int>(index),
                              ChooseSubtitleWay(format, stream->codecpar->codec_id)};
      // Left-out streams are logged as warnings and not returned, so the result holds only copied
      // and converted streams, in input order.
      if (found.Choice.Way != SubtitleWay::kLeftOut) {
        taken.push_back(std::move(found));
        continue;
      }
      runtime::Log(this, runtime::llWarning,
                   runtime::TextFormat("Subtitle stream #%d.%d (%s) is left out of '%s': %s", found.FileIndex,
                                       found.StreamIndex,
                                       runtime::avcodec().avcodec_get_name(stream->codecpar->codec_id),
                                       output_name.c_str(), found.Choice.Reason.c_str()));
    }
  }
  return taken;
}

}  // namespace engine
