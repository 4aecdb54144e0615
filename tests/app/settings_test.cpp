// The settings kept between runs: the first run's choices, what one run leaves for the next, "Exit" that
// keeps the store as it was, how each stored value is read, and damaged stores that give the first run's
// choices without bringing the window down.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>

#include "app/skins.h"
#include "app/videos_folder.h"
#include "app_test_support.h"
#include "profiles/output_formats.h"
#include "profiles/parameter_lists.h"

using app_test::S;
using app_test::TestFolder;
using app_test::TestWindow;
using profiles::WindowChoices;

namespace {

// The ten keys the program writes to its store. They are checked only with contains(), so their
// order here does not matter.
const QStringList kAllValues = {
    QStringLiteral("Skin"),         QStringLiteral("Output Folder"), QStringLiteral("ComboOutputFormat"),
    QStringLiteral("Overwrite"),    QStringLiteral("LetterBox"),     QStringLiteral("VideoQuality"),
    QStringLiteral("AudioQuality"), QStringLiteral("Tabsheet"),      QStringLiteral("FormTop"),
    QStringLiteral("FormLeft")};

// Looks up a row by its exact text in the output-format list, so the tests do not hard-code rows
// that depend on the profile list. The caller in choicesOfOneRunAreRestoredInTheNext checks that
// the row came out above zero before relying on it.
int RowOf(app::TForm1& window, const char* text) {
  return window.Choices().ComboOutputFormat.IndexOf(text);
}

// A complete, valid store: MKV, "Higher" for both qualities, the skin "Opus (internal)", the folder given.
void WriteValidStore(const TestFolder& folder, const QString& output_folder) {
  // The store is an INI file in the test folder. QSettings writes out pending values when it is
  // destroyed, so the file is complete once this function returns.
  QSettings store(folder.SettingsFile(), QSettings::IniFormat);
  store.setValue(QStringLiteral("Skin"), QStringLiteral("Opus (internal)"));
  store.setValue(QStringLiteral("Output Folder"), output_folder);
  // The tests below expect row 12 to read back as MKV, with the format code "MKV".
  store.setValue(QStringLiteral("ComboOutputFormat"), 12);
  // 1 turns overwrite on. The first run stores 0.
  store.setValue(QStringLiteral("Overwrite"), 1);
  // Letterbox row 0 is "None". The first run stores 1, "Add LetterBox".
  store.setValue(QStringLiteral("LetterBox"), 0);
  // Quality rows, as the tests read them: 0 "Highest", 1 "Higher", 2 "Normal", 3 "Lower", 4
  // "Lowest".
  store.setValue(QStringLiteral("VideoQuality"), 1);
  store.setValue(QStringLiteral("AudioQuality"), 1);
  // Tabsheet counts from one: 1 shows tab index 0, and showing tab index 1 stores 2.
  store.setValue(QStringLiteral("Tabsheet"), 1);
  // Top 20 and left 30 come back as the window position QPoint(30, 20), x first.
  store.setValue(QStringLiteral("FormTop"), 20);
  store.setValue(QStringLiteral("FormLeft"), 30);
}

// The Skin menu entry that is checked, by tag; -1 when none or more than one is.
int CheckedSkinTag(TestWindow& window) {
  // Stays -1 until a checked entry is found, so "none checked" also gives -1.
  int checked = -1;
  for (const app::Skin& skin : app::Skins()) {
    // Each skin's menu action is found by the name "actionSkin" followed by its tag, e.g.
    // "actionSkin56".
    QAction* action = window->Action(QStringLiteral("actionSkin") + QString::number(skin.Tag));
    // A skin with no action, or an unchecked one, is passed over.
    if (action == nullptr || !action->isChecked()) continue;
    // A second checked entry makes the result -1. If tags 50 and 52 are both checked, the loop
    // sets 50, then returns -1 at 52, so a test expecting 50 fails.
    if (checked != -1) return -1;
    checked = skin.Tag;
  }
  return checked;
}

int ShownTab(TestWindow& window) {
  // Zero-based index of the tab the widget shows. Compare the one-based Tabsheet value in the
  // store.
  return window->findChild<QTabWidget*>(QStringLiteral("PageControl1"))->currentIndex();
}

}  // namespace

// Each private slot is one test. A slot ending in _data supplies the rows for the slot of the same
// name, and init runs before every test.
class SettingsTest : public QObject {
  Q_OBJECT

 private slots:
  // The style sheet belongs to the whole application and a skin sets it. Clearing it here keeps
  // one test's skin out of the next test's styleSheet().isEmpty() checks.
  void init() { qApp->setStyleSheet({}); }

  // No store exists in a fresh TestFolder, so this run takes every first-run choice.
  void firstRunOpensWithTheFirstRunChoicesAndWritesEveryValue() {
    TestFolder folder;
    TestWindow window(folder);
    window.Start();
    // Waiting until the window is shown lets the start-up restoring, including the move to its
    // position, finish before anything is checked.
    QVERIFY(QTest::qWaitForWindowExposed(&window.Window()));

    const WindowChoices& choices = window->Choices();
    // Row 2 is the first run's format, 3GP. LastFormatIndex records the same row.
    QCOMPARE(choices.ComboOutputFormat.Selected, 2);
    QCOMPARE(S(choices.ComboOutputFormat.SelectedText()),
             QStringLiteral("3GP - Mobile Video Format (*.3gp)"));
    QCOMPARE(choices.LastFormatIndex, 2);
    QCOMPARE(S(choices.CurrentFormatCode), QStringLiteral("3GP"));
    QCOMPARE(S(choices.ComboVideoQuality.SelectedText()), QStringLiteral("Normal"));
    QCOMPARE(S(choices.ComboAudioQuality.SelectedText()), QStringLiteral("Normal"));
    QCOMPARE(S(choices.ComboBoxLetterbox.SelectedText()), QStringLiteral("Add LetterBox"));
    QVERIFY(!choices.Overwrite);
    // The first-run output folder these tests use is "videos" inside the test folder.
    const QString videos = folder.File(QStringLiteral("videos"));
    QCOMPARE(app_test::ToQString(choices.OutputFolder), videos);
    QCOMPARE(window->findChild<QLineEdit*>(QStringLiteral("EditOutputFolder"))->text(), videos);
    // Skins are off, and tag 50 ("No Skin") is the one checked, so no style sheet is set.
    QVERIFY(!window->State().SkinsOn);
    QCOMPARE(CheckedSkinTag(window), 50);
    QVERIFY(qApp->styleSheet().isEmpty());
    // The first-run position is left 150, top 5.
    QCOMPARE(window->State().SavedLeft, 150);
    QCOMPARE(window->State().SavedTop, 5);
    QCOMPARE(window->pos(), QPoint(150, 5));
    QCOMPARE(ShownTab(window), 0);
    // The widgets show the same.
    QCOMPARE(window->findChild<QComboBox*>(QStringLiteral("ComboOutputFormat"))->currentText(),
             QStringLiteral("3GP - Mobile Video Format (*.3gp)"));
    QCOMPARE(window->findChild<QComboBox*>(QStringLiteral("ComboVideoQuality"))->currentText(),
             QStringLiteral("Normal"));
    QVERIFY(!window->findChild<QCheckBox*>(QStringLiteral("CheckBoxOverwrite"))->isChecked());
    // A first run opens no dialog.
    QVERIFY(window.Dialogs().Calls.empty());

    // The store is read right after Start, without closing, so the first run writes every value at
    // start-up.
    QSettings store(folder.SettingsFile(), QSettings::IniFormat);
    for (const QString& key : kAllValues)
      QVERIFY2(store.contains(key), qPrintable(key));
    // The first run writes 2 for Normal quality, 1 for "Add LetterBox" and 1 for the first tab.
    QCOMPARE(store.value(QStringLiteral("Skin")).toString(), QStringLiteral("No Skin"));
    QCOMPARE(store.value(QStringLiteral("Output Folder")).toString(), videos);
    QCOMPARE(store.value(QStringLiteral("ComboOutputFormat")).toInt(), 2);
    QCOMPARE(store.value(QStringLiteral("Overwrite")).toInt(), 0);
    QCOMPARE(store.value(QStringLiteral("LetterBox")).toInt(), 1);
    QCOMPARE(store.value(QStringLiteral("VideoQuality")).toInt(), 2);
    QCOMPARE(store.value(QStringLiteral("AudioQuality")).toInt(), 2);
    QCOMPARE(store.value(QStringLiteral("Tabsheet")).toInt(), 1);
    // The position is only checked to parse as a whole number from its text, not for a particular
    // value.
    bool top_is_number = false;
    bool left_is_number = false;
    store.value(QStringLiteral("FormTop")).toString().toInt(&top_is_number);
    store.value(QStringLiteral("FormLeft")).toString().toInt(&left_is_number);
    QVERIFY(top_is_number && left_is_number);
  }

  // After a first run the quality lists show "Normal"; the first change of output format keeps it.
  void firstFormatChangeAfterAFirstRunKeepsNormalQuality() {
    TestFolder folder;
    TestWindow window(folder);
    window.Start();
    // UserChose goes through the binding, as a user's pick would. That way the format-change
    // handling runs, rather than only the field being set.
    window->Binding().UserChose(&WindowChoices::ComboOutputFormat,
                                RowOf(window.Window(), "MP4 - MPEG4 Video (*.mp4)"));
    QCOMPARE(S(window->Choices().CurrentFormatCode), QStringLiteral("MP4"));
    QCOMPARE(S(window->Choices().ComboVideoQuality.SelectedText()), QStringLiteral("Normal"));
    QCOMPARE(S(window->Choices().ComboAudioQuality.SelectedText()), QStringLiteral("Normal"));
  }

  // One run's changes are written when it closes and read back by a second window on the same
  // folder.
  void choicesOfOneRunAreRestoredInTheNext() {
    TestFolder folder;
    const QString output = folder.Folder(QStringLiteral("converted"));
    // Set inside the block, then checked after it, so a failed lookup cannot pass unnoticed.
    int mp4_row = -1;
    {
      // The first window is destroyed at the end of this block, before the store is read.
      TestWindow first(folder);
      first.Start();
      QVERIFY(QTest::qWaitForWindowExposed(&first.Window()));
      mp4_row = RowOf(first.Window(), "MP4 - MPEG4 Video (*.mp4)");
      first->Binding().UserChose(&WindowChoices::ComboOutputFormat, mp4_row);
      // Video row 0 is "Highest", audio row 3 is "Lower" and letterbox row 0 is "None". None of
      // these is a first-run value, so restoring each can be seen.
      first->Binding().UserChose(&WindowChoices::ComboVideoQuality, 0);
      first->Binding().UserChose(&WindowChoices::ComboAudioQuality, 3);
      first->Binding().UserChose(&WindowChoices::ComboBoxLetterbox, 0);
      // A click turns overwrite from its first-run off to on.
      first->findChild<QCheckBox*>(QStringLiteral("CheckBoxOverwrite"))->click();
      // Tab index 1 should be stored as 2.
      first->findChild<QTabWidget*>(QStringLiteral("PageControl1"))->setCurrentIndex(1);
      // Tag 56 should be stored by the name "MacOS2 (internal)".
      first.Action("actionSkin56").trigger();
      // The folder dialog's answer is trimmed.
      first.Dialogs().FolderAnswers.push_back(QStringLiteral("  ") + output + QStringLiteral(" "));
      // The browse button takes the queued answer, so the stored folder shows the trim without its
      // spaces.
      first->ButtonBrowseForFolderClick();
      // Left 210, top 120 should be stored as FormLeft and FormTop.
      first->move(210, 120);
      // close() saves the store. Exit, in the next test, does not.
      QVERIFY(first->close());
    }
    QVERIFY(mp4_row > 0);

    QSettings store(folder.SettingsFile(), QSettings::IniFormat);
    QCOMPARE(store.value(QStringLiteral("Skin")).toString(), QStringLiteral("MacOS2 (internal)"));
    QCOMPARE(store.value(QStringLiteral("Output Folder")).toString(), output);
    QCOMPARE(store.value(QStringLiteral("ComboOutputFormat")).toInt(), mp4_row);
    QCOMPARE(store.value(QStringLiteral("Overwrite")).toInt(), 1);
    QCOMPARE(store.value(QStringLiteral("LetterBox")).toInt(), 0);
    QCOMPARE(store.value(QStringLiteral("VideoQuality")).toInt(), 0);
    QCOMPARE(store.value(QStringLiteral("AudioQuality")).toInt(), 3);
    // Tab index 1 was shown, so 2 is stored.
    QCOMPARE(store.value(QStringLiteral("Tabsheet")).toInt(), 2);
    QCOMPARE(store.value(QStringLiteral("FormLeft")).toInt(), 210);
    QCOMPARE(store.value(QStringLiteral("FormTop")).toInt(), 120);

    // A new window on the same folder reads the store the first one left.
    TestWindow second(folder);
    second.Start();
    QVERIFY(QTest::qWaitForWindowExposed(&second.Window()));
    const WindowChoices& choices = second->Choices();
    QCOMPARE(choices.ComboOutputFormat.Selected, mp4_row);
    QCOMPARE(S(choices.CurrentFormatCode), QStringLiteral("MP4"));
    // Video row 0 comes back as "Highest" and audio row 3 as "Lower".
    QCOMPARE(S(choices.ComboVideoQuality.SelectedText()), QStringLiteral("Highest"));
    QCOMPARE(S(choices.ComboAudioQuality.SelectedText()), QStringLiteral("Lower"));
    QCOMPARE(S(choices.ComboBoxLetterbox.SelectedText()), QStringLiteral("None"));
    QVERIFY(choices.Overwrite);
    QVERIFY(second->findChild<QCheckBox*>(QStringLiteral("CheckBoxOverwrite"))->isChecked());
    QCOMPARE(app_test::ToQString(choices.OutputFolder), output);
    QCOMPARE(second->findChild<QLineEdit*>(QStringLiteral("EditOutputFolder"))->text(), output);
    QCOMPARE(ShownTab(second), 1);
    // A stored skin name turns skins on and checks its menu entry, tag 56.
    QVERIFY(second->State().SkinsOn);
    QCOMPARE(CheckedSkinTag(second), 56);
    QCOMPARE(second->pos(), QPoint(210, 120));
  }

  void exitLeavesTheStoreAsItWas() {
    TestFolder folder;
    // The valid store names the test folder itself as output.
    WriteValidStore(folder, folder.Path());
    // The raw bytes are kept, so any rewrite of the file, even of the same values, would show.
    const QByteArray before = folder.SettingsText();
    {
      TestWindow window(folder);
      window.Start();
      QVERIFY(QTest::qWaitForWindowExposed(&window.Window()));
      // Format, skin and position are all changed before Exit, so a save of any of them would
      // alter the file.
      window->Binding().UserChose(&WindowChoices::ComboOutputFormat,
                                  RowOf(window.Window(), "AVI - DivX Video (*.avi)"));
      window.Action("actionSkin57").trigger();
      window->move(300, 200);
      // Exit hides the window without writing the store.
      window.Action("actionExit").trigger();
      QVERIFY(!window->isVisible());
    }
    QCOMPARE(folder.SettingsText(), before);

    // Closing instead saves what changed.
    {
      TestWindow window(folder);
      window.Start();
      // Tag 57 is stored by the name "Office2007 Blue (internal)".
      window.Action("actionSkin57").trigger();
      QVERIFY(window->close());
    }
    QVERIFY(folder.SettingsText() != before);
    QCOMPARE(QSettings(folder.SettingsFile(), QSettings::IniFormat).value(QStringLiteral("Skin")).toString(),
             QStringLiteral("Office2007 Blue (internal)"));
  }

  // Each row changes one value of a valid store (MKV, "Higher", Opus, the first tab, left 30, top 20).
  void storedValueIsReadAsItSays_data() {
    // key and value name the one stored entry to change. The other columns are what the window
    // must show after reading it.
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("tab");
    QTest::addColumn<int>("skinTag");
    QTest::addColumn<QString>("formatCode");
    QTest::addColumn<QString>("videoQuality");
    QTest::addColumn<QPoint>("restoredPosition");

    const QString higher = QStringLiteral("Higher");
    // Left 30, top 20 from the valid store, as the window position.
    const QPoint stored(30, 20);
    // Tabsheet 1 shows the first tab. Every other value tried here, including 0 and 7, shows the
    // detailed tab. Only -1 is passed over and leaves the first tab.
    QTest::newRow("Tabsheet 1: the first tab") << "Tabsheet"
                                               << "1" << 0 << 52 << "MKV" << higher << stored;
    QTest::newRow("Tabsheet 2: the detailed tab") << "Tabsheet"
                                                  << "2" << 1 << 52 << "MKV" << higher << stored;
    QTest::newRow("Tabsheet 7: the detailed tab") << "Tabsheet"
                                                  << "7" << 1 << 52 << "MKV" << higher << stored;
    QTest::newRow("Tabsheet 0: the detailed tab") << "Tabsheet"
                                                  << "0" << 1 << 52 << "MKV" << higher << stored;
    QTest::newRow("Tabsheet -1: ignored") << "Tabsheet"
                                          << "-1" << 0 << 52 << "MKV" << higher << stored;
    // The saved position keeps its start-up value.
    const QString start_up_quality = QString::fromLatin1(
        profiles::QualityLevels()[static_cast<std::size_t>(WindowChoices{}.SavedVideoQuality)].data());
    QTest::newRow("VideoQuality -1: ignored") << "VideoQuality"
                                              << "-1" << 0 << 52 << "MKV" << start_up_quality << stored;
    // 4 is the last quality row, "Lowest", and is accepted.
    QTest::newRow("VideoQuality 4: Lowest") << "VideoQuality"
                                            << "4" << 0 << 52 << "MKV" << QStringLiteral("Lowest") << stored;
    // Tag 50 means skins off. Spaces, an empty name, "No Skin" and an unknown name all give it,
    // while the format and the other values stay as stored.
    QTest::newRow("Skin of spaces: off") << "Skin"
                                         << "   " << 0 << 50 << "MKV" << higher << stored;
    QTest::newRow("Skin empty: off") << "Skin"
                                     << "" << 0 << 50 << "MKV" << higher << stored;
    QTest::newRow("Skin No Skin: off") << "Skin"
                                       << "No Skin" << 0 << 50 << "MKV" << higher << stored;
    // A known name checks its entry, tag 55.
    QTest::newRow("Skin DarkGlass") << "Skin"
                                    << "DarkGlass (internal)" << 0 << 55 << "MKV" << higher << stored;
    QTest::newRow("Skin of another program: off")
        << "Skin"
        << "Chrome (internal)" << 0 << 50 << "MKV" << higher << stored;
    // A left of -5 gives an x of 0: not -5, and not the stored 30. The top stays 20.
    QTest::newRow("FormLeft -5: ignored") << "FormLeft"
                                          << "-5" << 0 << 52 << "MKV" << higher << QPoint(0, 20);
    // A header row names no profile: the first run's row, the other values as stored.
    QTest::newRow("ComboOutputFormat on a header row") << "ComboOutputFormat"
                                                       << "0" << 0 << 52 << "3GP" << higher << stored;
    // -1 gives the first run's format row and keeps the rest.
    QTest::newRow("ComboOutputFormat -1: the first run's row")
        << "ComboOutputFormat"
        << "-1" << 0 << 52 << "3GP" << higher << stored;
  }

  void storedValueIsReadAsItSays() {
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(int, tab);
    QFETCH(int, skinTag);
    QFETCH(QString, formatCode);
    QFETCH(QString, videoQuality);
    QFETCH(QPoint, restoredPosition);

    TestFolder folder;
    WriteValidStore(folder, folder.Path());
    // A temporary QSettings changes the one key and writes it when the statement ends, before the
    // window starts. The value goes in as text.
    QSettings(folder.SettingsFile(), QSettings::IniFormat).setValue(key, value);

    TestWindow window(folder);
    window.Start();
    QVERIFY(QTest::qWaitForWindowExposed(&window.Window()));
    const WindowChoices& choices = window->Choices();
    QCOMPARE(ShownTab(window), tab);
    // The shown tab and the window's ActiveTab must agree.
    QCOMPARE(window->State().ActiveTab, tab);
    QCOMPARE(CheckedSkinTag(window), skinTag);
    // Skins are on exactly when a tag other than 50 is checked, and the style sheet is empty
    // exactly when they are off.
    QCOMPARE(window->State().SkinsOn, skinTag != 50);
    QCOMPARE(qApp->styleSheet().isEmpty(), skinTag == 50);
    QCOMPARE(S(choices.CurrentFormatCode), formatCode);
    QCOMPARE(S(choices.ComboVideoQuality.SelectedText()), videoQuality);
    // Nothing else fell back to the first run.
    QCOMPARE(S(choices.ComboAudioQuality.SelectedText()), QStringLiteral("Higher"));
    QCOMPARE(S(choices.ComboBoxLetterbox.SelectedText()), QStringLiteral("None"));
    QVERIFY(choices.Overwrite);
    QCOMPARE(window->pos(), restoredPosition);
    QVERIFY(window.Dialogs().Calls.empty());
  }

  // Each row damages a valid store (MKV, "Higher", Opus, overwrite on, letterbox "None", left 30, top 20).
  // The values are read in the order Skin, Output Folder, ComboOutputFormat, Overwrite, LetterBox,
  // VideoQuality, AudioQuality, FormTop, FormLeft, Tabsheet; a value that cannot be read ends the reading,
  // and the first run's format, qualities and position are taken. What was read before it stays.
  void damagedStoreGivesTheFirstRunChoices_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");           // "(missing)": the value is removed
    QTest::addColumn<QByteArray>("file");         // not empty: the whole file instead
    QTest::addColumn<bool>("skinAndFolderStay");  // read first, they stay
    QTest::addColumn<bool>("overwriteStays");
    QTest::addColumn<bool>("letterboxStays");

    // An empty file column means "the valid store with one key changed".
    const QByteArray none;
    // The format is read before overwrite and letterbox, so these two fall back with it. The skin
    // and folder were read earlier and stay.
    QTest::newRow("format row that is no number") << "ComboOutputFormat"
                                                  << "MKV" << none << true << false << false;
    QTest::newRow("format row past the list") << "ComboOutputFormat"
                                              << "90" << none << true << false << false;
    QTest::newRow("format row far past the list") << "ComboOutputFormat"
                                                  << "99999999999" << none << true << false << false;
    QTest::newRow("format row with a fraction") << "ComboOutputFormat"
                                                << "12.5" << none << true << false << false;
    QTest::newRow("format row missing") << "ComboOutputFormat"
                                        << "(missing)" << none << true << false << false;
    // Only 0 and 1 are read as overwrite. 5 and "true" end the reading, so letterbox is never
    // read.
    QTest::newRow("overwrite of 5") << "Overwrite"
                                    << "5" << none << true << false << false;
    QTest::newRow("overwrite as a word") << "Overwrite"
                                         << "true" << none << true << false << false;
    // Letterbox has two rows, 0 and 1, so 2 ends the reading after overwrite was read.
    QTest::newRow("letterbox past its list") << "LetterBox"
                                             << "2" << none << true << true << false;
    // From video quality on, overwrite and letterbox were already read and stay. The format, both
    // qualities and the position still take first-run values.
    QTest::newRow("video quality past its list") << "VideoQuality"
                                                 << "5" << none << true << true << true;
    QTest::newRow("audio quality that is no number") << "AudioQuality"
                                                     << "loud" << none << true << true << true;
    QTest::newRow("top with a fraction") << "FormTop"
                                         << "1.5" << none << true << true << true;
    QTest::newRow("left missing") << "FormLeft"
                                  << "(missing)" << none << true << true << true;
    // The tab is read last. A list there still sends the format, qualities and position back to
    // the first run.
    QTest::newRow("tab as a list") << "Tabsheet"
                                   << "1, 2" << none << true << true << true;
    // 2000 bytes from a fixed formula, so every run gets the same file.
    QByteArray noise;
    for (int at = 0; at < 2000; ++at)
      noise.append(static_cast<char>((at * 131 + 7) % 256));
    // Whole-file rows leave key and value empty. No skin or folder is read from them, so the skin
    // is off and the folder is the first run's.
    QTest::newRow("a file of noise") << ""
                                     << "" << noise << false << false << false;
    // An INI file that parses but holds none of this program's keys.
    QTest::newRow("a file of another program")
        << ""
        << "" << QByteArray("[Window]\nwidth=3\n") << false << false << false;
  }

  void damagedStoreGivesTheFirstRunChoices() {
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QByteArray, file);
    QFETCH(bool, skinAndFolderStay);
    QFETCH(bool, overwriteStays);
    QFETCH(bool, letterboxStays);

    TestFolder folder;
    const QString output = folder.Folder(QStringLiteral("out"));
    // Either one key of a valid store is edited, or the whole file is replaced by the row's bytes.
    if (file.isEmpty()) {
      WriteValidStore(folder, output);
      // This QSettings goes out of scope at the end of the branch, so the edit is on disk before
      // the window starts.
      QSettings store(folder.SettingsFile(), QSettings::IniFormat);
      // "(missing)" removes the key instead of writing that text.
      if (value == QLatin1String("(missing)")) {
        store.remove(key);
      } else {
        store.setValue(key, value);
      }
    } else {
      folder.WriteSettingsText(file);
    }

    TestWindow window(folder);
    window.Start();
    QVERIFY(QTest::qWaitForWindowExposed(&window.Window()));
    const WindowChoices& choices = window->Choices();
    // These first-run values hold for every row: a damaged value anywhere sends them back.
    QCOMPARE(S(choices.ComboOutputFormat.SelectedText()),
             QStringLiteral("3GP - Mobile Video Format (*.3gp)"));
    QCOMPARE(S(choices.CurrentFormatCode), QStringLiteral("3GP"));
    QCOMPARE(S(choices.ComboVideoQuality.SelectedText()), QStringLiteral("Normal"));
    QCOMPARE(S(choices.ComboAudioQuality.SelectedText()), QStringLiteral("Normal"));
    QCOMPARE(window->State().SavedLeft, 150);
    QCOMPARE(window->State().SavedTop, 5);
    QCOMPARE(window->pos(), QPoint(150, 5));
    QCOMPARE(ShownTab(window), 0);
    // 52 is the valid store's skin, "Opus (internal)". 50 is skins off.
    QCOMPARE(CheckedSkinTag(window), skinAndFolderStay ? 52 : 50);
    // A store that cannot be read holds no folder: the first run's.
    QCOMPARE(app_test::ToQString(choices.OutputFolder),
             skinAndFolderStay ? output : folder.File(QStringLiteral("videos")));
    QCOMPARE(choices.Overwrite, overwriteStays);
    QCOMPARE(S(choices.ComboBoxLetterbox.SelectedText()),
             letterboxStays ? QStringLiteral("None") : QStringLiteral("Add LetterBox"));
    QVERIFY(window.Dialogs().Calls.empty());
    // The fallback wrote every value again, readable now.
    if (file.isEmpty()) {
      QSettings store(folder.SettingsFile(), QSettings::IniFormat);
      for (const QString& each : kAllValues)
        QVERIFY2(store.contains(each), qPrintable(each));
      QCOMPARE(store.value(QStringLiteral("ComboOutputFormat")).toInt(), 2);
    }
    // Closing must succeed on a window that opened from a damaged store.
    QVERIFY(window->close());
  }

  // A value that stands for an object (this program writes none) is unreadable, however it is spelled:
  // Qt's own reader would build it and trust the lengths inside, so that a damaged one asks for gigabytes.
  // Where such a value has a key of its own, the rest of the file is read.
  void objectValuesAreUnreadable_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("skinTag");
    QTest::addColumn<int>("formatRow");
    // One byte string reused in three rows: under a key of its own, as the skin, and inside a
    // list.
    const QByteArray huge_list = "@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)";
    // "Extra" is not one of the program's keys. The skin (52) and format row (12) come through as
    // stored.
    QTest::newRow("a list of two thousand million values, in a key of its own") << "Extra=" + huge_list + "\n"
                                                                                << 52 << 12;
    // With "@Variant" inside a text, the file still reads. The format and skin stay as stored.
    QTest::newRow("the letters inside a text") << QByteArray("Extra=/tmp/@Variant(1)\n") << 52 << 12;
    // Both skin rows give skins off, tag 50, while the format row stays 12 as stored.
    QTest::newRow("a text that begins with @") << QByteArray("Skin=@@Variant(1)\n") << 50 << 12;
    QTest::newRow("an object as the skin") << "Skin=" + huge_list + "\n" << 50 << 12;
    // An unreadable video quality sends the format back to the first run's row 2, while the skin
    // read before it stays 52. The rows below expect the same for each other spelling.
    QTest::newRow("a whole number as an object")
        << QByteArray("VideoQuality=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x1)\n") << 52 << 2;
    QTest::newRow("quoted") << QByteArray("VideoQuality=\"@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x1)\"\n") << 52
                            << 2;
    QTest::newRow("spelled with an escape")
        << QByteArray("VideoQuality=@\\x56\\x61riant(\\0\\0\\0\\x2\\0\\0\\0\\x1)\n") << 52 << 2;
    QTest::newRow("spelled over two lines")
        << QByteArray("VideoQuality=@Var\\\r\niant(\\0\\0\\0\\x2\\0\\0\\0\\x1)\n") << 52 << 2;
    QTest::newRow("in a list") << "VideoQuality=1, " + huge_list + "\n" << 52 << 2;
    QTest::newRow("a rectangle") << QByteArray("VideoQuality=@Rect(1 2 3 4)\n") << 52 << 2;
  }
  void objectValuesAreUnreadable() {
    QFETCH(QByteArray, line);
    QFETCH(int, skinTag);
    QFETCH(int, formatRow);
    TestFolder folder;
    const QString output = folder.Folder(QStringLiteral("out"));
    WriteValidStore(folder, output);
    {
      // The store ends in its "[General]" section; a key given twice counts with its last value.
      QFile file(folder.SettingsFile());
      QVERIFY(file.open(QIODevice::Append));
      // Written as raw bytes, so the escapes and line breaks reach the file as spelled in the row.
      file.write(line);
    }
    TestWindow window(folder);
    window.Start();
    QVERIFY(QTest::qWaitForWindowExposed(&window.Window()));
    // The appended line decides the skin tag and the format row. The folder check below shows the
    // reading got past the folder either way.
    QCOMPARE(CheckedSkinTag(window), skinTag);
    // The folder is read before the values above fail.
    QCOMPARE(app_test::ToQString(window->Choices().OutputFolder), output);
    QCOMPARE(window->Choices().ComboOutputFormat.Selected, formatRow);
    QVERIFY(window->close());
  }

  // Where no folder is stored, the user's videos folder as the desktop names it, made when missing; the home
  // where the desktop has none or it cannot be made. A folder stored empty is the user's and stays empty.
  void firstRunFolderIsTheUsersVideosFolder_data() {
    // These rows give the real videos-folder lookup a made-up home and desktop configuration.
    QTest::addColumn<QByteArray>("userDirs");  // user-dirs.dirs; "(none)": no such file
    QTest::addColumn<QString>("stored");       // "(none)": no "Output Folder" in the store
    QTest::addColumn<QString>("expected");     // under the home ("" is the home itself)
    QTest::addColumn<QString>("file");         // a plain file made under the home first; "" none

    const QByteArray none("(none)");
    // With no user-dirs.dirs, the folder is "Videos" under the home, made when missing.
    QTest::newRow("no user directories") << none << "(none)"
                                         << "Videos"
                                         << "";
    // The desktop's own name for the folder is used, here "Filme".
    QTest::newRow("a videos folder of the desktop's language")
        << QByteArray("XDG_VIDEOS_DIR=\"$HOME/Filme\"\n") << "(none)"
        << "Filme"
        << "";
    // A videos entry naming the home itself gives the home.
    QTest::newRow("videos turned off: the home") << QByteArray("XDG_VIDEOS_DIR=\"$HOME/\"\n") << "(none)"
                                                 << ""
                                                 << "";
    // "notes" is made as a plain file first, so "notes/Videos" cannot be made and the home is
    // used.
    QTest::newRow("a folder that cannot be made: the home")
        << QByteArray("XDG_VIDEOS_DIR=\"$HOME/notes/Videos\"\n") << "(none)"
        << ""
        << "notes";
    // An empty stored folder is kept as it is, and no Videos folder is made.
    QTest::newRow("stored empty by the user") << none << ""
                                              << "(stored)"
                                              << "";
  }

  void firstRunFolderIsTheUsersVideosFolder() {
    QFETCH(QByteArray, userDirs);
    QFETCH(QString, stored);
    QFETCH(QString, expected);
    QFETCH(QString, file);

    TestFolder folder;
    // The home and its .config are both made inside the test folder, so nothing touches the real
    // home.
    const QString home = folder.Folder(QStringLiteral("home"));
    const QString config = folder.Folder(QStringLiteral("home/.config"));
    // Only rows that give user-dirs.dirs text get the file, written under the made-up config
    // folder.
    if (userDirs != "(none)") {
      QFile dirs(config + QStringLiteral("/user-dirs.dirs"));
      QVERIFY(dirs.open(QIODevice::WriteOnly));
      dirs.write(userDirs);
    }
    if (!file.isEmpty()) {
      QFile plain(home + QLatin1Char('/') + file);
      QVERIFY(plain.open(QIODevice::WriteOnly));
    }
    // The stored folder, even an empty one, goes into an otherwise valid store.
    if (stored != QLatin1String("(none)")) {
      WriteValidStore(folder, stored);
    }
    // Both variables are declared before the window, so they stay set until after the window is
    // destroyed.
    const app_test::ScopedEnvironment home_variable("HOME", home.toLocal8Bit());
    const app_test::ScopedEnvironment config_variable("XDG_CONFIG_HOME", config.toLocal8Bit());

    // The other tests use their fixed test folder. This one plugs in the real lookup of the user's
    // videos folder.
    TestWindow window(folder, {}, [](app::WindowOptions& options) {
      options.FirstRunOutputFolder = &app::UsersVideosFolder;
    });
    window.Start();
    const QString shown = app_test::ToQString(window->Choices().OutputFolder);
    // "(stored)" rows check that the stored value came back and that no default folder was made.
    if (expected == QLatin1String("(stored)")) {
      QCOMPARE(shown, stored);
      QVERIFY(!QFileInfo::exists(home + QStringLiteral("/Videos")));
    } else {
      // An empty expectation means the home itself. Otherwise the name is joined under the home.
      const QString wanted = expected.isEmpty() ? home : home + QLatin1Char('/') + expected;
      QCOMPARE(shown, wanted);
      // The folder must exist on disk, not only be named.
      QVERIFY(QFileInfo(wanted).isDir());
      QCOMPARE(window->findChild<QLineEdit*>(QStringLiteral("EditOutputFolder"))->text(), wanted);
    }
    QVERIFY(window->close());
  }

  // The store is a folder: nothing can be read or written, and the window still opens.
  void unreadableStoreGivesTheFirstRunChoices() {
    TestFolder folder;
    // A directory at the settings file's path can be neither read nor written as a store.
    QVERIFY(QDir().mkpath(folder.SettingsFile()));
    TestWindow window(folder);
    window.Start();
    QVERIFY(QTest::qWaitForWindowExposed(&window.Window()));
    // The window still opens, with the first run's format, quality, position and skin.
    QCOMPARE(S(window->Choices().CurrentFormatCode), QStringLiteral("3GP"));
    QCOMPARE(S(window->Choices().ComboVideoQuality.SelectedText()), QStringLiteral("Normal"));
    QCOMPARE(window->pos(), QPoint(150, 5));
    QCOMPARE(CheckedSkinTag(window), 50);
    QVERIFY(window->close());
    // Closing tried to save, yet the path is still a directory: the failed write left it in place.
    QVERIFY(QFileInfo(folder.SettingsFile()).isDir());
  }

  void glassyDarkSkinIsStoredByItsNameAndCheckedNextStart() {
    TestFolder folder;
    QString sheet;
    {
      TestWindow first(folder);
      first.Start();
      // Tag 55 is stored by the name "DarkGlass (internal)".
      first.Action("actionSkin55").trigger();
      // The sheet this skin set is kept to compare with the next start's sheet.
      sheet = qApp->styleSheet();
      QVERIFY(first->close());
    }
    QCOMPARE(QSettings(folder.SettingsFile(), QSettings::IniFormat).value(QStringLiteral("Skin")).toString(),
             QStringLiteral("DarkGlass (internal)"));
    // Clearing the sheet means the second window's sheet can only come from its own start-up
    // reading the stored name.
    qApp->setStyleSheet({});
    TestWindow second(folder);
    second.Start();
    QCOMPARE(CheckedSkinTag(second), 55);
    QCOMPARE(second->State().SkinName, QStringLiteral("DarkGlass (internal)"));
    QVERIFY(!sheet.isEmpty());
    // The same skin name gives the same style sheet again.
    QCOMPARE(qApp->styleSheet(), sheet);
  }
};

// The moc output included below is needed because this .cpp file declares a Q_OBJECT class.
TARVELLO_APP_TEST_MAIN(SettingsTest)
#include "settings_test.moc"
