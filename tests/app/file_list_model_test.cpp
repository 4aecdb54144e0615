// The file list's rows hold typed facts and job states; each cell's text, its raw value and its progress bar
// are made from them by the model alone, and a row's state survives only the changes it should.
#include <QSignalSpy>
#include <QSize>
#include <QtTest>

#include "app/file_list_model.h"

using app::FileListModel;
using app::FileRow;
using app::RowProgress;
using app::RowState;
using app::TimeLeft;

namespace {

// Builds a readable portrait video row with a 360x640 picture, one video and two sound streams,
// 3725 seconds, two track labels and output code MP4; the tests take copies of it and change them.
FileRow FilmRow() {
  FileRow row;
  row.Path = QStringLiteral("/films/portrait.mp4");
  row.Facts.Opened = true;
  row.Facts.Picture = profiles::PictureSize{360, 640};
  row.Facts.VideoStreams = 1;
  row.Facts.SoundStreams = 2;
  row.Facts.DurationSeconds = 3725;
  row.Facts.SoundTracks = {"1: English, AAC stereo", "2: French, AC3 5.1"};
  row.OutputCode = QStringLiteral("MP4");
  return row;
}

// Reads row 0 through kRawValueRole, the role that carries the typed value behind a cell rather
// than its shown text.
QVariant Raw(const FileListModel& files, app::FileColumn column) {
  return files.data(files.index(0, column), app::kRawValueRole);
}

}  // namespace

class FileListModelTest : public QObject {
  Q_OBJECT

 private slots:
  void factsAreShownAndKeptAsValues() {
    FileListModel files;
    files.Append(FilmRow());
    QCOMPARE(files.Text(0, app::kColumnVideoFiles), QStringLiteral("/films/portrait.mp4"));
    // The size text is width, "x", height from Facts.Picture, so 360 and 640 give "360x640".
    QCOMPARE(files.Text(0, app::kColumnSize), QStringLiteral("360x640"));
    // The length is 3725 seconds: 3725 / 3600 is 1 hour, and the 125 seconds left are 2 minutes 5
    // seconds, giving "01:02:05". Qt::DisplayRole must give the same text as Text.
    QCOMPARE(files.Text(0, app::kColumnDuration), QStringLiteral("01:02:05"));
    QCOMPARE(files.data(files.index(0, app::kColumnDuration), Qt::DisplayRole).toString(),
             QStringLiteral("01:02:05"));
    // The raw values keep their types: a QSize for the size, whole seconds for the length, and the
    // plain code for the output.
    QCOMPARE(Raw(files, app::kColumnSize).toSize(), QSize(360, 640));
    QCOMPARE(Raw(files, app::kColumnDuration).toLongLong(), 3725);
    QCOMPARE(Raw(files, app::kColumnOutput).toString(), QStringLiteral("MP4"));
    QCOMPARE(files.SoundTrackLabels(0), QStringList({"1: English, AAC stereo", "2: French, AC3 5.1"}));

    // A sound file: no size, and no size to read back either; a length the file does not tell.
    FileRow sound = FilmRow();
    // Clearing Picture and DurationSeconds leaves both optionals empty, which is how a row without
    // a picture or a known length is described.
    sound.Facts.Picture.reset();
    sound.Facts.VideoStreams = 0;
    sound.Facts.DurationSeconds.reset();
    files.Append(sound);
    // A missing picture shows a single space, not an empty string. An unknown length shows
    // "Unknown", and the raw values below are an invalid QSize and a null QVariant.
    QCOMPARE(files.Text(1, app::kColumnSize), QStringLiteral(" "));
    QCOMPARE(files.Text(1, app::kColumnDuration), QStringLiteral("Unknown"));
    QVERIFY(!files.data(files.index(1, app::kColumnSize), app::kRawValueRole).toSize().isValid());
    QVERIFY(files.data(files.index(1, app::kColumnDuration), app::kRawValueRole).isNull());

    // A file the probe could not read: "Error" with the probe's reason, nothing else.
    FileRow unreadable;
    unreadable.Path = QStringLiteral("/films/broken.mp4");
    unreadable.State = RowState::kUnreadable;
    unreadable.FailureReason = QStringLiteral("Invalid data found when processing input");
    files.Append(unreadable);
    // An unreadable row shows empty strings where the sound row showed a space or "Unknown", so
    // the two cases stay apart.
    QCOMPARE(files.Text(2, app::kColumnSize), QString());
    QCOMPARE(files.Text(2, app::kColumnDuration), QString());
    QCOMPARE(files.Text(2, app::kColumnProgress), QStringLiteral("Error"));
    QCOMPARE(files.ToolTip(2, app::kColumnProgress),
             QStringLiteral("Invalid data found when processing input"));
  }

  // Every state of a row's job, from start to end, as the cells show it.
  void aJobsStatesMakeTheRowsTexts_data() {
    // Each data row gives the step the test takes, then the expected progress text, bar value,
    // time-left text, frames text and row state as an int.
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("progress");
    QTest::addColumn<int>("bar");
    QTest::addColumn<QString>("remaining");
    QTest::addColumn<QString>("frames");
    QTest::addColumn<int>("state");
    QTest::newRow("started") << 0 << "" << app::kNoProgress << ""
                             << "" << int(RowState::kConverting);
    QTest::newRow("first report") << 1 << "42%" << 42 << ""
                                  << "250" << int(RowState::kConverting);
    QTest::newRow("estimated") << 2 << "50%" << 50 << "0:01:05"
                               << "300" << int(RowState::kConverting);
    // With no percent, the progress cell shows 3607 elapsed seconds as "1:00:07" and the bar is
    // kBusyProgress. A frame count of -1 shows a single space.
    QTest::newRow("no length") << 3 << "1:00:07" << app::kBusyProgress << "Unknown"
                               << " " << int(RowState::kConverting);
    // A negative percent is shown as "-3%", yet both the bar and the raw value are 0.
    QTest::newRow("before its start") << 4 << "-3%" << 0 << ""
                                      << "1" << int(RowState::kConverting);
    // Each ended state has its own word and no bar, and the time left is cleared. Frames keep the
    // 300 from the last report.
    QTest::newRow("done") << 5 << "Done" << app::kNoProgress << ""
                          << "300" << int(RowState::kDone);
    QTest::newRow("failed") << 6 << "Fail" << app::kNoProgress << ""
                            << "300" << int(RowState::kFailed);
    QTest::newRow("did not start") << 7 << "Failed" << app::kNoProgress << ""
                                   << "300" << int(RowState::kFailedToStart);
    QTest::newRow("stopped") << 8 << "Abort" << app::kNoProgress << ""
                             << "300" << int(RowState::kStopped);
  }
  void aJobsStatesMakeTheRowsTexts() {
    QFETCH(int, step);
    QFETCH(QString, progress);
    QFETCH(int, bar);
    QFETCH(QString, remaining);
    QFETCH(QString, frames);
    QFETCH(int, state);
    FileListModel files;
    files.Append(FilmRow());
    QSignalSpy changed(&files, &FileListModel::dataChanged);
    files.SetConverting(0);
    // Steps 1 to 4 send one report while converting. Steps 5 to 8 send a report with an estimate,
    // then turn the data's state into the outcome.
    switch (step) {
      case 1:
        files.SetProgress(0, RowProgress{42, 0}, TimeLeft{}, 250);
        break;
      case 2:
        files.SetProgress(0, RowProgress{50, 0}, TimeLeft{TimeLeft::kEstimated, 65}, 300);
        break;
      case 3:
        files.SetProgress(0, RowProgress{std::nullopt, 3607}, TimeLeft{TimeLeft::kUnknown, 0}, -1);
        break;
      case 4:
        files.SetProgress(0, RowProgress{-3, 0}, TimeLeft{}, 1);
        break;
      case 0:
        break;
      default:
        files.SetProgress(0, RowProgress{99, 0}, TimeLeft{TimeLeft::kEstimated, 1}, 300);
        files.SetOutcome(0, static_cast<RowState>(state), QStringLiteral("why"));
        break;
    }
    QVERIFY(!changed.isEmpty());
    QCOMPARE(files.Text(0, app::kColumnProgress), progress);
    // The bar value is read twice, through kProgressRole and through the progress column's raw
    // value, and both must agree.
    QCOMPARE(files.data(files.index(0, app::kColumnProgress), app::kProgressRole).toInt(), bar);
    QCOMPARE(Raw(files, app::kColumnProgress).toInt(), bar);
    QCOMPARE(files.Text(0, app::kColumnTimeRemaining), remaining);
    QCOMPARE(files.Text(0, app::kColumnFrames), frames);
    // The row's state is read from column 0 through kRowStateRole.
    QCOMPARE(files.data(files.index(0, 0), app::kRowStateRole).toInt(), state);
    if (step == 2) QCOMPARE(Raw(files, app::kColumnTimeRemaining).toLongLong(), 65);
    // An ended job's word is what a remembered list keeps, and reads back as the same state.
    const RowState ended = static_cast<RowState>(state);
    // Only the states of steps 5 to 8 count as outcomes, and each outcome's word must parse back
    // to that same state.
    QCOMPARE(app::IsOutcome(ended), step >= 5);
    if (app::IsOutcome(ended)) QCOMPARE(app::OutcomeOfWord(app::OutcomeWord(ended)), ended);
  }

  void aMissingFileStaysMissing() {
    FileListModel files;
    files.Append(FilmRow());
    files.Append(FilmRow());
    files.SetOutcome(1, RowState::kDone);
    files.SetMissing(0);
    QVERIFY(!files.IsChecked(0));
    QVERIFY(!(files.flags(files.index(0, 0)) & Qt::ItemIsUserCheckable));
    // Neither SetChecked nor SetAllChecked checks the missing row, while row 1 is still checked.
    files.SetChecked(0, true);
    files.SetAllChecked(true);
    QVERIFY(!files.IsChecked(0));
    QVERIFY(files.IsChecked(1));
    // Neither a new run nor a stray report turns it into anything else.
    files.ClearRunState();
    files.SetConverting(0);
    files.SetProgress(0, RowProgress{10, 0}, TimeLeft{}, 5);
    files.SetOutcome(0, RowState::kDone);
    QCOMPARE(files.Text(0, app::kColumnProgress), QStringLiteral("Missing"));
    QCOMPARE(files.Text(1, app::kColumnProgress), QString());
    // A report for a row that is not converting is not shown.
    files.SetProgress(1, RowProgress{10, 0}, TimeLeft{}, 5);
    QCOMPARE(files.Text(1, app::kColumnProgress), QString());
    // A text that names no outcome reads back as kIdle.
    QCOMPARE(app::OutcomeOfWord(QStringLiteral("42%")), RowState::kIdle);
  }
};

QTEST_GUILESS_MAIN(FileListModelTest)
#include "file_list_model_test.moc"
