// tarvello-convert --probe FILE...: what each file holds, as the media probe reads it: a line with the
// container, the length and the picture size the file list shows, then the lines of the file list's tooltip
// (the container, its tags, every stream, the chapters).
#pragma once

#include <string>
#include <vector>

namespace cli {

// Exit status: 0 when every file was read, 1 when one could not be (its reason on stderr).
int RunProbeMode(const std::vector<std::string>& files);

}  // namespace cli
