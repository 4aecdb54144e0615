// "Simultaneous conversions:": with two at a time, two rows convert side by side, each with its own
// progress, the status bar counts the converting and waiting rows, and every row ends "Done"; the choice is
// kept across restarts, and a settings file without it converts one row at a time.
#include <QComboBox>
#include <QLabel>
#include <QSet>

#include "app_test_support.h"

using app::kColumnProgress;
using app_test::TestFolder;
using app_test::TestWindow;

namespace {

constexpr int kRunTimeout = 480000;
const QString kCompleted = QStringLiteral("All converting jobs completed.");

// 2 s of 320x240 MPEG-4 with sound: long enough that two of them overlap.
QString TwoSecondClip() {
  return app_test::ToQString(media_test::Fixture(
      "app_simultaneous_320x240.avi",
      "-f lavfi -i testsrc=size=320x240:rate=25:duration=2 -f lavfi -i sine=frequency=550:duration=2 "
      "-c:v mpeg4 -q:v 5 -c:a libmp3lame -ac 1 -shortest"));
}

QComboBox* SimultaneousBox(TestWindow& window) {
  return window->findChild<QComboBox*>(QStringLiteral("ComboSimultaneous"));
}

}  // namespace

class SimultaneousTest : public QObject {
  Q_OBJECT

 private slots:
  void twoAtATimeConvertSideBySide() {
    TestFolder folder;
    const QString output = folder.Folder(QStringLiteral("out"));
    QStringList sources;
    for (int at = 0; at < 3; ++at)
      sources << app_test::CopyAs(TwoSecondClip(), folder.Path(), QStringLiteral("clip%1.avi").arg(at));
    TestWindow window(folder);
    window.Start();
    window.Dialogs().FolderAnswers.push_back(output);
    window->ButtonBrowseForFolderClick();
    window.Dialogs().Calls.clear();
    QComboBox* box = SimultaneousBox(window);
    QVERIFY(box != nullptr);
    QCOMPARE(box->currentText(), QStringLiteral("1"));
    box->setCurrentIndex(box->findText(QStringLiteral("2")));
    QVERIFY(window.AddAndWait(sources));

    app::FileListModel& files = window->Files();
    auto* status = window->findChild<QLabel*>(QStringLiteral("StatusPanelSize"));
    QVERIFY(status != nullptr);
    // The status texts the run shows, read whenever a row changes. Progress comes every 500 ms, longer than
    // these jobs may take on a fast machine, so the rows' percentages cannot prove that two ran at once: the
    // status bar's count can, as both lanes start on the same tick.
    QSet<QString> status_texts;
    connect(&files, &app::FileListModel::dataChanged, this, [&] {
      if (!status->text().isEmpty()) status_texts << status->text();
    });
    QSignalSpy completed(&window->Queue(), &app::QueueController::RunCompleted);
    window->Queue().ButtonRipNowClick();
    QCOMPARE(window->Queue().LaneCount(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(completed.count() > 0, kRunTimeout);

    QVERIFY2(status_texts.contains(QStringLiteral("2 converting, 1 waiting")),
             qPrintable(QStringList(status_texts.values()).join(QStringLiteral(" | "))));
    QCOMPARE(window.Dialogs().Messages(), QStringList{kCompleted});
    for (int row = 0; row < 3; ++row) {
      QCOMPARE(files.Text(row, kColumnProgress), QStringLiteral("Done"));
      const QString converted =
          output + QLatin1Char('/') + QFileInfo(sources[row]).completeBaseName() + QStringLiteral(".3gp");
      QVERIFY2(app_test::DecodesCleanly(converted), qPrintable(converted));
    }
    QCOMPARE(app_test::LogOutcomes(folder), QStringList({"Done", "Done", "Done"}));
    QVERIFY(!window->ControlsLocked());
  }

  void theChoiceIsKeptAcrossRestarts_data() {
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("stored");  // the key's value; empty: no key
    QTest::newRow("1") << QStringLiteral("1") << QString();
    QTest::newRow("3") << QStringLiteral("3") << QStringLiteral("3");
    QTest::newRow("4") << QStringLiteral("4") << QStringLiteral("4");
    QTest::newRow("one per core") << QStringLiteral("One per core") << QStringLiteral("0");
  }

  void theChoiceIsKeptAcrossRestarts() {
    QFETCH(QString, item);
    QFETCH(QString, stored);
    TestFolder folder;
    {
      TestWindow window(folder);
      window.Start();
      QComboBox* box = SimultaneousBox(window);
      QVERIFY(box != nullptr);
      QCOMPARE(box->count(), 5);
      box->setCurrentIndex(box->findText(item));
      QCOMPARE(box->currentText(), item);
      window->close();
    }
    const QSettings settings(folder.SettingsFile(), app::SettingsFormat());
    QCOMPARE(settings.value(QStringLiteral("SimultaneousConversions")).toString(), stored);
    TestWindow again(folder);
    again.Start();
    QCOMPARE(SimultaneousBox(again)->currentText(), item);
  }

  // A settings file written before the choice existed, or with a value out of range: one at a time.
  void aStoredChoiceIsReadBackOrOneAtATime_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("shown");
    QTest::newRow("missing") << QByteArray() << QStringLiteral("1");
    QTest::newRow("two") << QByteArray("SimultaneousConversions=2\n") << QStringLiteral("2");
    QTest::newRow("out of range") << QByteArray("SimultaneousConversions=9\n") << QStringLiteral("1");
    QTest::newRow("not a number") << QByteArray("SimultaneousConversions=many\n") << QStringLiteral("1");
  }

  void aStoredChoiceIsReadBackOrOneAtATime() {
    QFETCH(QByteArray, line);
    QFETCH(QString, shown);
    TestFolder folder;
    {
      TestWindow window(folder);
      window.Start();
      window->close();
    }
    folder.WriteSettingsText(folder.SettingsText() + line);
    TestWindow window(folder);
    window.Start();
    QCOMPARE(SimultaneousBox(window)->currentText(), shown);
  }
};

TARVELLO_APP_TEST_MAIN(SimultaneousTest)
#include "simultaneous_test.moc"
