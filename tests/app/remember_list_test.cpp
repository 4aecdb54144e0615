// "Remember the list": off by default; when on, the list with its check boxes and outcomes comes back at the
// next start, a file that has gone shows "Missing" and cannot be checked, a damaged list file gives an empty
// list, and the file is replaced whole or not at all.
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <filesystem>

#include "app_test_support.h"
#include "listing/list_file.h"

using app::kColumnProgress;
using app::kColumnSize;
using app_test::TestFolder;
using app_test::TestWindow;

namespace {

QByteArray Contents(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Starts a window as tarvello starts and waits until the kept list, if any, is read back.
void StartAndWaitForTheList(TestWindow& window) {
  QSignalSpy finished(&window.Window(), &app::TForm1::IntakeFinished);
  window.Start();
  if (window->IntakeRunning()) QVERIFY(finished.wait(60000) || finished.count() > 0);
  QVERIFY(!window->IntakeRunning());
}

// A window with "Remember the list" turned on through its menu, closed again.
void TurnOnAndClose(const TestFolder& folder) {
  TestWindow window(folder);
  window.Start();
  QVERIFY(!window.Action("actionRememberList").isChecked());
  window.Action("actionRememberList").trigger();
  QVERIFY(window.Action("actionRememberList").isChecked());
  QVERIFY(window->close());
}

}  // namespace

class RememberListTest : public QObject {
  Q_OBJECT

 private slots:
  void rowsComeBackWithChecksAndOutcomesAndGoneFilesAreMissing() {
    TestFolder folder;
    const QString media = folder.Folder(QStringLiteral("media"));
    const QString kept = app_test::CopyAs(app_test::media::VideoMp4(), media, QStringLiteral("kept one.mp4"));
    const QString gone = app_test::CopyAs(app_test::media::VideoMp4(), media, QStringLiteral("gone.mp4"));
    QVERIFY(!kept.isEmpty() && !gone.isEmpty());
    QString kept_size;
    {
      TestWindow window(folder);
      window.Start();
      window.Action("actionRememberList").trigger();
      QVERIFY(window.AddAndWait({kept, gone}));
      app::FileListModel& files = window->Files();
      QCOMPARE(files.Count(), 2);
      // Unchecked as the user does, in the list; an outcome as a run leaves it.
      QVERIFY(files.setData(files.index(0, 0), Qt::Unchecked, Qt::CheckStateRole));
      files.SetOutcome(0, app::RowState::kFailed, QStringLiteral("the output has no audio"));
      kept_size = files.Text(0, kColumnSize);
      QVERIFY(!kept_size.isEmpty());
      // Written at once, not only at close.
      const auto written = listing::ReadListFile(app::ToLocalName(folder.ListFile()));
      QVERIFY(written.has_value());
      QCOMPARE(written->size(), std::size_t{2});
      QCOMPARE((*written)[0].Checked, false);
      QCOMPARE(QString::fromStdString((*written)[0].Outcome), QStringLiteral("Fail"));
      QVERIFY(window->close());
    }
    QVERIFY(QFile::remove(gone));

    TestWindow window(folder);
    StartAndWaitForTheList(window);
    QVERIFY(window.Action("actionRememberList").isChecked());
    app::FileListModel& files = window->Files();
    QCOMPARE(files.Count(), 2);
    QCOMPARE(files.Caption(0), kept);
    QCOMPARE(files.Caption(1), gone);
    QCOMPARE(files.IsChecked(0), false);
    QCOMPARE(files.Text(0, kColumnProgress), QStringLiteral("Fail"));
    QCOMPARE(files.ToolTip(0, kColumnProgress), QStringLiteral("the output has no audio"));
    QCOMPARE(files.Text(0, kColumnSize), kept_size);  // read again by the intake
    QVERIFY(files.flags(files.index(0, 0)).testFlag(Qt::ItemIsUserCheckable));

    QCOMPARE(files.Text(1, kColumnProgress), QStringLiteral("Missing"));
    QCOMPARE(files.IsChecked(1), false);
    QVERIFY(!files.flags(files.index(1, 0)).testFlag(Qt::ItemIsUserCheckable));
    // Nothing checks it again: not the user, not "Check All Items", not a later intake clearing "Progress".
    QVERIFY(!files.setData(files.index(1, 0), Qt::Checked, Qt::CheckStateRole));
    window.Action("actionCheckAll").trigger();
    QCOMPARE(files.IsChecked(0), true);
    QCOMPARE(files.IsChecked(1), false);
    QVERIFY(window.AddAndWait({app_test::media::VideoMp4()}));
    QCOMPARE(files.Text(1, kColumnProgress), QStringLiteral("Missing"));
    QCOMPARE(files.IsChecked(1), false);
    QVERIFY(!QFile::exists(folder.ListFile() + QStringLiteral(".tmp")));
  }

  void filesNamedAtStartComeAfterTheKeptList() {
    TestFolder folder;
    const QString media = folder.Folder(QStringLiteral("media"));
    const QString first = app_test::CopyAs(app_test::media::VideoMp4(), media, QStringLiteral("first.mp4"));
    const QString named = app_test::CopyAs(app_test::media::VideoMp4(), media, QStringLiteral("named.mp4"));
    {
      TestWindow window(folder);
      window.Start();
      window.Action("actionRememberList").trigger();
      QVERIFY(window.AddAndWait({first}));
      QVERIFY(window->close());
    }
    TestWindow window(folder);
    QSignalSpy finished(&window.Window(), &app::TForm1::IntakeFinished);
    window.Start();
    window->AddFiles({named});  // as tarvello's main adds its arguments right after the start
    QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 2 && !window->IntakeRunning(), 60000);
    QCOMPARE(window->Files().Count(), 2);
    QCOMPARE(window->Files().Caption(0), first);
    QCOMPARE(window->Files().Caption(1), named);
  }

  void closingWhileTheListIsReadBackKeepsItWhole() {
    TestFolder folder;
    const QString media = folder.Folder(QStringLiteral("media"));
    QStringList names;
    for (const char* name : {"a.mp4", "b.mp4", "c.mp4", "d.mp4"})
      names << app_test::CopyAs(app_test::media::VideoMp4(), media, QLatin1String(name));
    {
      TestWindow window(folder);
      window.Start();
      window.Action("actionRememberList").trigger();
      QVERIFY(window.AddAndWait(names));
      QVERIFY(window->close());
    }
    const QByteArray kept = Contents(folder.ListFile());
    {
      TestWindow window(folder);
      window.Start();
      QVERIFY(window->close());
      // What the cancelled intake still had on its way to the window arrives now.
      QTest::qWait(200);
    }
    QCOMPARE(Contents(folder.ListFile()), kept);
  }

  void offByDefault() {
    TestFolder folder;
    {
      TestWindow window(folder);
      window.Start();
      QVERIFY(!window.Action("actionRememberList").isChecked());
      QVERIFY(window.Action("actionRememberList").isCheckable());
      QVERIFY(window.AddAndWait({app_test::media::VideoMp4()}));
      QVERIFY(window->close());
    }
    QVERIFY(!QFile::exists(folder.ListFile()));
    QVERIFY(!folder.SettingsText().contains("RememberList"));
    TestWindow window(folder);
    window.Start();
    QVERIFY(!window->IntakeRunning());
    QCOMPARE(window->Files().Count(), 0);
  }

  void turningItOffForgetsTheList() {
    TestFolder folder;
    TestWindow window(folder);
    window.Start();
    window.Action("actionRememberList").trigger();
    QVERIFY(window.AddAndWait({app_test::media::VideoMp4()}));
    QVERIFY(QFile::exists(folder.ListFile()));
    window.Action("actionRememberList").trigger();
    QVERIFY(!QFile::exists(folder.ListFile()));
    QVERIFY(window->close());
    QVERIFY(!QFile::exists(folder.ListFile()));
  }

  void damagedListFileGivesAnEmptyList_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("foreign") << QByteArray("[General]\nSkin=No Skin\n");
    QTest::newRow("cut short") << QByteArray("tarvello-list 1\nrow\t1\t/videos/a.mp4\t\t");
    QByteArray garbage;
    for (int at = 0; at < 8192; ++at)
      garbage.append(static_cast<char>((at * 7919 + 13) % 256));
    QTest::newRow("binary garbage") << garbage;
  }
  void damagedListFileGivesAnEmptyList() {
    QFETCH(QByteArray, bytes);
    TestFolder folder;
    TurnOnAndClose(folder);
    {
      QFile file(folder.ListFile());
      QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
      file.write(bytes);
    }
    TestWindow window(folder);
    StartAndWaitForTheList(window);
    QCOMPARE(window->Files().Count(), 0);
    // The window goes on: a file added is kept in a good list again.
    QVERIFY(window.AddAndWait({app_test::media::VideoMp4()}));
    const auto rows = listing::ReadListFile(app::ToLocalName(folder.ListFile()));
    QVERIFY(rows.has_value());
    QCOMPARE(rows->size(), std::size_t{1});
  }

  void aFailedWriteLeavesTheOldListWhole() {
    TestFolder folder;
    TestWindow window(folder);
    window.Start();
    window.Action("actionRememberList").trigger();
    QVERIFY(window.AddAndWait({app_test::media::VideoMp4(), app_test::media::SoundMp3()}));
    const QByteArray before = Contents(folder.ListFile());
    QVERIFY(before.startsWith("tarvello-list 1\n"));
    QVERIFY(!QFile::exists(folder.ListFile() + QStringLiteral(".tmp")));
    // A folder where the temporary file goes: every write fails, for root too.
    QVERIFY(QDir().mkpath(folder.ListFile() + QStringLiteral(".tmp")));
    window->SetAllChecked(false);
    window->ButtonClearListClick();
    QCOMPARE(window->Files().Count(), 0);
    QVERIFY(window->close());
    QCOMPARE(Contents(folder.ListFile()), before);
  }
};

TARVELLO_APP_TEST_MAIN(RememberListTest)
#include "remember_list_test.moc"
