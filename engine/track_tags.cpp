#include "engine/track_tags.h"

#include <cstring>
#include <string_view>

#include "runtime/library_loader.h"

namespace engine {
namespace {

// The QuickTime header ("mov") stores a language as its index in Apple's table, which spells some
// languages with their bibliographic ISO 639-2 code and others with their terminology code; a code the table
// lacks is dropped. Each pair: the spelling the table lacks, the one it has (found by writing both).
constexpr std::pair<std::string_view, std::string_view> kQuickTimeSpelling[] = {
    {"fre", "fra"}, {"cze", "ces"}, {"rum", "ron"}, {"slo", "slk"}, {"sqi", "alb"},
    {"hye", "arm"}, {"eus", "baq"}, {"mya", "bur"}, {"zho", "chi"}, {"nld", "dut"},
    {"kat", "geo"}, {"deu", "ger"}, {"ell", "gre"}, {"isl", "ice"}, {"mkd", "mac"},
    {"msa", "may"}, {"fas", "per"}, {"bod", "tib"}, {"cym", "wel"}};

const char* LanguageFor(const AVOutputFormat& format, const char* language) {
  if (std::strcmp(format.name, "mov") != 0) return language;
  for (const auto& [lacking, kept] : kQuickTimeSpelling) {
    if (lacking == language) return kept.data();
  }
  return language;
}

// The QuickTime family's muxers (they take "movflags") keep no track title of their own in this library
// generation: the name of a track's handler is the name its readers show.
bool KeepsTitleAsHandlerName(const AVOutputFormat& format) {
  if (format.priv_class == nullptr) return false;
  const AVClass* muxer_class = format.priv_class;
  return runtime::avutil().av_opt_find(&muxer_class, "movflags", nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ) !=
         nullptr;
}

// Ogg keeps its tags in each stream's comment header, which readers take for the whole file's: a track's
// title there ("English", "Commentary") would stand for the title of the piece.
bool TrackTagsAreTheFiles(const AVOutputFormat& format) {
  for (const char* ogg : {"ogg", "oga", "ogv", "opus", "spx"}) {
    if (std::strcmp(format.name, ogg) == 0) return true;
  }
  return false;
}

const char* TagOf(const AVDictionary* tags, const char* key) {
  const AVDictionaryEntry* entry = runtime::avutil().av_dict_get(tags, key, nullptr, 0);
  return entry != nullptr ? entry->value : nullptr;
}

void AddIfMissing(AVDictionary** to, const char* key, const char* value) {
  if (value == nullptr || TagOf(*to, key) != nullptr) return;
  runtime::avutil().av_dict_set(to, key, value, 0);
}

}  // namespace

void CarryTrackTags(const AVOutputFormat& format, const AVDictionary* from, AVDictionary** to) {
  if (const char* language = TagOf(from, "language"))
    AddIfMissing(to, "language", LanguageFor(format, language));
  if (!TrackTagsAreTheFiles(format)) AddIfMissing(to, "title", TagOf(from, "title"));
  if (KeepsTitleAsHandlerName(format)) AddIfMissing(to, "handler_name", TagOf(*to, "title"));
}

}  // namespace engine
