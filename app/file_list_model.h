// The file list: one row per input file with its check box and seven columns. Each row holds what the probe
// read of its file and where its job stands; the cells' texts are made from them here and nowhere else. The
// window's list view, the intake, the queue and the tests all read and change the rows through this model.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "profiles/source_facts.h"
#include "profiles/window_choices.h"

namespace app {

enum FileColumn {
  kColumnVideoFiles,
  kColumnSize,
  kColumnDuration,
  kColumnOutput,
  kColumnTimeRemaining,
  kColumnProgress,
  kColumnFrames,
  kFileColumnCount
};

// The caption and width each column has in the list.
struct FileColumnLook {
  const char* Caption;
  int Width;
  Qt::Alignment Alignment;
};
const FileColumnLook& LookOf(FileColumn column);

enum FileListRole {
  // The typed value behind a cell: the path (QString), the picture size (QSize, invalid without video), the
  // length in seconds (qint64, none when unknown), the output code (QString), the seconds remaining (qint64,
  // none before an estimate), the percentage (int: kNoProgress, kBusyProgress) and the frame (qint64, none).
  kRawValueRole = Qt::UserRole,
  kProgressRole,  // the percentage behind the "Progress" text
  kRowStateRole,  // the row's RowState, as an int
};
constexpr int kNoProgress = -1;    // no bar behind the "Progress" text
constexpr int kBusyProgress = -2;  // the job runs but its length is unknown

// Where the row's file stands; each state has its own "Progress" text.
enum class RowState {
  kIdle,           // ""
  kUnreadable,     // "Error": the probe could not read the file
  kConverting,     // the last progress report: "42%", or the time converted ("0:01:05") without a length
  kDone,           // "Done"
  kFailed,         // "Fail"
  kFailedToStart,  // "Failed": the job could not start (shown one tick after "Fail")
  kStopped,        // "Abort"
  kMissing,        // "Missing": the file of a remembered row has gone
};

// The last progress report of a converting row.
struct RowProgress {
  std::optional<int> Percent;  // 0..100; none: the job's length is unknown
  qint64 SecondsDone = 0;      // how far the job got, shown instead of a percentage
};

// The "Time Remaining" of a converting row.
struct TimeLeft {
  enum Kind { kNotYet, kUnknown, kEstimated };
  Kind What = kNotYet;
  qint64 Seconds = 0;
};

struct FileRow {
  QString Path;  // the row's caption
  bool Checked = true;
  profiles::SourceFacts Facts;  // what the probe read of the file when it was added
  QString OutputCode;           // the profile's code the row is converted to ("MP4")
  RowState State = RowState::kIdle;
  std::optional<RowProgress> Progress;  // while converting, once the job has reported
  QString Run;  // while a job aimed at a size converts: "Pass 1/2", "Pass 2/2", "Retry"; empty otherwise
  TimeLeft Remaining;  // while converting
  // The frame of the last report; -1: the job does not count frames; none: no report in this run.
  std::optional<qint64> Frame;
  // Why a "Fail" row failed, in the engine's words; why an "Error" row is unreadable; what a "Done" row's job
  // left out of its source ("sound track 2 left out: ...").
  QString FailureReason;
  QString LogFile;  // the log of the row's last conversion
  // The sound tracks the row's conversion takes: all, or one of the file's by its number.
  profiles::SoundTrackChoice SoundTrack = profiles::SoundTrackChoice::All();
};

// A row's "Progress" word of an ended job, and back ("Done", "Fail", "Failed", "Abort"); kIdle for any other
// word.
QString OutcomeWord(RowState state);
RowState OutcomeOfWord(const QString& word);
bool IsOutcome(RowState state);

class FileListModel final : public QAbstractTableModel {
  Q_OBJECT
 public:
  using QAbstractTableModel::QAbstractTableModel;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  // The row's tooltip in the column: the "Progress" column tells why the row failed (nothing when it did
  // not); the others tell the same, then the file's path and what it holds.
  QString ToolTip(int row, FileColumn column) const;

  int Count() const { return static_cast<int>(rows_.size()); }
  const FileRow& Row(int row) const { return rows_.at(static_cast<std::size_t>(row)); }
  QString Caption(int row) const { return Row(row).Path; }
  // The text the cell shows.
  QString Text(int row, FileColumn column) const;
  // The row as a screen reader says it, the first column's accessible text: "file, size, duration, output,
  // progress", from the cells' own texts, the empty ones left out.
  QString SpokenRow(int row) const;
  bool IsChecked(int row) const { return Row(row).Checked; }
  // The labels of the row's sound tracks, in order ("1: English, AAC 5.1").
  QStringList SoundTrackLabels(int row) const;

  int Append(FileRow row);
  void Remove(int row);
  void Clear();
  // A missing row stays unchecked.
  void SetChecked(int row, bool checked);
  // The row's file has gone: "Missing" in "Progress" from now on, unchecked and without a check box to tick.
  void SetMissing(int row);
  void SetAllChecked(bool checked);
  // Every row is converted to code from now on.
  void SetOutputCode(const QString& code);
  // Forgets the last run: every row but a missing one is idle, without frames, reasons or time remaining.
  void ClearRunState();
  // The row's job has started.
  void SetConverting(int row);
  // A further run of the row's job (run: "Pass 2/2", "Retry"); its reports start anew.
  void SetRun(int row, const QString& run);
  // A progress report of the row's job.
  void SetProgress(int row, const RowProgress& progress, const TimeLeft& remaining, qint64 frame);
  // The row's job has ended in state (kDone, kFailed, kFailedToStart, kStopped) for reason.
  void SetOutcome(int row, RowState state, const QString& reason = {});
  void SetLogFile(int row, const QString& path);
  // Keeps choice as the row's sound tracks when the row has the track it names; false (nothing changed)
  // otherwise.
  bool SetSoundTrack(int row, profiles::SoundTrackChoice choice);

 private:
  void RowChanged(int row, FileColumn first, FileColumn last);
  FileRow& At(int row) { return rows_[static_cast<std::size_t>(row)]; }
  bool Has(int row) const { return row >= 0 && row < Count(); }
  QVariant RawValue(const FileRow& row, FileColumn column) const;
  std::vector<FileRow> rows_;
};

}  // namespace app
