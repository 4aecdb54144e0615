#include "app/videos_folder.h"

#include <QDir>
#include <QStandardPaths>

namespace app {

QString UsersVideosFolder() {
  const QString home = QDir::homePath();
  const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
  // A user directory set to the home folder itself is how xdg-user-dirs says "none".
  if (videos.isEmpty() || QDir(videos) == QDir(home)) return QDir::toNativeSeparators(home);
  if (!QDir().mkpath(videos)) return QDir::toNativeSeparators(home);
  return QDir::toNativeSeparators(videos);
}

}  // namespace app
