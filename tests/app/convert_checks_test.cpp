// " Convert Now" checks that a run can start, in order, and says what is wrong in exactly one message: an
// empty list, no output folder (then the folder dialog), a folder that does not exist (then the folder
// dialog), nothing checked.
#include "app_test_support.h"

using app_test::DialogCall;
using app_test::TestFolder;
using app_test::TestWindow;

namespace {

// A list row with only its path and its checked mark set; every other field keeps its default, so
// the checks see a row that holds no facts or run state.
app::FileRow Row(const QString& caption, bool checked) {
  app::FileRow row;
  row.Path = caption;
  row.Checked = checked;
  return row;
}

}  // namespace

class ConvertChecksTest : public QObject {
  Q_OBJECT

 private slots:
  // Each row of the table gives how many list rows to add, whether the last of them is checked,
  // the output folder text, the information messages expected in order, whether the folder dialog
  // should follow, and what CheckBeforeRip must return.
  void firstFailingCheckSaysWhy_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("anyChecked");
    QTest::addColumn<QString>("outputFolder");  // "<test>": the test's own folder; "<test> ": with spaces
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<bool>("folderDialog");
    QTest::addColumn<bool>("passes");

    const QString missing = QStringLiteral("/nonexistent/tarvello-out");
    // The expected text quotes the folder between double quotes and breaks its lines with "\n\r",
    // exactly as the window is compared against.
    const QString missing_message =
        QStringLiteral("The output folder \"") + missing +
        QStringLiteral("\"\n\rdoes not exist or has been deleted!\n\rPlease choose a new output folder.");
    // The three empty-list rows show that the list check comes first: with 0 rows, an empty,
    // missing or good folder gives the same single message and no dialog.
    QTest::newRow("empty list, empty folder")
        << 0 << false << "" << QStringList{"Please Add Files To Convert!"} << false << false;
    QTest::newRow("empty list, missing folder")
        << 0 << false << missing << QStringList{"Please Add Files To Convert!"} << false << false;
    QTest::newRow("empty list, good folder")
        << 0 << false << "<test>" << QStringList{"Please Add Files To Convert!"} << false << false;
    QTest::newRow("empty folder") << 2 << true << "" << QStringList{"Please select an output folder!"} << true
                                  << false;
    QTest::newRow("folder that does not exist")
        << 2 << true << missing << QStringList{missing_message} << true << false;
    QTest::newRow("folder that is a file")
        << 2 << true << "<file>"
        << QStringList{QStringLiteral("The output folder \"<file>\"\n\rdoes not exist or has been deleted!"
                                      "\n\rPlease choose a new output folder.")}
        << true << false;
    // Three rows and none checked, with a folder that exists: only the checked-items message
    // shows, and no dialog opens.
    QTest::newRow("nothing checked") << 3 << false << "<test>"
                                     << QStringList{"Please check the items that you want to convert!"}
                                     << false << false;
    QTest::newRow("everything in order") << 3 << true << "<test>" << QStringList{} << false << true;
    // "<test> " keeps a trailing space after substitution; the row passes, so that space does not
    // make the folder check fail.
    QTest::newRow("folder with spaces around it") << 1 << true << "<test> " << QStringList{} << false << true;
  }

  void firstFailingCheckSaysWhy() {
    QFETCH(int, rows);
    QFETCH(bool, anyChecked);
    QFETCH(QString, outputFolder);
    QFETCH(QStringList, messages);
    QFETCH(bool, folderDialog);
    QFETCH(bool, passes);

    TestFolder folder;
    const QString file = folder.File(QStringLiteral("a-file"));
    QFile(file).open(QIODevice::WriteOnly);
    outputFolder.replace(QStringLiteral("<test>"), folder.Path());
    outputFolder.replace(QStringLiteral("<file>"), file);
    for (QString& message : messages)
      message.replace(QStringLiteral("<file>"), file);

    TestWindow window(folder);
    window.Start();
    // Only the last row can be checked: for 3 rows with anyChecked, rows 0 and 1 stay unchecked
    // and row 2 is checked, so one checked row is enough to pass.
    for (int row = 0; row < rows; ++row)
      window->Files().Append(
          Row(QStringLiteral("/nowhere/clip%1.avi").arg(row), anyChecked && row == rows - 1));
    // The folder is put straight into the choices, in local byte form, so no dialog is involved in
    // setting it.
    window->Choices().OutputFolder = app_test::ToPath(outputFolder).string();

    QCOMPARE(window->Queue().CheckBeforeRip(), passes);
    QCOMPARE(window.Dialogs().Messages(), messages);
    const QStringList dialogs = window.Dialogs().Texts(DialogCall::kChooseFolder);
    QCOMPARE(dialogs, folderDialog ? QStringList{"Please choose your output folder: "} : QStringList{});
    // The call count equals messages plus folder dialogs, so nothing else was shown, such as a
    // question.
    QCOMPARE(window.Dialogs().Calls.size(), static_cast<std::size_t>(messages.size() + dialogs.size()));
    // The message comes before the dialog.
    if (folderDialog) QCOMPARE(window.Dialogs().Calls.front().Kind, DialogCall::kInformation);
  }

  // The folder the dialog gives after the message becomes the output folder; the run waits for the next
  // " Convert Now".
  void folderChosenAfterTheMessageIsTakenButNothingStarts() {
    TestFolder folder;
    // WithoutOutputFolder makes the first run start with no folder, so the folder check is the one
    // that fails.
    TestWindow window(folder, {}, app_test::WithoutOutputFolder);
    window.Start();
    window->Files().Append(Row(QStringLiteral("/nowhere/clip.avi"), true));
    // The answer is queued before the click; the folder dialog that follows the message takes it.
    window.Dialogs().FolderAnswers.push_back(folder.Path());
    window->Queue().ButtonRipNowClick();
    QCOMPARE(window.Dialogs().Messages(), QStringList{"Please select an output folder!"});
    QCOMPARE(app_test::ToQString(window->Choices().OutputFolder), folder.Path());
    QVERIFY(!window->Queue().Timer().isActive());
    QVERIFY(!window->Queue().Running());
    QVERIFY(!window->ControlsLocked());
  }

  // " Convert Now" empties the columns a run writes, whatever the checks say.
  void convertNowEmptiesTheRunColumns() {
    TestFolder folder;
    TestWindow window(folder);
    window.Start();
    // A row as if caught mid-run (50 progress, 1 s estimated, frame 75), left unchecked so the
    // checks stop at the checked-items message.
    app::FileRow row = Row(QStringLiteral("/nowhere/clip.avi"), false);
    row.Facts.Opened = true;
    row.Facts.DurationSeconds = 3;
    row.State = app::RowState::kConverting;
    row.Progress = app::RowProgress{50, 0};
    row.Remaining = app::TimeLeft{app::TimeLeft::kEstimated, 1};
    row.Frame = 75;
    window->Files().Append(row);
    // The remaining time shows before the click, so its empty text afterwards proves the click
    // cleared it.
    QCOMPARE(window->Files().Text(0, app::kColumnTimeRemaining), QStringLiteral("0:00:01"));
    window->Choices().OutputFolder = app_test::ToPath(folder.Path()).string();
    window->Queue().ButtonRipNowClick();
    QCOMPARE(window.Dialogs().Messages(), QStringList{"Please check the items that you want to convert!"});
    QCOMPARE(window->Files().Text(0, app::kColumnTimeRemaining), QString());
    QCOMPARE(window->Files().Text(0, app::kColumnProgress), QString());
    QCOMPARE(window->Files().Text(0, app::kColumnFrames), QString());
    // The duration comes from the row's facts rather than the run, so it stays as it was.
    QCOMPARE(window->Files().Text(0, app::kColumnDuration), QStringLiteral("00:00:03"));
  }

  // While files are being added, " Convert Now" does nothing at all: no check, no message.
  void convertNowDoesNothingWhileFilesAreAdded() {
    TestFolder folder;
    TestWindow window(folder, {}, app_test::WithoutOutputFolder);
    window.Start();
    QSignalSpy finished(&window.Window(), &app::TForm1::IntakeFinished);
    window->AddFiles({app_test::media::ShortAvi(), app_test::media::VideoMp4()});
    // AddFiles returns while the intake still runs, which is the moment the click must be ignored.
    QVERIFY(window->IntakeRunning());
    window->Queue().ButtonRipNowClick();
    // Not even the missing-folder message shows, although WithoutOutputFolder would cause it once
    // the intake is over.
    QVERIFY(window.Dialogs().Calls.empty());
    QVERIFY(!window->Queue().Timer().isActive());
    QVERIFY(finished.wait(30000));
    // Afterwards the checks run again (here: no output folder).
    window->Queue().ButtonRipNowClick();
    QCOMPARE(window.Dialogs().Messages(), QStringList{"Please select an output folder!"});
  }
};

TARVELLO_APP_TEST_MAIN(ConvertChecksTest)
#include "convert_checks_test.moc"
