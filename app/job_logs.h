// One log file per conversion: everything one engine's task and the libraries working for it say while the
// job runs, kept in the user's state folder ($XDG_STATE_HOME/tarvello/logs, else
// ~/.local/state/tarvello/logs), the newest 50. Each engine that converts at the same time as others has logs
// of its own.
#pragma once

#include <QString>
#include <cstdio>
#include <memory>
#include <mutex>

namespace engine {
class TCustomVidrel;
}

namespace app {

class JobLogs {
 public:
  static constexpr int kKeptLogs = 50;

  // Takes the engine's task logs from now on; folder empty: the user's state folder. The engine may outlive
  // the logs or go first.
  explicit JobLogs(engine::TCustomVidrel& engine, QString folder = {});
  ~JobLogs();
  JobLogs(const JobLogs&) = delete;
  JobLogs& operator=(const JobLogs&) = delete;

  static QString DefaultFolder();
  const QString& Folder() const { return folder_; }

  // Starts the log of a job converting source into output; the engine's lines go there from now on.
  // Returns the file's path, or "" when it cannot be written (the job still runs).
  QString StartJob(const QString& source, const QString& output);
  // Adds a closing line and stops writing into the job's file.
  void FinishJob(const QString& outcome);

 private:
  // The job's open file, shared with the engine's handler, which writes from any of the task's threads.
  struct OpenFile {
    void Write(const char* line);

    std::mutex Mutex;  // guards File
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> File{nullptr, &std::fclose};
  };

  void RemoveOldLogs() const;

  QString folder_;
  const std::shared_ptr<OpenFile> open_ = std::make_shared<OpenFile>();
};

}  // namespace app
