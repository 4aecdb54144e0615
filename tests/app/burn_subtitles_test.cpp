// "Burn in subtitles" on the "Detailed Output Settings" tab: the chosen track is drawn into the converted
// picture, the choice is greyed for sound-only profiles and while a conversion runs, it is not kept for the
// next start, and the tab's nine rows fit their page in every skin.
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QTabWidget>

#include "app/skins.h"
#include "app_test_support.h"
#include "support/carried_media.h"

using app::kColumnProgress;
using app_test::LogOutcomes;
using app_test::TestFolder;
using app_test::TestWindow;

namespace {

// A run's bound only catches a hang: converting the 2 s clip takes a second or two; the bound leaves room for
// a machine many times slower under a sanitizer.
constexpr int kRunTimeout = 480000;
const QString kVideoProfile = QStringLiteral("MP4 - MPEG4 Video (*.mp4)");
const QString kSoundProfile = QStringLiteral("MP3 - Mpeg Layer3 Audio (*.mp3)");

QComboBox& ComboOf(TestWindow& window, const char* name) {
  auto* box = window->findChild<QComboBox*>(QLatin1String(name));
  if (box == nullptr) qFatal("the window has no list %s", name);
  return *box;
}

// Chooses a profile as a user does.
void ChooseProfile(TestWindow& window, const QString& profile) {
  QComboBox& formats = ComboOf(window, "ComboOutputFormat");
  const int row = formats.findText(profile);
  QVERIFY2(row >= 0, qPrintable(profile));
  formats.setCurrentIndex(row);
  emit formats.activated(row);
  QCOMPARE(formats.currentText(), profile);
}

// The label beside the burn-in list.
QLabel* BurnLabel(QWidget& page) {
  for (QLabel* label : page.findChildren<QLabel*>()) {
    if (label->text() == QStringLiteral("Burn in subtitles :")) return label;
  }
  return nullptr;
}

int SubtitleStreamsOf(const QString& path) {
  const media_test::CommandResult probed =
      media_test::RunCommand("ffprobe -v error -select_streams s -show_entries stream=index -of csv=p=0 " +
                             media_test::Quoted(app_test::ToPath(path)) + " 2>/dev/null");
  return probed.Status == 0
             ? static_cast<int>(
                   QString::fromStdString(probed.Output).split(QLatin1Char('\n'), Qt::SkipEmptyParts).size())
             : -1;
}

}  // namespace

class BurnSubtitlesTest : public QObject {
  Q_OBJECT

 private slots:
  void cleanup() { qApp->setStyleSheet({}); }

  // A black clip with a subtitle file beside it: "Track 1" draws the file's cue (0.3 s to 1.5 s) into the
  // lower part of the picture while it shows, and the output carries no subtitle track.
  void theChosenTrackIsDrawnIntoTheConvertedPicture() {
    TestFolder folder;
    const QString output = folder.Folder(QStringLiteral("out"));
    const QString source = app_test::CopyAs(app_test::ToQString(media_test::DarkClip()), folder.Path(),
                                            QStringLiteral("movie.mp4"));
    QVERIFY(!source.isEmpty());
    {
      QFile subtitles(folder.File(QStringLiteral("movie.srt")));
      QVERIFY(subtitles.open(QIODevice::WriteOnly));
      subtitles.write("1\n00:00:00,300 --> 00:00:01,500\nXXXXXXXX\n");
    }

    {
      TestWindow window(folder);
      window.Start();
      window.Dialogs().FolderAnswers.push_back(output);
      window->ButtonBrowseForFolderClick();
      ChooseProfile(window, kVideoProfile);
      QComboBox& burn = ComboOf(window, "ComboBurnSubtitles");
      auto* page = window->findChild<QWidget*>(QStringLiteral("TabSheetDetailedSettings"));
      QVERIFY(page != nullptr && burn.parentWidget() == page);
      QLabel* label = BurnLabel(*page);
      QVERIFY(label != nullptr);
      QStringList items;
      for (int at = 0; at < burn.count(); ++at)
        items << burn.itemText(at);
      QCOMPARE(items, QStringList({"Off", "Track 1", "Track 2", "Track 3", "Track 4", "Track 5", "Track 6"}));
      QCOMPARE(burn.currentText(), QStringLiteral("Off"));
      QCOMPARE(window->Choices().BurnSubtitles, 0);
      QVERIFY(burn.isEnabled() && label->isEnabled());

      // A sound-only profile has no picture to draw into; back on a video profile the list is there again.
      ChooseProfile(window, kSoundProfile);
      QVERIFY(!burn.isEnabled() && !label->isEnabled());
      ChooseProfile(window, kVideoProfile);
      QVERIFY(burn.isEnabled() && label->isEnabled());

      burn.setCurrentIndex(burn.findText(QStringLiteral("Track 1")));
      QCOMPARE(window->Choices().BurnSubtitles, 1);

      QVERIFY(window.AddAndWait({source}));
      app::FileListModel& files = window->Files();
      QCOMPARE(files.Count(), 1);
      // While the job runs the list is locked with the other controls.
      window->Queue().ButtonRipNowClick();
      window->Queue().Timer().stop();
      window->Queue().Timer1Timer();
      QVERIFY(window->ControlsLocked());
      QVERIFY(!burn.isEnabled());
      QSignalSpy completed(&window->Queue(), &app::QueueController::RunCompleted);
      window->Queue().Timer().start();
      QVERIFY(completed.wait(kRunTimeout) || completed.count() > 0);
      QCOMPARE(LogOutcomes(folder, true), QStringList{"Done"});
      QCOMPARE(files.Text(0, kColumnProgress), QStringLiteral("Done"));
      QTRY_VERIFY_WITH_TIMEOUT(!window->ControlsLocked(), 10000);
      QVERIFY(burn.isEnabled());
      QCOMPARE(burn.currentText(), QStringLiteral("Track 1"));

      const QString converted = output + QStringLiteral("/movie.mp4");
      QVERIFY2(app_test::DecodesCleanly(converted), qPrintable(converted));
      QCOMPARE(SubtitleStreamsOf(converted), 0);
      const media_test::GreyPicture before = media_test::GreyPictureAt(app_test::ToPath(converted), 0.1);
      const media_test::GreyPicture showing = media_test::GreyPictureAt(app_test::ToPath(converted), 1.0);
      QVERIFY(before.Width > 0 && showing.Width > 0);
      QCOMPARE(before.BrightIn(0, 0, before.Width, before.Height), 0);
      const int half = showing.Height / 2;
      const int drawn = showing.BrightIn(0, half, showing.Width, showing.Height);
      // Eight capital letters, each with some pixels of its own.
      QVERIFY2(drawn >= 8 * 6, qPrintable(QString::number(drawn)));
      QCOMPARE(showing.BrightIn(0, 0, showing.Width, half), 0);

      QVERIFY(window->close());
    }

    // The choice is not kept: the next start draws nothing in unless asked again.
    TestWindow again(folder);
    again.Start();
    QCOMPARE(ComboOf(again, "ComboBurnSubtitles").currentText(), QStringLiteral("Off"));
    QCOMPARE(again->Choices().BurnSubtitles, 0);
  }

  // Every row of the tab, the ninth included, lies inside its page, whole and apart from the others,
  // whatever the skin makes of the lists' heights; its caption fits its label.
  void theDetailedSettingsFitTheirPageInEverySkin_data() {
    QTest::addColumn<int>("tag");
    for (const app::Skin& skin : app::Skins())
      QTest::newRow(skin.MenuText) << skin.Tag;
  }

  void theDetailedSettingsFitTheirPageInEverySkin() {
    QFETCH(int, tag);
    TestFolder folder;
    TestWindow window(folder);
    window.Start();
    window->SkinChosen(tag);
    auto* tabs = window->findChild<QTabWidget*>(QStringLiteral("PageControl1"));
    auto* page = window->findChild<QWidget*>(QStringLiteral("TabSheetDetailedSettings"));
    QVERIFY(tabs != nullptr && page != nullptr);
    tabs->setCurrentWidget(page);
    QVERIFY(QTest::qWaitForWindowExposed(&window.Window()));
    QCoreApplication::processEvents();

    const QList<QComboBox*> lists = page->findChildren<QComboBox*>(Qt::FindDirectChildrenOnly);
    const QList<QLabel*> labels = page->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
    QCOMPARE(lists.size(), 10);
    QCOMPARE(labels.size(), 10);
    QVERIFY(lists.contains(&ComboOf(window, "ComboBurnSubtitles")));
    QVERIFY(lists.contains(&ComboOf(window, "ComboTargetSize")));
    const QRect inside = page->rect();
    QList<QWidget*> controls;
    for (QComboBox* list : lists) {
      controls << list;
      QVERIFY2(list->height() >= list->minimumHeight(), qPrintable(list->objectName()));
    }
    for (QLabel* label : labels) {
      controls << label;
      QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width(),
               qPrintable(label->text()));
    }
    const auto name_of = [](const QWidget* control) {
      const auto* label = qobject_cast<const QLabel*>(control);
      return label != nullptr ? label->text() : control->objectName();
    };
    for (const QWidget* control : controls) {
      QVERIFY2(inside.contains(control->geometry()), qPrintable(name_of(control)));
      for (const QWidget* other : controls) {
        QVERIFY2(other == control || !control->geometry().intersects(other->geometry()),
                 qPrintable(name_of(control) + QStringLiteral(" overlaps ") + name_of(other)));
      }
    }
  }
};

TARVELLO_APP_TEST_MAIN(BurnSubtitlesTest)
#include "burn_subtitles_test.moc"
