// "Remember the list": while on, the file list is written to a file of its own after every change (rows
// added, removed or cleared, a check box, an outcome) and read back at the next start.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <vector>

#include "app/file_list_model.h"
#include "listing/list_file.h"

namespace app {

class RememberedList final : public QObject {
  Q_OBJECT
 public:
  // file: where the list is kept; empty: "list" in the user's state folder, beside the job logs.
  RememberedList(FileListModel& files, QString file);
  RememberedList(const RememberedList&) = delete;
  RememberedList& operator=(const RememberedList&) = delete;

  static QString DefaultFile();
  QString File() const { return file_; }

  // On: the list is written now and after every change. Off: nothing is written and the kept list is
  // forgotten (its file removed).
  void SetOn(bool on);
  bool On() const { return on_; }

  // The kept rows; none when there is no file, and none with a line on stderr when it is damaged or not ours.
  std::vector<listing::SavedRow> Read() const;
  // Writes the list as it stands when it differs from the last one written (progress figures are not kept,
  // so a running conversion writes only when a row ends). A failing write leaves the old file and says why
  // on stderr.
  void Save();

 private:
  std::vector<listing::SavedRow> RowsNow() const;

  FileListModel& files_;
  QString file_;
  bool on_ = false;
  bool written_once_ = false;
  std::vector<listing::SavedRow> last_written_;
  std::vector<QMetaObject::Connection> connections_;
};

}  // namespace app
