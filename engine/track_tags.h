// The tags an output track takes from the input track it is made from: its language, spelled as the
// container can store it, and its title, where the container keeps a track's name.
#pragma once

#include "runtime/library_entries.h"

namespace engine {

// Adds the language and title of `from` to `to` where `to` has none of its own.
void CarryTrackTags(const AVOutputFormat& format, const AVDictionary* from, AVDictionary** to);

}  // namespace engine
