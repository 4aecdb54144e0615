/*
 * Keeps a copy of the file list in a file of its own. Turning it on connects the model's insert,
 * remove, reset and data-change signals to Save and writes at once; turning it off disconnects
 * them and deletes the file. Save writes only when the rows differ from the last write.
 */
#include "app/remembered_list.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <string>
#include <utility>

#include "app/job_logs.h"
#include "app/local_names.h"

namespace app {
RememberedList::RememberedList(FileListModel& files, QString file)
    : files_(files), file_(file.isEmpty() ? DefaultFile() : std::move(file)) {}

QString RememberedList::DefaultFile() {
  // The job logs' folder is <state>/tarvello/logs: the list sits beside it.
  return QFileInfo(JobLogs::DefaultFolder()).path() + QStringLiteral("/list");
}

void RememberedList::SetOn(bool on) {
  // Repeated calls change nothing, so the connections are never doubled.
  if (on == on_) return;
  on_ = on;
  if (!on) {
    for (const QMetaObject::Connection& connection : connections_)
      disconnect(connection);
    connections_.clear();
    QFile::remove(file_);
    // After being off, the next turn-on writes even if the rows match the last write.
    written_once_ = false;
    return;
  }
  const auto save = [this] { Save(); };
  connections_ = {
      connect(&files_, &QAbstractItemModel::rowsInserted, this, save),
      connect(&files_, &QAbstractItemModel::rowsRemoved, this, save),
      connect(&files_, &QAbstractItemModel::modelReset, this, save),
      connect(&files_, &QAbstractItemModel::dataChanged, this, save),
  };
  Save();
}

std::vector<listing::SavedRow> RememberedList::Read() const {
  if (!QFileInfo::exists(file_)) return {};
  std::string error;
  std::optional<std::vector<listing::SavedRow>> rows = listing::ReadListFile(ToLocalName(file_), &error);
  // An unreadable file gives no rows and one line on stderr.
  if (!rows) {
    std::fprintf(stderr, "tarvello: the remembered list %s is not used: %s\n", ToLocalName(file_).c_str(),
                 error.c_str());
    return {};
  }
  return std::move(*rows);
}

std::vector<listing::SavedRow> RememberedList::RowsNow() const {
  std::vector<listing::SavedRow> rows;
  rows.reserve(static_cast<std::size_t>(files_.Count()));
  for (int index = 0; index < files_.Count(); ++index) {
    const FileRow& row = files_.Row(index);
    // Only finished rows keep their outcome word and reason; progress changes give the same rows
    // and so do not write.
    const bool outcome = IsOutcome(row.State);
    rows.push_back(listing::SavedRow{ToLocalName(row.Path), row.Checked,
                                     outcome ? OutcomeWord(row.State).toStdString() : std::string(),
                                     outcome ? row.FailureReason.toStdString() : std::string()});
  }
  return rows;
}

void RememberedList::Save() {
  if (!on_) return;
  std::vector<listing::SavedRow> rows = RowsNow();
  if (written_once_ && rows == last_written_) return;
  // The parent folder is created on each write that goes ahead.
  QDir().mkpath(QFileInfo(file_).path());
  std::string error;
  if (!listing::WriteListFile(ToLocalName(file_), rows, &error)) {
    std::fprintf(stderr, "tarvello: the list cannot be remembered: %s\n", error.c_str());
    // last_written_ stays as it was, so the next change tries the write again.
    return;
  }
  last_written_ = std::move(rows);
  written_once_ = true;
}

}  // namespace app
