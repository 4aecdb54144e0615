/*
 * Turns each FileRow into the cell texts, check states, tooltips and typed values a view asks for,
 * and changes rows only through setters that check the row's state first. Text builds every cell's
 * string, and SpokenRow joins a fixed subset of those strings for screen readers. RawValue gives
 * the typed values behind the cells under kRawValueRole. The setters move a row between idle,
 * converting, an outcome and missing, and report each change through RowChanged. Once missing, a
 * row stays so until it is removed: SetConverting, SetRun, SetProgress and SetOutcome ignore it,
 * and ClearRunState skips it.
 */
#include "app/file_list_model.h"

#include <QSize>
#include <algorithm>
#include <array>

namespace app {
namespace {

// LookOf indexes this by the FileColumn value, so the entries must follow the enum's order, one
// per column.
constexpr std::array<FileColumnLook, kFileColumnCount> kColumns = {{
    {"Video Files ", 230, Qt::AlignLeft | Qt::AlignVCenter},
    {"Size", 90, Qt::AlignCenter},
    {"Duration", 80, Qt::AlignCenter},
    {"Output", 80, Qt::AlignCenter},
    {"Time Remaining", 115, Qt::AlignCenter},
    {"Progress", 90, Qt::AlignCenter},
    {"Frames", 80, Qt::AlignCenter},
}};

// The columns a row is read out with, in order.
constexpr std::array<FileColumn, 5> kSpokenColumns = {kColumnVideoFiles, kColumnSize, kColumnDuration,
                                                      kColumnOutput, kColumnProgress};

// Hours without a lead zero, minutes and seconds with one ("0:01:05").
QString ClockText(qint64 seconds) {
  // Example: 3725 seconds gives 3725/3600 = 1, 3725/60 % 60 = 2 and 3725 % 60 = 5, so "1:02:05".
  // Hours do not wrap, so 90000 seconds gives "25:00:00".
  return QStringLiteral("%1:%2:%3")
      .arg(seconds / 3600)
      .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
      .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// Pairs each ended state with its "Progress" word. OutcomeWord and OutcomeOfWord both search the
// same table, so the two directions agree, and IsOutcome holds for exactly the four states listed.
struct OutcomeName {
  RowState State;
  const char* Word;
};
constexpr std::array<OutcomeName, 4> kOutcomes = {{
    {RowState::kDone, "Done"},
    {RowState::kFailed, "Fail"},
    {RowState::kFailedToStart, "Failed"},
    {RowState::kStopped, "Abort"},
}};

// A converting row without a report shows only its run label, or nothing. With a report, the label
// and a space come before the percentage, or before the clock time done when there is no
// percentage, e.g. "Retry 0:01:05". The default branch covers the four ended states.
QString ProgressText(const FileRow& row) {
  switch (row.State) {
    case RowState::kIdle:
      return {};
    case RowState::kUnreadable:
      return QStringLiteral("Error");
    case RowState::kMissing:
      return QStringLiteral("Missing");
    case RowState::kConverting: {
      const QString run = row.Run.isEmpty() ? QString() : row.Run + QLatin1Char(' ');
      if (!row.Progress) return row.Run;
      if (row.Progress->Percent) return run + QString::number(*row.Progress->Percent) + QLatin1Char('%');
      return run + ClockText(row.Progress->SecondsDone);
    }
    default:
      return OutcomeWord(row.State);
  }
}

// Only a converting row shows a time. Before any estimate (kNotYet) the cell stays empty rather
// than reading "Unknown".
QString TimeLeftText(const FileRow& row) {
  if (row.State != RowState::kConverting) return {};
  switch (row.Remaining.What) {
    case TimeLeft::kUnknown:
      return QStringLiteral("Unknown");
    case TimeLeft::kEstimated:
      return ClockText(row.Remaining.Seconds);
    default:
      return {};
  }
}

// The kProgressRole value works as follows. It is kNoProgress when the row is not converting or
// has not reported yet. It is kBusyProgress when the report has no percentage. Otherwise it is the
// percentage, with any negative value raised to 0.
int ProgressValue(const FileRow& row) {
  if (row.State != RowState::kConverting || !row.Progress) return kNoProgress;
  return row.Progress->Percent ? std::max(*row.Progress->Percent, 0) : kBusyProgress;
}

}  // namespace

// at() throws std::out_of_range for any value outside the seven columns, kFileColumnCount
// included.
const FileColumnLook& LookOf(FileColumn column) {
  return kColumns.at(static_cast<std::size_t>(column));
}

QString OutcomeWord(RowState state) {
  for (const OutcomeName& outcome : kOutcomes) {
    if (outcome.State == state) return QString::fromLatin1(outcome.Word);
  }
  return {};
}

// The comparison is exact and case-sensitive; any word not in the table maps to kIdle, which is
// not an outcome.
RowState OutcomeOfWord(const QString& word) {
  for (const OutcomeName& outcome : kOutcomes) {
    if (word == QLatin1String(outcome.Word)) return outcome.State;
  }
  return RowState::kIdle;
}

bool IsOutcome(RowState state) {
  return !OutcomeWord(state).isEmpty();
}

// A flat table: only the invisible root has rows, so a valid parent has none.
int FileListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : Count();
}

int FileListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kFileColumnCount;
}

// Indexes out of range return an empty QVariant before Row is reached, since Row's at() would
// throw. The check state and the spoken text belong to the first column only.
QVariant FileListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= Count() || index.column() >= kFileColumnCount) return {};
  const FileRow& row = Row(index.row());
  const auto column = static_cast<FileColumn>(index.column());
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      return Text(index.row(), column);
    case Qt::CheckStateRole:
      if (column == kColumnVideoFiles) return row.Checked ? Qt::Checked : Qt::Unchecked;
      return {};
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(LookOf(column).Alignment);
    case Qt::AccessibleTextRole:
      if (column == kColumnVideoFiles) return SpokenRow(index.row());
      return {};
    // An empty tooltip becomes a null QVariant, so the view shows no tooltip at all.
    case Qt::ToolTipRole: {
      const QString tip = ToolTip(index.row(), column);
      return tip.isEmpty() ? QVariant() : QVariant(tip);
    }
    case kRawValueRole:
      return RawValue(row, column);
    case kProgressRole:
      return ProgressValue(row);
    case kRowStateRole:
      return static_cast<int>(row.State);
    default:
      return {};
  }
}

// Only horizontal sections in range have a caption or an alignment; row headers are empty.
QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= kFileColumnCount) return {};
  const FileColumnLook& look = LookOf(static_cast<FileColumn>(section));
  if (role == Qt::DisplayRole) return QString::fromLatin1(look.Caption);
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(look.Alignment);
  return {};
}

QString FileListModel::Text(int row_index, FileColumn column) const {
  const FileRow& row = Row(row_index);
  switch (column) {
    case kColumnVideoFiles:
      return row.Path;
    case kColumnSize:
      // Size and duration are formatted by the profiles library, and only for a file the probe
      // opened; otherwise the cell is blank.
      return row.Facts.Opened ? QString::fromStdString(profiles::SizeColumnText(row.Facts)) : QString();
    case kColumnDuration:
      return row.Facts.Opened ? QString::fromStdString(profiles::DurationColumnText(row.Facts)) : QString();
    case kColumnOutput:
      return row.OutputCode;
    case kColumnTimeRemaining:
      return TimeLeftText(row);
    case kColumnProgress:
      return ProgressText(row);
    case kColumnFrames:
      // The cell is empty when there has been no report in this run; -1 shows a single space
      // instead of a number.
      if (!row.Frame) return {};
      return *row.Frame == -1 ? QStringLiteral(" ") : QString::number(*row.Frame);
    default:
      return {};
  }
}

// Reads, in order, the path, size, duration, output and progress texts, trimmed and joined with ",
// ", skipping empty ones. Time remaining and frames are never read.
QString FileListModel::SpokenRow(int row) const {
  QStringList parts;
  for (const FileColumn column : kSpokenColumns) {
    const QString text = Text(row, column).trimmed();
    if (!text.isEmpty()) parts << text;
  }
  return parts.join(QStringLiteral(", "));
}

// Unlike Text, size and duration come straight from the probe's facts whether or not the file
// opened. Time remaining holds seconds only for an estimate on a converting row.
QVariant FileListModel::RawValue(const FileRow& row, FileColumn column) const {
  switch (column) {
    case kColumnVideoFiles:
      return row.Path;
    case kColumnSize:
      return row.Facts.Picture ? QSize(row.Facts.Picture->Width, row.Facts.Picture->Height) : QSize();
    case kColumnDuration:
      return row.Facts.DurationSeconds ? QVariant(static_cast<qint64>(*row.Facts.DurationSeconds))
                                       : QVariant();
    case kColumnOutput:
      return row.OutputCode;
    case kColumnTimeRemaining:
      return row.State == RowState::kConverting && row.Remaining.What == TimeLeft::kEstimated
                 ? QVariant(row.Remaining.Seconds)
                 : QVariant();
    case kColumnProgress:
      return ProgressValue(row);
    case kColumnFrames:
      return row.Frame ? QVariant(*row.Frame) : QVariant();
    default:
      return {};
  }
}

QStringList FileListModel::SoundTrackLabels(int row) const {
  QStringList labels;
  for (const std::string& label : Row(row).Facts.SoundTracks)
    labels << QString::fromStdString(label);
  return labels;
}

// Every valid cell is enabled and selectable; only the first column of a row that is not missing
// is checkable.
Qt::ItemFlags FileListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (index.column() == kColumnVideoFiles && Row(index.row()).State != RowState::kMissing)
    result |= Qt::ItemIsUserCheckable;
  return result;
}

// Example: a failed row gives its reason, a blank line, its path, then one line per description
// line. A row without a reason starts with its path, and the Progress column gives only the
// reason.
QString FileListModel::ToolTip(int row_index, FileColumn column) const {
  const FileRow& row = Row(row_index);
  if (column == kColumnProgress) return row.FailureReason;
  QString tip = row.FailureReason;
  if (!tip.isEmpty()) tip += QStringLiteral("\n\n");
  tip += row.Path;
  for (const std::string& line : row.Facts.Description)
    tip += QLatin1Char('\n') + QString::fromStdString(line);
  return tip;
}

// Only check-state edits on the first column are taken, and a missing row refuses them. The result
// is true even when the state did not change and no signal went out.
bool FileListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || role != Qt::CheckStateRole || index.column() != kColumnVideoFiles) return false;
  if (Row(index.row()).State == RowState::kMissing) return false;
  SetChecked(index.row(), value.value<Qt::CheckState>() == Qt::Checked);
  return true;
}

// New rows always go at the end; the returned value is the new row's index.
int FileListModel::Append(FileRow row) {
  const int at = Count();
  beginInsertRows({}, at, at);
  rows_.push_back(std::move(row));
  endInsertRows();
  return at;
}

// An index out of range is ignored, with no signal.
void FileListModel::Remove(int row) {
  if (row < 0 || row >= Count()) return;
  beginRemoveRows({}, row, row);
  rows_.erase(rows_.begin() + row);
  endRemoveRows();
}

void FileListModel::Clear() {
  beginResetModel();
  rows_.clear();
  endResetModel();
}

// No signal is sent when nothing changes. A missing row can be unchecked but never checked.
void FileListModel::SetChecked(int row, bool checked) {
  if (!Has(row) || At(row).Checked == checked) return;
  if (checked && At(row).State == RowState::kMissing) return;
  At(row).Checked = checked;
  RowChanged(row, kColumnVideoFiles, kColumnVideoFiles);
}

// One signal covers the whole first column, and it is sent even when no row changed; missing rows
// end unchecked even when checked is true.
void FileListModel::SetAllChecked(bool checked) {
  for (FileRow& row : rows_)
    row.Checked = checked && row.State != RowState::kMissing;
  if (Count() > 0) emit dataChanged(index(0, 0), index(Count() - 1, 0), {Qt::CheckStateRole});
}

// Drops the job's report and reason, so that the Progress cell reads only "Missing", and signals
// every column of the row.
void FileListModel::SetMissing(int row) {
  if (!Has(row)) return;
  FileRow& missing = At(row);
  missing.State = RowState::kMissing;
  missing.Checked = false;
  missing.Progress.reset();
  missing.FailureReason.clear();
  RowChanged(row, kColumnVideoFiles, kColumnFrames);
}

void FileListModel::SetOutputCode(const QString& code) {
  for (FileRow& row : rows_)
    row.OutputCode = code;
  // From the first column on, whose spoken row names the output.
  if (Count() > 0) emit dataChanged(index(0, kColumnVideoFiles), index(Count() - 1, kColumnOutput));
}

// Run and LogFile are left as they are; an idle row shows neither, and SetConverting clears Run
// when the row next starts.
void FileListModel::ClearRunState() {
  for (FileRow& row : rows_) {
    if (row.State == RowState::kMissing) continue;  // a gone file stays "Missing"
    row.State = RowState::kIdle;
    row.Progress.reset();
    row.Remaining = {};
    row.Frame.reset();
    row.FailureReason.clear();
  }
  if (Count() > 0) emit dataChanged(index(0, 0), index(Count() - 1, kFileColumnCount - 1));
}

// Clears the run label, the old report and the reason, so that the new job's cells start empty
// until it first reports.
void FileListModel::SetConverting(int row) {
  if (!Has(row) || At(row).State == RowState::kMissing) return;
  FileRow& converting = At(row);
  converting.State = RowState::kConverting;
  converting.Progress.reset();
  converting.Remaining = {};
  converting.Run.clear();
  converting.FailureReason.clear();
  RowChanged(row, kColumnTimeRemaining, kColumnFrames);
}

// Ignored unless the row is converting. Dropping Progress and Remaining makes the cells show only
// the new run label and no time until the next report.
void FileListModel::SetRun(int row, const QString& run) {
  if (!Has(row) || At(row).State != RowState::kConverting) return;
  FileRow& converting = At(row);
  converting.Run = run;
  converting.Progress.reset();
  converting.Remaining = {};
  RowChanged(row, kColumnTimeRemaining, kColumnFrames);
}

// A report for a row that is not converting, such as one arriving after its outcome, is dropped.
void FileListModel::SetProgress(int row, const RowProgress& progress, const TimeLeft& remaining,
                                qint64 frame) {
  if (!Has(row) || At(row).State != RowState::kConverting) return;
  FileRow& converting = At(row);
  converting.Progress = progress;
  converting.Remaining = remaining;
  converting.Frame = frame;
  RowChanged(row, kColumnTimeRemaining, kColumnFrames);
}

// The state is stored as given, without checking that it is one of the four outcomes. Frame is
// kept, so the last frame still shows after the job ends.
void FileListModel::SetOutcome(int row, RowState state, const QString& reason) {
  if (!Has(row) || At(row).State == RowState::kMissing) return;
  FileRow& ended = At(row);
  ended.State = state;
  ended.Run.clear();
  ended.Progress.reset();
  ended.Remaining = {};
  ended.FailureReason = reason;
  RowChanged(row, kColumnVideoFiles, kColumnFrames);
}

void FileListModel::SetLogFile(int row, const QString& path) {
  if (!Has(row)) return;
  At(row).LogFile = path;
}

// Example: a file with 2 sound tracks accepts Number() up to 2; 3 returns false and keeps the old
// choice. No signal goes out, since no cell shows the choice.
bool FileListModel::SetSoundTrack(int row, profiles::SoundTrackChoice choice) {
  if (!Has(row)) return false;
  FileRow& changed = At(row);
  if (!choice.IsAll() && static_cast<std::size_t>(choice.Number()) > changed.Facts.SoundTracks.size())
    return false;
  changed.SoundTrack = choice;
  return true;
}

// Example: SetProgress changes TimeRemaining through Frames, a range that includes the spoken
// Progress column, so the signal starts at column 0. A range of TimeRemaining alone would start
// where it was given.
void FileListModel::RowChanged(int row, FileColumn first, FileColumn last) {
  // The first column reads the whole row out: a change to any column it reads changes it too.
  const bool spoken = std::any_of(kSpokenColumns.begin(), kSpokenColumns.end(),
                                  [&](FileColumn column) { return column >= first && column <= last; });
  emit dataChanged(index(row, spoken ? kColumnVideoFiles : first), index(row, last));
}

}  // namespace app
