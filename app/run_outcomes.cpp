/*
 * Counts the rows by state: "Done" rows count as done; failed, failed-to-start and stopped rows
 * count as failed; all other rows are not counted. RunOutcomesText turns the two counts into text.
 */
#include "app/run_outcomes.h"

#include "app/file_list_model.h"

namespace app {

RunOutcomes CountRunOutcomes(const FileListModel& files) {
  RunOutcomes outcomes;
  for (int row = 0; row < files.Count(); ++row) {
    switch (files.Row(row).State) {
      case RowState::kDone:
        ++outcomes.Done;
        break;
      case RowState::kFailed:
      case RowState::kFailedToStart:
      case RowState::kStopped:
        ++outcomes.Failed;
        break;
      default:
        break;
    }
  }
  return outcomes;
}

QString RunOutcomesText(const RunOutcomes& outcomes) {
  return QStringLiteral("%1 done, %2 failed").arg(outcomes.Done).arg(outcomes.Failed);
}

}  // namespace app
