// Where a first run puts its outputs: the user's videos folder, so that the first "Convert Now" of a new user
// converts instead of asking for a folder.
#pragma once

#include <QString>

namespace app {

// The desktop's videos folder (the XDG user directory "VIDEOS", "~/Videos" where none is set), made when
// missing; the home folder where the user directories point it at the home itself or it cannot be made.
QString UsersVideosFolder();

}  // namespace app
