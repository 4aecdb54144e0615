/*
 * Sends one engine's task log lines into a file per conversion job. The constructor gives the
 * engine a handler that holds its own copy of the shared OpenFile, so the handler can still run
 * after JobLogs is gone; once the file is closed it simply finds no file. StartJob closes any
 * earlier file, opens a new one named after the time and the source, writes a header and then
 * trims the folder to the newest logs. FinishJob adds the outcome and closes the file. Every
 * access to the file, from the handler or the main thread, goes through OpenFile::Mutex.
 */
#include "app/job_logs.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <cstring>

#include "app/local_names.h"
#include "engine/vidrel.h"
#include "runtime/logger.h"

namespace app {
namespace {

const char* LevelName(runtime::TLogLevel level) {
  // Indexed by the level's value, so the order must follow runtime::TLogLevel up to llDebug; any
  // level past llDebug prints as "?".
  static constexpr const char* kNames[] = {"quiet",   "panic", "fatal",   "error",
                                           "warning", "info",  "verbose", "debug"};
  return level <= runtime::llDebug ? kNames[level] : "?";
}

}  // namespace

JobLogs::JobLogs(engine::TCustomVidrel& engine, QString folder)
    : folder_(folder.isEmpty() ? DefaultFolder() : std::move(folder)) {
  // Written on the thread that logs: the main thread may be waiting for that very thread.
  engine.SetOnTaskLog([open = open_](engine::TCustomVidrel&, const engine::TTaskLogLine& line) {
    // Each line reads "[level] source: text"; the "source: " part appears only when the line names
    // a source object.
    const std::string text = std::string("[") + LevelName(line.Level) + "] " +
                             (line.Source != nullptr ? line.Source->LogSourceName() + ": " : std::string()) +
                             line.Text;
    // Dropped when no job file is open, for example between FinishJob and the next StartJob.
    open->Write(text.c_str());
  });
}

JobLogs::~JobLogs() {
  // Closing under the lock lets a handler that is writing on another thread finish first; lines
  // after this find no file.
  std::lock_guard lock(open_->Mutex);
  open_->File.reset();
}

QString JobLogs::DefaultFolder() {
  // XDG_STATE_HOME counts only when it is set and absolute; a relative value falls back to
  // ~/.local/state just as an unset one does.
  QString state = QProcessEnvironment::systemEnvironment().value(QStringLiteral("XDG_STATE_HOME"));
  if (state.isEmpty() || !QDir::isAbsolutePath(state))
    state = QDir::homePath() + QStringLiteral("/.local/state");
  return state + QStringLiteral("/tarvello/logs");
}

QString JobLogs::StartJob(const QString& source, const QString& output) {
  // An earlier job left open is closed with no outcome line, because an empty outcome writes
  // nothing.
  FinishJob({});
  // On failure no file is open, so the engine's lines are dropped until the next StartJob.
  if (!QDir().mkpath(folder_)) return {};
  const QDateTime now = QDateTime::currentDateTime();
  // The name starts with the time down to milliseconds, so name order is time order, which
  // RemoveOldLogs relies on. "clip.part.mkv" contributes "clip.part", cut to 60 characters.
  QString base = now.toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")) + QLatin1Char('-') +
                 QFileInfo(source).completeBaseName().left(60);
  base.replace(QLatin1Char('/'), QLatin1Char('_'));
  const QString path = folder_ + QLatin1Char('/') + base + QStringLiteral(".log");
  {
    std::lock_guard lock(open_->Mutex);
    // encodeName gives the path in the file system's local encoding.
    open_->File.reset(std::fopen(QFile::encodeName(path).constData(), "w"));
    if (open_->File == nullptr) return {};
    std::fprintf(open_->File.get(), "%s\nsource: %s\noutput: %s\n",
                 now.toString(Qt::ISODateWithMs).toUtf8().constData(), ToLocalName(source).c_str(),
                 ToLocalName(output).c_str());
    // Flushed so the header is on disk before the first engine line.
    std::fflush(open_->File.get());
  }
  // Runs outside the lock; the new file is the newest, so it is kept.
  RemoveOldLogs();
  return path;
}

void JobLogs::FinishJob(const QString& outcome) {
  std::lock_guard lock(open_->Mutex);
  if (open_->File == nullptr) return;
  if (!outcome.isEmpty()) std::fprintf(open_->File.get(), "outcome: %s\n", outcome.toUtf8().constData());
  open_->File.reset();
}

void JobLogs::OpenFile::Write(const char* line) {
  std::lock_guard lock(Mutex);
  if (File == nullptr) return;
  std::fputs(line, File.get());
  // The empty check comes first, so strlen(line) - 1 is never taken on an empty line; a missing
  // newline is added.
  if (line[0] == '\0' || line[std::strlen(line) - 1] != '\n') std::fputc('\n', File.get());
  std::fflush(File.get());
}

void JobLogs::RemoveOldLogs() const {
  QDir folder(folder_);
  const QFileInfoList logs =
      folder.entryInfoList({QStringLiteral("*.log")}, QDir::Files, QDir::Name | QDir::Reversed);
  // Newest first, so with 53 logs the entries at positions 50, 51 and 52 (the three oldest) are
  // deleted. Any *.log in the folder counts toward the 50.
  for (qsizetype at = kKeptLogs; at < logs.size(); ++at)
    QFile::remove(logs[at].absoluteFilePath());
}

}  // namespace app
