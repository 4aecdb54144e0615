// The window without a mouse and with a screen reader, through Qt's own accessibility interfaces (what the
// desktop's AT-SPI bridge hands on; tests/app/accessibility_end_to_end.sh reads them through AT-SPI itself):
// every control of the main window and the About window has a name and a role, a combo box through the label
// it is labelled by; Tab and Shift+Tab visit every control once, in reading order, and Tab leaves the list;
// Return, Enter and Space press the picture buttons, arrows change the lists and the list's selection, the
// position slider takes the picture area's keys; a row of the list reads as one line; the About window's
// links are reached, told apart as links and opened with the keyboard.
#include <QAccessible>
#include <QComboBox>
#include <QDesktopServices>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QSet>
#include <QUrl>
#include <algorithm>
#include <utility>

#include "app/about_window.h"
#include "app/file_list_model.h"
#include "app/file_list_view.h"
#include "app_test_support.h"

using app_test::TestFolder;
using app_test::TestWindow;

namespace {

constexpr int kPlayTimeout = 30000;  // a bound for what playing brings about, on a machine that may be loaded

// What a screen reader says a control is called. A combo box's own name is its current entry on Linux (by
// Qt's design): it is called by the label it is labelled by, read without the label's colon.
QString SaidAs(QWidget& control) {
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&control);
  if (accessible == nullptr) return {};
  if (qobject_cast<QComboBox*>(&control) == nullptr) return accessible->text(QAccessible::Name);
  for (const auto& [label, relation] : accessible->relations(QAccessible::Label)) {
    if (label->role() == QAccessible::StaticText) {
      return label->text(QAccessible::Name)
          .remove(QRegularExpression(QStringLiteral("\\s*:\\s*$")))
          .trimmed();
    }
  }
  return {};
}

QAccessible::Role RoleOf(QWidget& control) {
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&control);
  return accessible != nullptr ? accessible->role() : QAccessible::NoRole;
}

// The widgets of a window that Tab can reach (focus proxies and a combo box's open list left out).
QList<QWidget*> TabReachable(QWidget& window) {
  QList<QWidget*> reachable;
  for (QWidget* widget : window.findChildren<QWidget*>()) {
    if (widget->window() != &window || widget->focusProxy() != nullptr) continue;
    if ((widget->focusPolicy() & Qt::TabFocus) != 0) reachable << widget;
  }
  return reachable;
}

// A key pressed where the keyboard is. (Where a popup was shown, the offscreen platform leaves its window the
// focus window, to which Qt Test would send keys not aimed at a widget.)
void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QTest::keyClick(QApplication::focusWidget(), key, modifiers);
}

// Names of the widgets the keyboard goes to, one press of key (Tab or Backtab) after another, until it is
// back where it began (at most 100 presses).
QStringList FocusCycle(Qt::Key key) {
  QStringList visited;
  QWidget* start = QApplication::focusWidget();
  if (start == nullptr) return {QStringLiteral("(no focus)")};
  for (int press = 0; press < 100; ++press) {
    Press(key);
    QWidget* now = QApplication::focusWidget();
    if (now == nullptr) return visited << QStringLiteral("(no focus)");
    visited << now->objectName();
    if (now == start) break;
  }
  return visited;
}

// The window's Tab chain with the settings page on top, from the list back to it.
QStringList TabChain(const QStringList& settings_page) {
  return QStringList{"ButtonOpenDVD", "ButtonRemoveItem", "ButtonClearList", "ComboOutputFormat",
                     "qt_tabwidget_tabbar"}
         << settings_page << QStringList{"ComboBoxAspectRatio",
                                         "SpinEditVolume",
                                         "ComboBoxLetterbox",
                                         "ComboSimultaneous",
                                         "CheckBoxPreview",
                                         "CheckBoxOverwrite",
                                         "EditOutputFolder",
                                         "ButtonBrowseForFolder",
                                         "ButtonRipNow",
                                         "ButtonStop",
                                         "TrackBar1",
                                         "SpeedButtonPlay",
                                         "SpeedButtonPause",
                                         "SpeedButtonStop",
                                         "SpeedButtonVolume",
                                         "ButtonSnapshot",
                                         "ListView1"};
}

// A failure's message: the whole way the keyboard went, and the one it should have gone.
QString Went(const QStringList& visited, const QStringList& expected) {
  return QStringLiteral("went %1\nnot  %2")
      .arg(visited.join(QStringLiteral(" | ")), expected.join(QStringLiteral(" | ")));
}

QStringList Reversed(QStringList names) {
  std::reverse(names.begin(), names.end());
  return names;
}

app::FileRow FilmRow() {
  app::FileRow row;
  row.Path = QStringLiteral("/films/portrait.mp4");
  row.Facts.Opened = true;
  row.Facts.Picture = profiles::PictureSize{360, 640};
  row.Facts.VideoStreams = 1;
  row.Facts.SoundStreams = 1;
  row.Facts.DurationSeconds = 3725;
  row.OutputCode = QStringLiteral("MP4");
  return row;
}

}  // namespace

// Takes the addresses the desktop would be asked to open, while it lives.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  UrlCatcher() {
    for (const QString& scheme : Schemes())
      QDesktopServices::setUrlHandler(scheme, this, "Open");
  }
  ~UrlCatcher() override {
    for (const QString& scheme : Schemes())
      QDesktopServices::unsetUrlHandler(scheme);
  }
  UrlCatcher(const UrlCatcher&) = delete;
  UrlCatcher& operator=(const UrlCatcher&) = delete;
  QList<QUrl> Opened;

 public slots:
  void Open(const QUrl& url) { Opened << url; }

 private:
  static QStringList Schemes() {
    return {QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("mailto")};
  }
};

class KeyboardAccessTest : public QObject {
  Q_OBJECT

  TestFolder folder_;

  // A started, active window with the keyboard in it, holding two short files.
  void StartActive(TestWindow& window) {
    window.Start();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window.Window()));
    QVERIFY(window.AddAndWait({app_test::CopyAs(app_test::media::ShortAvi(), folder_.Path(), "a.avi"),
                               app_test::CopyAs(app_test::media::ShortAvi(), folder_.Path(), "b.avi")}));
  }

  QWidget& Control(app::TForm1& window, const QString& name) {
    auto* control = window.findChild<QWidget*>(name);
    if (control == nullptr) qFatal("the window has no control %s", qPrintable(name));
    return *control;
  }

 private slots:
  void initTestCase() {
    // The preview's sound goes into a file of the test's own.
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(folder_.File(QStringLiteral("sound.raw"))));
  }

  void controlsAreNamedAsTheyAreShown_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("said");
    QTest::addColumn<int>("role");
    const auto row = [](const char* control, const char* said, QAccessible::Role role) {
      QTest::newRow(control) << QString::fromLatin1(control) << QString::fromLatin1(said) << int(role);
    };
    row("ListView1", "Video Files", QAccessible::Table);
    // The toolbar's captions without their leading space; a picture-only button says its tooltip.
    row("ButtonOpenDVD", "Add Video", QAccessible::PushButton);
    row("ButtonRemoveItem", "Remove Item", QAccessible::PushButton);
    row("ButtonClearList", "Clear List", QAccessible::PushButton);
    row("ButtonStop", "Stop", QAccessible::PushButton);
    row("ButtonRipNow", "Convert Now", QAccessible::PushButton);
    row("ButtonBrowseForFolder", "Choose the output folder", QAccessible::PushButton);
    row("EditOutputFolder", "Output Folder", QAccessible::EditableText);
    // Lists are called by their labels.
    row("ComboOutputFormat", "Choose Output Format", QAccessible::ComboBox);
    row("ComboVideoQuality", "Video Quality", QAccessible::ComboBox);
    row("ComboAudioQuality", "Audio Quality", QAccessible::ComboBox);
    row("ComboVideoSize1", "Video Size", QAccessible::ComboBox);
    row("ComboVideoCodec", "Video Codec", QAccessible::ComboBox);
    row("ComboVideoBitrate", "Video Bitrate", QAccessible::ComboBox);
    row("ComboVideoSize", "Video Size", QAccessible::ComboBox);
    row("ComboVideoFrameRate", "Framerate", QAccessible::ComboBox);
    row("ComboAudioCodec", "Audio Codec", QAccessible::ComboBox);
    row("ComboAudioBitrate", "Audio Bitrate", QAccessible::ComboBox);
    row("ComboSamplingRate", "Sampling Rate", QAccessible::ComboBox);
    row("ComboAudioChannels", "Audio Channels", QAccessible::ComboBox);
    row("ComboBurnSubtitles", "Burn in subtitles", QAccessible::ComboBox);
    row("ComboTargetSize", "Target Size", QAccessible::ComboBox);
    row("ComboBoxAspectRatio", "Video Aspect Ratio", QAccessible::ComboBox);
    row("SpinEditVolume", "Video Output Volume", QAccessible::SpinBox);
    row("ComboBoxLetterbox", "LetterBox", QAccessible::ComboBox);
    row("ComboSimultaneous", "Simultaneous conversions", QAccessible::ComboBox);
    row("CheckBoxPreview", "Preview video during conversion.", QAccessible::CheckBox);
    row("CheckBoxOverwrite", "Overwrite output file with same name.", QAccessible::CheckBox);
    // The preview panel's transport.
    row("TrackBar1", "Position", QAccessible::Slider);
    row("SpeedButtonPlay", "Play", QAccessible::PushButton);
    row("SpeedButtonPause", "Pause", QAccessible::PushButton);
    row("SpeedButtonStop", "Stop", QAccessible::PushButton);
    row("SpeedButtonVolume", "Adjust volume", QAccessible::PushButton);
    row("ButtonSnapshot", "Take a snapshot", QAccessible::PushButton);
  }
  void controlsAreNamedAsTheyAreShown() {
    QFETCH(QString, control);
    QFETCH(QString, said);
    QFETCH(int, role);
    TestWindow window(folder_);
    window.Start();
    QWidget& widget = Control(*window, control);
    QCOMPARE(SaidAs(widget), said);
    QCOMPARE(int(RoleOf(widget)), role);
    // The name a platform without label relations reads, and where a list is empty, Linux too.
    if (auto* box = qobject_cast<QComboBox*>(&widget)) {
      QCOMPARE(box->accessibleName(), said);
      QCOMPARE(box->view()->accessibleName(), said);
    }
  }

  // Whatever a later change adds: every control Tab can reach has a name and a role.
  void everyReachableControlHasANameAndARole() {
    TestWindow window(folder_);
    window.Start();
    app::AboutWindow about(&window.Window());
    QStringList unnamed;
    for (QWidget* window_of_controls :
         {static_cast<QWidget*>(&window.Window()), static_cast<QWidget*>(&about)}) {
      const QList<QWidget*> controls = TabReachable(*window_of_controls);
      QVERIFY(controls.size() >= 3);
      for (QWidget* control : controls) {
        const QAccessible::Role role = RoleOf(*control);
        if (SaidAs(*control).isEmpty() || role == QAccessible::NoRole || role == QAccessible::Client)
          unnamed << QStringLiteral("%1 (%2, role %3)")
                         .arg(control->objectName(), control->metaObject()->className())
                         .arg(int(role));
      }
    }
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
  }

  void tabGoesThroughEveryControlOnceInReadingOrder_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<QStringList>("settings");
    QTest::newRow("Output  Settings")
        << 0 << QStringList{"ComboVideoQuality", "ComboAudioQuality", "ComboVideoSize1"};
    QTest::newRow("Detailed Output Settings")
        << 1
        << QStringList{"ComboVideoCodec",    "ComboVideoBitrate", "ComboVideoSize",    "ComboVideoFrameRate",
                       "ComboAudioCodec",    "ComboAudioBitrate", "ComboSamplingRate", "ComboAudioChannels",
                       "ComboBurnSubtitles", "ComboTargetSize"};
  }
  void tabGoesThroughEveryControlOnceInReadingOrder() {
    QFETCH(int, page);
    QFETCH(QStringList, settings);
    TestWindow window(folder_);
    StartActive(window);
    if (QTest::currentTestFailed()) return;
    // The window opens with the keyboard in the list.
    QCOMPARE(QApplication::focusWidget(), &Control(*window, QStringLiteral("ListView1")));
    window->findChild<QTabWidget*>(QStringLiteral("PageControl1"))->setCurrentIndex(page);

    const QStringList forward = FocusCycle(Qt::Key_Tab);
    QVERIFY2(forward == TabChain(settings), qPrintable(Went(forward, TabChain(settings))));
    // Every control the window can give the keyboard to is on the way, the hidden page's lists excepted.
    QSet<QString> reachable;
    for (QWidget* control : TabReachable(window.Window())) {
      if (control->isVisibleTo(&window.Window())) reachable << control->objectName();
    }
    QCOMPARE(QSet<QString>(forward.begin(), forward.end()), reachable);

    const QStringList backward = FocusCycle(Qt::Key_Backtab);
    QStringList expected = Reversed(TabChain(settings)).mid(1);
    expected << QStringLiteral("ListView1");
    QVERIFY2(backward == expected, qPrintable(Went(backward, expected)));
  }

  void returnEnterAndSpacePressThePictureButtons_data() {
    QTest::addColumn<QString>("button");
    for (const char* button : {"ButtonOpenDVD", "ButtonRemoveItem", "ButtonClearList", "ButtonStop",
                               "ButtonRipNow", "ButtonBrowseForFolder", "SpeedButtonPlay", "SpeedButtonPause",
                               "SpeedButtonStop", "SpeedButtonVolume", "ButtonSnapshot"}) {
      QTest::newRow(button) << QString::fromLatin1(button);
    }
  }
  void returnEnterAndSpacePressThePictureButtons() {
    QFETCH(QString, button);
    TestWindow window(folder_);
    window.Start();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window.Window()));
    auto* pressed = window->findChild<QToolButton*>(button);
    QVERIFY(pressed != nullptr);
    QSignalSpy clicked(pressed, &QToolButton::clicked);
    const std::pair<Qt::Key, Qt::KeyboardModifiers> keys[] = {{Qt::Key_Return, Qt::NoModifier},
                                                              {Qt::Key_Enter, Qt::KeypadModifier},
                                                              {Qt::Key_Space, Qt::NoModifier}};
    for (const auto& [key, modifiers] : keys) {
      pressed->setFocus();
      QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(pressed));
      Press(key, modifiers);
      // The volume button opens its menu: it goes again before the next key.
      window->Panel().VolumeMenu().hide();
    }
    QCOMPARE(clicked.count(), 3);
    // A click presses the button and leaves the keyboard where it was, as a toolbar's button does.
    QWidget& list = Control(*window, QStringLiteral("ListView1"));
    list.setFocus();
    QTest::mouseClick(pressed, Qt::LeftButton);
    window->Panel().VolumeMenu().hide();
    QCOMPARE(clicked.count(), 4);
    QTRY_COMPARE(QApplication::focusWidget(), &list);
  }

  void arrowsChangeTheListsAndTheSelection() {
    TestWindow window(folder_);
    StartActive(window);
    if (QTest::currentTestFailed()) return;
    // A list of the settings: the user's choice, as a click on an entry makes it.
    auto& quality = static_cast<QComboBox&>(Control(*window, QStringLiteral("ComboVideoQuality")));
    const int before = window->Choices().ComboVideoQuality.Selected;
    quality.setFocus();
    Press(before > 0 ? Qt::Key_Up : Qt::Key_Down);
    const int after = before > 0 ? before - 1 : before + 1;
    QCOMPARE(quality.currentIndex(), after);
    QCOMPARE(window->Choices().ComboVideoQuality.Selected, after);

    // The file list: Tab into it selects the row the keyboard lands on; Down selects the next, Up goes back.
    auto& list = static_cast<QTableView&>(Control(*window, QStringLiteral("ListView1")));
    Control(*window, QStringLiteral("ButtonOpenDVD")).setFocus();
    Press(Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(&list));
    QVERIFY(list.selectionModel()->isRowSelected(0, {}));
    Press(Qt::Key_Down);
    QVERIFY(list.selectionModel()->isRowSelected(1, {}));
    QVERIFY(!list.selectionModel()->isRowSelected(0, {}));
    Press(Qt::Key_Up);
    QVERIFY(list.selectionModel()->isRowSelected(0, {}));
    // What the keys act on is that row: Delete removes it.
    Press(Qt::Key_Delete);
    QCOMPARE(window->Files().Count(), 1);
    QCOMPARE(QFileInfo(window->Files().Caption(0)).fileName(), QStringLiteral("b.avi"));

    // The volume steps by 20 with the arrows, though its number cannot be typed over.
    auto& volume = Control(*window, QStringLiteral("SpinEditVolume"));
    volume.setFocus();
    Press(Qt::Key_Down);
    QCOMPARE(window->Choices().OutputVolume, 80);
  }

  void thePositionSliderTakesThePreviewsKeys() {
    TestWindow window(folder_);
    window.Start();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window.Window()));
    QVERIFY(window.AddAndWait({app_test::CopyAs(app_test::media::LongAvi(), folder_.Path(), "long.avi")}));
    window->ListView1SelectItem(0);
    app::PreviewPanel& panel = window->Panel();
    QSlider& slider = panel.Slider();
    // Reached from Play with Shift+Tab.
    Control(*window, QStringLiteral("SpeedButtonPlay")).setFocus();
    Press(Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(&slider));

    Press(Qt::Key_Space);
    QTRY_VERIFY_WITH_TIMEOUT(panel.PreviewActive() && panel.PlayerPos() > 300'000, kPlayTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(slider.maximum() > 200'000, kPlayTimeout);
    const double before = panel.PlayerPos();
    Press(Qt::Key_Right);
    QTRY_VERIFY_WITH_TIMEOUT(panel.PlayerPos() >= before + 4'700'000, kPlayTimeout);
    // The slider's own keys would move the thumb without the playback: they do nothing.
    Press(Qt::Key_End);
    QVERIFY2(slider.value() < slider.maximum() / 2, qPrintable(QString::number(slider.value())));
    Press(Qt::Key_M);
    QCOMPARE(panel.VolumeTagShown(), int{app::PreviewPanel::kMuteTag});
    Press(Qt::Key_Space);
    QVERIFY(panel.PreviewPaused());
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(&slider));
  }

  void aRowReadsAsOneLine_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("said");
    QTest::newRow("idle") << int(app::RowState::kIdle) << "/films/portrait.mp4, 360x640, 01:02:05, MP4";
    QTest::newRow("converting") << int(app::RowState::kConverting)
                                << "/films/portrait.mp4, 360x640, 01:02:05, MP4, 42%";
    QTest::newRow("done") << int(app::RowState::kDone) << "/films/portrait.mp4, 360x640, 01:02:05, MP4, Done";
    QTest::newRow("failed") << int(app::RowState::kFailed)
                            << "/films/portrait.mp4, 360x640, 01:02:05, MP4, Fail";
    // What a row does not show is not said: no picture size of a sound file, nothing of a file not read.
    QTest::newRow("sound only") << -1 << "/films/portrait.mp4, 01:02:05, MP4";
    QTest::newRow("unreadable") << int(app::RowState::kUnreadable) << "/films/portrait.mp4, Error";
  }
  void aRowReadsAsOneLine() {
    QFETCH(int, state);
    QFETCH(QString, said);
    app::FileListModel files;
    app::FileRow row = FilmRow();
    if (state == -1) {
      row.Facts.Picture.reset();
      row.Facts.VideoStreams = 0;
    } else if (state == int(app::RowState::kUnreadable)) {
      row.Facts.Opened = false;
      row.OutputCode.clear();
      row.State = app::RowState::kUnreadable;
    }
    files.Append(FilmRow());
    files.Append(row);
    QSignalSpy changed(&files, &app::FileListModel::dataChanged);
    if (state == int(app::RowState::kConverting)) {
      files.SetConverting(1);
      files.SetProgress(1, app::RowProgress{42, 0}, app::TimeLeft{}, 250);
    } else if (state == int(app::RowState::kDone) || state == int(app::RowState::kFailed)) {
      files.SetConverting(1);
      files.SetOutcome(1, static_cast<app::RowState>(state), QStringLiteral("why"));
    }
    QCOMPARE(files.SpokenRow(1), said);
    QCOMPARE(files.data(files.index(1, app::kColumnVideoFiles), Qt::AccessibleTextRole).toString(), said);
    // The other cells say their own text.
    QVERIFY(files.data(files.index(1, app::kColumnSize), Qt::AccessibleTextRole).isNull());
    // Every change of what the row says reaches its first column.
    for (const QList<QVariant>& signal : changed)
      QCOMPARE(signal.at(0).value<QModelIndex>().column(), int(app::kColumnVideoFiles));

    // What the list hands a screen reader: the row's first cell says the row, the list its name.
    app::FileListView view(files, nullptr);
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(&view);
    QVERIFY(table != nullptr && table->tableInterface() != nullptr);
    QCOMPARE(table->text(QAccessible::Name), QStringLiteral("Video Files"));
    QAccessibleInterface* cell = table->tableInterface()->cellAt(1, app::kColumnVideoFiles);
    QVERIFY(cell != nullptr);
    QCOMPARE(cell->text(QAccessible::Name), said);
    QCOMPARE(table->tableInterface()->cellAt(1, app::kColumnOutput)->text(QAccessible::Name),
             files.Text(1, app::kColumnOutput));
  }

  void aChangeOfTheOutputReachesTheSpokenRows() {
    app::FileListModel files;
    files.Append(FilmRow());
    files.Append(FilmRow());
    QSignalSpy changed(&files, &app::FileListModel::dataChanged);
    files.SetOutputCode(QStringLiteral("MKV"));
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed[0][0].value<QModelIndex>(), files.index(0, app::kColumnVideoFiles));
    QCOMPARE(changed[0][1].value<QModelIndex>(), files.index(1, app::kColumnOutput));
    QCOMPARE(files.SpokenRow(1), QStringLiteral("/films/portrait.mp4, 360x640, 01:02:05, MKV"));
  }

  void theAboutWindowWithTheKeyboard() {
    UrlCatcher catcher;
    {
      app::AboutWindow about(nullptr);
      about.show();
      about.activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(&about));
      // It opens on OK, so Return closes it as before; Tab goes to the links and round.
      QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("ButtonAboutOK"));
      QCOMPARE(FocusCycle(Qt::Key_Tab), QStringList({"LabelWebsite", "LabelEmail", "ButtonAboutOK"}));
      QCOMPARE(FocusCycle(Qt::Key_Backtab), QStringList({"LabelEmail", "LabelWebsite", "ButtonAboutOK"}));

      auto* website = about.findChild<QLabel*>(QStringLiteral("LabelWebsite"));
      auto* mail = about.findChild<QLabel*>(QStringLiteral("LabelEmail"));
      QVERIFY(website != nullptr && mail != nullptr);
      for (QLabel* link : {website, mail}) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(link);
        QCOMPARE(int(accessible->role()), int(QAccessible::Link));
        QCOMPARE(accessible->text(QAccessible::Name), link->text());
        QVERIFY(
            accessible->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
      }
      // Return, Enter and Space open a link; so does a screen reader's "press".
      mail->setFocus();
      Press(Qt::Key_Return);
      website->setFocus();
      Press(Qt::Key_Space);
      Press(Qt::Key_Enter, Qt::KeypadModifier);
      QAccessible::queryAccessibleInterface(mail)->actionInterface()->doAction(
          QAccessibleActionInterface::pressAction());
      QCOMPARE(catcher.Opened.size(), 4);
      QCOMPARE(catcher.Opened[0].scheme(), QStringLiteral("mailto"));
      QVERIFY(catcher.Opened[1].scheme().startsWith(QLatin1String("http")));
      QCOMPARE(catcher.Opened[2], catcher.Opened[1]);
      QCOMPARE(catcher.Opened[3], catcher.Opened[0]);
      QVERIFY(about.isVisible());

      QApplication::focusWidget()->clearFocus();
      about.findChild<QWidget*>(QStringLiteral("ButtonAboutOK"))->setFocus();
      Press(Qt::Key_Return);
      QVERIFY(!about.isVisible());
      QCOMPARE(about.result(), int(QDialog::Accepted));
    }
    {
      app::AboutWindow about(nullptr);
      about.show();
      about.activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(&about));
      Press(Qt::Key_Escape);
      QVERIFY(!about.isVisible());
    }
  }
};

TARVELLO_APP_TEST_MAIN(KeyboardAccessTest)
#include "keyboard_access_test.moc"
