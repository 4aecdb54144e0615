// What a profile does beyond its parameter lists, as data of the profile: the FourCC its players look for,
// and whether it makes a disc's stream. Looked up by the profile's row text, once, where the job is built.
#pragma once

#include <string_view>

namespace profiles {

struct ProfileTraits {
  // Written as the video stream's FourCC instead of the codec's own ("DIVX" for players that look for a
  // DivX file); empty: the codec's own.
  std::string_view VideoTag;
  // The stream is made for a DVD player: the engine's DVD target, its norm (PAL or NTSC) taken from the
  // frame rate.
  bool DvdTarget = false;
};

// The traits of the profile whose row text is display_name; a row without any gets the empty traits.
const ProfileTraits& TraitsOf(std::string_view display_name);

}  // namespace profiles
