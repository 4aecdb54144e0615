// The file list menu's "Sound track" entry: it offers the selected row's own sound tracks, keeps the one
// chosen in that row, refuses while a conversion runs, and the row's conversion takes what was chosen.
#include <QComboBox>
#include <QFileInfo>
#include <QMenu>
#include <QRegularExpression>
#include <QTableView>
#include <cmath>

#include "app_test_support.h"

using app::kColumnProgress;
using app_test::LogOutcomes;
using app_test::StartWithProfile;
using app_test::TestFolder;
using app_test::TestWindow;
using profiles::SoundTrackChoice;

namespace {

// A run's bound only catches a hang: converting the 1 s clip takes a second or two; the bound leaves room for
// a machine many times slower under a sanitizer.
constexpr int kRunTimeout = 480000;
constexpr int kMenuTimeout = 10000;
const QString kProfile = QStringLiteral("MKV - Matroska Video (*.mkv)");

// 1 s of video with two sound tracks: a 440 Hz tone as English stereo, then a 660 Hz tone as French 5.1.
QString TwoSoundTracksMkv() {
  return app_test::ToQString(media_test::Fixture(
      "app_two_sound_tracks.mkv",
      "-f lavfi -i testsrc=size=176x144:rate=25:duration=1 -f lavfi -i sine=frequency=440:duration=1 "
      "-f lavfi -i sine=frequency=660:duration=1 -map 0 -map 1 -map 2 -c:v mpeg4 -q:v 5 -c:a aac "
      "-ac:a:0 2 -ac:a:1 6 -metadata:s:a:0 language=eng -metadata:s:a:1 language=fre"));
}

// 1 s of video without sound.
QString SilentMkv() {
  return app_test::ToQString(media_test::Fixture(
      "app_no_sound.mkv", "-f lavfi -i testsrc=size=176x144:rate=25:duration=1 -c:v mpeg4"));
}

// The sound tracks of a file as ffprobe reads them, in order: "<channels>,<language>".
QStringList SoundTracksOf(const QString& path) {
  const media_test::CommandResult probed = media_test::RunCommand(
      "ffprobe -v error -select_streams a -show_entries stream=channels:stream_tags=language -of csv=p=0 " +
      media_test::Quoted(app_test::ToPath(path)) + " 2>/dev/null");
  return QString::fromStdString(probed.Output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The pitch of the tone on a sound track (numbered from 0), from how often its mono mix crosses zero; 0 when
// it cannot be read.
double ToneOf(const QString& path, int track) {
  const media_test::CommandResult measured =
      media_test::RunCommand("ffmpeg -nostdin -i " + media_test::Quoted(app_test::ToPath(path)) +
                             " -map 0:a:" + std::to_string(track) +
                             " -af aformat=sample_rates=48000:channel_layouts=mono,astats -f null - 2>&1");
  const QRegularExpression rate(QStringLiteral("Zero crossings rate: ([0-9.]+)"));
  double crossings_per_sample = 0;
  for (const QRegularExpressionMatch& match : rate.globalMatch(QString::fromStdString(measured.Output)))
    crossings_per_sample = match.captured(1).toDouble();
  return crossings_per_sample * 48000 / 2;
}

// The texts of the submenu's entries, and which of them are checked.
struct MenuEntries {
  QStringList Texts;
  QStringList Names;
  QStringList Checked;
};

MenuEntries EntriesOf(const QMenu& menu) {
  MenuEntries entries;
  for (const QAction* action : menu.actions()) {
    entries.Texts << action->text();
    entries.Names << action->objectName();
    if (action->isCheckable() && action->isChecked()) entries.Checked << action->objectName();
  }
  return entries;
}

class SoundTrackMenuTest : public QObject {
  Q_OBJECT

 private slots:
  // number: the sound track chosen in the menu, 0 to leave "All", the default. tracks and tones: the
  // output's sound tracks ("<channels>,<language>") and the pitch of each. The profile's "Audio Channels" is
  // stereo, so the French 5.1 track comes out mixed down to two channels.
  void theChosenSoundTrackIsTheOneConverted_data() {
    QTest::addColumn<int>("number");
    QTest::addColumn<QStringList>("tracks");
    QTest::addColumn<QList<double>>("tones");
    QTest::newRow("all, the default") << 0 << QStringList{"2,eng", "2,fre"} << QList<double>{440, 660};
    QTest::newRow("the second") << 2 << QStringList{"2,fre"} << QList<double>{660};
  }

  void theChosenSoundTrackIsTheOneConverted() {
    QFETCH(int, number);
    QFETCH(QStringList, tracks);
    QFETCH(QList<double>, tones);
    TestFolder folder;
    const QString output = folder.Folder(QStringLiteral("out"));
    const QString source = app_test::CopyAs(TwoSoundTracksMkv(), folder.Path(), QStringLiteral("two.mkv"));
    const QString silent = app_test::CopyAs(SilentMkv(), folder.Path(), QStringLiteral("silent.mkv"));
    QVERIFY(!source.isEmpty() && !silent.isEmpty());
    TestWindow window(folder);
    StartWithProfile(window, output, kProfile);
    QVERIFY(window.AddAndWait({source, silent}));
    app::FileListModel& files = window->Files();
    QCOMPARE(files.Count(), 2);
    QCOMPARE(files.SoundTrackLabels(1), QStringList());
    files.SetChecked(1, false);

    auto* view = window->findChild<QTableView*>(QStringLiteral("ListView1"));
    auto* list_menu = window->findChild<QMenu*>(QStringLiteral("PopupMenuList"));
    auto* sound_menu = window->findChild<QMenu*>(QStringLiteral("menuSoundTrack"));
    QVERIFY(view != nullptr && list_menu != nullptr && sound_menu != nullptr);
    QCOMPARE(sound_menu->title(), QStringLiteral("Sound track"));
    const auto pop_up_at_row = [&](int row) {
      const int row_height = view->rowHeight(0);
      emit view->customContextMenuRequested(QPoint(5, row * row_height + row_height / 2));
    };
    const auto close_menu = [&] {
      list_menu->hide();
      QTRY_VERIFY_WITH_TIMEOUT(!list_menu->isVisible(), kMenuTimeout);
    };

    // A row without sound has nothing to choose.
    pop_up_at_row(1);
    QTRY_VERIFY_WITH_TIMEOUT(list_menu->isVisible(), kMenuTimeout);
    QVERIFY(!sound_menu->menuAction()->isEnabled());
    close_menu();

    // The row with two: "All", checked until another is chosen, then each track by its label.
    pop_up_at_row(0);
    QTRY_VERIFY_WITH_TIMEOUT(list_menu->isVisible(), kMenuTimeout);
    QVERIFY(sound_menu->menuAction()->isEnabled());
    MenuEntries entries = EntriesOf(*sound_menu);
    QCOMPARE(entries.Names, QStringList({"actionSoundTrackAll", "actionSoundTrack1", "actionSoundTrack2"}));
    QCOMPARE(entries.Texts.size(), 3);
    QCOMPARE(entries.Texts[0], QStringLiteral("All"));
    QVERIFY2(entries.Texts[1].startsWith(QStringLiteral("1: English, ")), qPrintable(entries.Texts[1]));
    QVERIFY2(entries.Texts[2].startsWith(QStringLiteral("2: French, ")) &&
                 entries.Texts[2].endsWith(QStringLiteral(" 5.1")),
             qPrintable(entries.Texts[2]));
    QCOMPARE(entries.Texts.mid(1), files.SoundTrackLabels(0));
    QCOMPARE(entries.Checked, QStringList{"actionSoundTrackAll"});

    const QString chosen =
        QStringLiteral("actionSoundTrack") + (number == 0 ? QStringLiteral("All") : QString::number(number));
    if (number != 0) window.Action(qPrintable(chosen)).trigger();
    QCOMPARE(EntriesOf(*sound_menu).Checked, QStringList{chosen});
    close_menu();
    const SoundTrackChoice expected = number == 0 ? SoundTrackChoice::All() : SoundTrackChoice::Track(number);
    QVERIFY(files.Row(0).SoundTrack == expected);
    QVERIFY(files.Row(1).SoundTrack == SoundTrackChoice::All());
    // Shown again for the row, the menu checks its choice.
    pop_up_at_row(0);
    QTRY_VERIFY_WITH_TIMEOUT(list_menu->isVisible(), kMenuTimeout);
    QCOMPARE(EntriesOf(*sound_menu).Checked, QStringList{chosen});
    close_menu();

    // While the row converts, its choice stays as it is and the menu does not open.
    window->Queue().ButtonRipNowClick();
    window->Queue().Timer().stop();
    window->Queue().Timer1Timer();
    QVERIFY(window->ControlsLocked());
    window.Action(number == 0 ? "actionSoundTrack1" : "actionSoundTrackAll").trigger();
    QVERIFY(files.Row(0).SoundTrack == expected);
    pop_up_at_row(0);
    QVERIFY(!list_menu->isVisible());

    QSignalSpy completed(&window->Queue(), &app::QueueController::RunCompleted);
    window->Queue().Timer().start();
    QVERIFY(completed.wait(kRunTimeout) || completed.count() > 0);
    QCOMPARE(files.Text(0, kColumnProgress), QStringLiteral("Done"));
    QCOMPARE(LogOutcomes(folder), QStringList{"Done"});

    const QString converted = output + QStringLiteral("/two.mkv");
    QVERIFY2(app_test::DecodesCleanly(converted), qPrintable(converted));
    QCOMPARE(SoundTracksOf(converted), tracks);
    for (int track = 0; track < tones.size(); ++track) {
      const double tone = ToneOf(converted, track);
      QVERIFY2(std::abs(tone - tones[track]) < tones[track] * 0.1,
               qPrintable(QStringLiteral("track %1: %2 Hz").arg(track).arg(tone)));
    }
  }
};

}  // namespace

TARVELLO_APP_TEST_MAIN(SoundTrackMenuTest)
#include "sound_track_menu_test.moc"
