// Language tags of streams (ISO 639-2, as the containers store them: "eng", "fre", "fra") in words for
// people.
#pragma once

#include <string>

namespace profiles {

// "English" for "eng", "French" for "fre" or "fra", ...; the tag itself for a language without a name here;
// empty for no tag or the "undetermined" tag ("und").
std::string LanguageName(const std::string& tag);

}  // namespace profiles
