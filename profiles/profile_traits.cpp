#include "profiles/profile_traits.h"

#include <utility>

namespace profiles {
namespace {

constexpr std::pair<std::string_view, ProfileTraits> kTraits[] = {
    {"AVI - DivX Video (*.avi)", ProfileTraits{"DIVX", false}},
    {"DVD Compatible MPEG-2 Movie (*.mpg)", ProfileTraits{{}, true}},
};

constexpr ProfileTraits kNoTraits{};

}  // namespace

const ProfileTraits& TraitsOf(std::string_view display_name) {
  for (const auto& [name, traits] : kTraits) {
    if (name == display_name) return traits;
  }
  return kNoTraits;
}

}  // namespace profiles
