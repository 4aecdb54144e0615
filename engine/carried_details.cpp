// What an output carries over from its input besides the streams, when the task asks: the container's tags
// and the chapters. The muxer writes what its container can hold of them and leaves the rest.
#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

#include "engine/ffmpeg_exception.h"
#include "engine/task.h"
#include "runtime/library_loader.h"

namespace engine {
namespace {

constexpr AVRational kMicroseconds{1, AV_TIME_BASE};

// Tags that tell how and when the input file was made, or how long it lasts, not what it holds: the output is
// another file, made by another muxer ("creation_time" comes from the task's own time stamp when asked).
bool TellsHowTheFileWasMade(const char* key) {
  static constexpr const char* kKeys[] = {"encoder",           "major_brand",   "minor_version",
                                          "compatible_brands", "creation_time", "duration",
                                          "company_name",      "product_name",  "product_version"};
  return std::any_of(std::begin(kKeys), std::end(kKeys),
                     [key](const char* made) { return ::strcasecmp(key, made) == 0; });
}

// The tags of `from` that `to` has no value for yet: a value given for the output ("metadata", the record's
// stream info) wins over the input's.
void AddMissingTags(const AVDictionary* from, AVDictionary** to) {
  const AVDictionaryEntry* entry = nullptr;
  while ((entry = runtime::avutil().av_dict_get(from, "", entry, AV_DICT_IGNORE_SUFFIX)) != nullptr) {
    if (TellsHowTheFileWasMade(entry->key)) continue;
    runtime::avutil().av_dict_set(to, entry->key, entry->value, AV_DICT_DONT_OVERWRITE);
  }
}

// A chapter made for an output, owned until the output's context takes it (which frees it with its tags).
struct ChapterDeleter {
  void operator()(AVChapter* chapter) const {
    runtime::avutil().av_dict_free(&chapter->metadata);
    runtime::avutil().av_free(chapter);
  }
};
using ChapterPtr = std::unique_ptr<AVChapter, ChapterDeleter>;

// The chapters of `input` on the output's time line: moved by the input's offset and the output's start,
// cut to the recording time; a chapter wholly outside the output is left out.
void CopyChapters(const InputFile& input, std::int64_t output_start, std::int64_t recording_time,
                  AVFormatContext& output) {
  const AVFormatContext& source = *input.Format;
  std::vector<ChapterPtr> kept;
  for (unsigned index = 0; index < source.nb_chapters; ++index) {
    const AVChapter& chapter = *source.chapters[index];
    const AVRational base = chapter.time_base;
    if (base.num <= 0 || base.den <= 0) continue;
    const std::int64_t shift =
        runtime::avutil().av_rescale_q(input.TsOffset - output_start, kMicroseconds, base);
    const std::int64_t limit = recording_time == INT64_MAX
                                   ? INT64_MAX
                                   : runtime::avutil().av_rescale_q(recording_time, kMicroseconds, base);
    std::int64_t start = 0;
    std::int64_t end = 0;
    if (__builtin_add_overflow(chapter.start, shift, &start) ||
        __builtin_add_overflow(chapter.end, shift, &end)) {
      continue;
    }
    start = std::max<std::int64_t>(start, 0);
    end = std::min(end, limit);
    if (end <= start) continue;
    ChapterPtr copy(static_cast<AVChapter*>(runtime::avutil().av_mallocz(sizeof(AVChapter))));
    if (copy == nullptr) throw FFmpegException("av_mallocz fail");
    copy->id = chapter.id;
    copy->time_base = base;
    copy->start = start;
    copy->end = end;
    if (runtime::avutil().av_dict_copy(&copy->metadata, chapter.metadata, 0) < 0)
      throw FFmpegException("av_mallocz fail");
    kept.push_back(std::move(copy));
  }
  if (kept.empty()) return;
  // The context frees its chapter table with the library's allocator.
  const std::size_t count = output.nb_chapters + kept.size();
  auto* table = static_cast<AVChapter**>(runtime::avutil().av_mallocz(count * sizeof(AVChapter*)));
  if (table == nullptr) throw FFmpegException("av_mallocz fail");
  std::copy(output.chapters, output.chapters + output.nb_chapters, table);
  for (std::size_t at = 0; at < kept.size(); ++at)
    table[output.nb_chapters + at] = kept[at].release();
  runtime::avutil().av_free(output.chapters);
  output.chapters = table;
  output.nb_chapters = static_cast<unsigned>(count);
}

}  // namespace

void TCustomFFmpeg::CarryInputDetails() {
  const TPendingValues& p = pending_;
  if (input_files_.empty()) return;
  // "map_meta_data" says itself which input's tags go where.
  if (p.CopyTags && p.MetaDataMaps.empty()) {
    for (OutputFile& output : output_files_)
      AddMissingTags(input_files_.front().Format->metadata, &output.Format->metadata);
  }
  if (p.CopyChapters) {
    const auto with_chapters =
        std::find_if(input_files_.begin(), input_files_.end(),
                     [](const InputFile& input) { return input.Format->nb_chapters > 0; });
    if (with_chapters == input_files_.end()) return;
    for (OutputFile& output : output_files_)
      CopyChapters(*with_chapters, p.StartTime, p.RecordingTime, *output.Format);
  }
}

}  // namespace engine
