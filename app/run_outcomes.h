// How a run of the queue went, read from the rows' "Progress" words when it ends.
#pragma once

#include <QString>

namespace app {

class FileListModel;

struct RunOutcomes {
  int Done = 0;
  // Every row the run finished without "Done": "Fail" (the job or its output check failed), "Failed" (it
  // could not start), "Abort" (stopped).
  int Failed = 0;
};

RunOutcomes CountRunOutcomes(const FileListModel& files);

// "3 done, 1 failed".
QString RunOutcomesText(const RunOutcomes& outcomes);

}  // namespace app
