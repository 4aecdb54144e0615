/*
 * Turns a stream's language tag into a language name for people: the tag is lowercased and looked
 * up in a fixed table that holds the three-letter forms and the two-letter forms, several tags
 * sharing one name.
 */
#include "profiles/language_names.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace profiles {
namespace {

// The views point at string literals in the constexpr table, so each row lives as long as the
// program.
struct Language {
  std::string_view Tag;
  std::string_view Name;
};

// Both the bibliographic and the terminology forms where they differ ("fre" and "fra"), and the two-letter
// forms some files carry.
constexpr Language kLanguages[] = {
    {"ara", "Arabic"},     {"ar", "Arabic"},     {"chi", "Chinese"},   {"zho", "Chinese"},
    {"zh", "Chinese"},     {"cze", "Czech"},     {"ces", "Czech"},     {"cs", "Czech"},
    {"dan", "Danish"},     {"da", "Danish"},     {"dut", "Dutch"},     {"nld", "Dutch"},
    {"nl", "Dutch"},       {"eng", "English"},   {"en", "English"},    {"fin", "Finnish"},
    {"fi", "Finnish"},     {"fre", "French"},    {"fra", "French"},    {"fr", "French"},
    {"ger", "German"},     {"deu", "German"},    {"de", "German"},     {"gre", "Greek"},
    {"ell", "Greek"},      {"el", "Greek"},      {"heb", "Hebrew"},    {"he", "Hebrew"},
    {"hin", "Hindi"},      {"hi", "Hindi"},      {"hun", "Hungarian"}, {"hu", "Hungarian"},
    {"ita", "Italian"},    {"it", "Italian"},    {"jpn", "Japanese"},  {"ja", "Japanese"},
    {"kor", "Korean"},     {"ko", "Korean"},     {"nor", "Norwegian"}, {"nob", "Norwegian"},
    {"no", "Norwegian"},   {"pol", "Polish"},    {"pl", "Polish"},     {"por", "Portuguese"},
    {"pt", "Portuguese"},  {"rum", "Romanian"},  {"ron", "Romanian"},  {"ro", "Romanian"},
    {"rus", "Russian"},    {"ru", "Russian"},    {"spa", "Spanish"},   {"es", "Spanish"},
    {"swe", "Swedish"},    {"sv", "Swedish"},    {"tha", "Thai"},      {"th", "Thai"},
    {"tur", "Turkish"},    {"tr", "Turkish"},    {"ukr", "Ukrainian"}, {"uk", "Ukrainian"},
    {"vie", "Vietnamese"}, {"vi", "Vietnamese"},
};

}  // namespace

std::string LanguageName(const std::string& tag) {
  // Lowercasing a copy makes the lookup ignore case: "ENG" and "Eng" both find "English".
  std::string lower = tag;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Tested after lowercasing, so "UND" also gives the empty name.
  if (lower.empty() || lower == "und") return {};
  // A linear scan of the table; the first row whose tag matches gives the name.
  for (const Language& language : kLanguages) {
    if (language.Tag == lower) return std::string(language.Name);
  }
  // An unknown tag comes back as the caller wrote it, case kept: "XYZ" stays "XYZ", not "xyz".
  return tag;
}

}  // namespace profiles
