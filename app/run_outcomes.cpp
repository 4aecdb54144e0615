#include "app/run_outcomes.h"

#include "app/file_list_model.h"

namespace app {

RunOutcomes CountRunOutcomes(const FileListModel& files) {
  RunOutcomes outcomes;
  for (int row = 0; row < files.Count(); ++row) {
    const QString word = files.Text(row, kColumnProgress);
    if (word == QLatin1String("Done")) {
      ++outcomes.Done;
    } else if (word == QLatin1String("Fail") || word == QLatin1String("Failed") ||
               word == QLatin1String("Abort")) {
      ++outcomes.Failed;
    }
  }
  return outcomes;
}

QString RunOutcomesText(const RunOutcomes& outcomes) {
  return QStringLiteral("%1 done, %2 failed").arg(outcomes.Done).arg(outcomes.Failed);
}

}  // namespace app
