// Where the window opens: at the stored position when some screen shows its title bar there, else centred
// on the primary screen; taken once, when the window is first shown, so later activations (the About window
// closing) leave the user's own moves alone. Where the compositor places windows (Wayland), closing the
// window stores the position it was started with, not the one Qt reports.
#include <QDialog>
#include <QScreen>
#include <QTimer>

#include "app/window_position.h"
#include "app_test_support.h"

using app_test::TestFolder;
using app_test::TestWindow;

// Registers the vector of screen rectangles as a metatype so that QTest::addColumn can hold it in
// the "screens" column.
Q_DECLARE_METATYPE(std::vector<QRect>)

namespace {

// Writes a whole INI settings file into the test folder, so the window starts with this
// FormLeft/FormTop as its stored position, next to fixed values for the other stored choices.
void StoreWindowPosition(const TestFolder& folder, int left, int top) {
  QSettings store(folder.SettingsFile(), QSettings::IniFormat);
  store.setValue(QStringLiteral("Skin"), QStringLiteral("No Skin"));
  store.setValue(QStringLiteral("Output Folder"), QString());
  store.setValue(QStringLiteral("ComboOutputFormat"), 2);
  store.setValue(QStringLiteral("Overwrite"), 0);
  store.setValue(QStringLiteral("LetterBox"), 1);
  store.setValue(QStringLiteral("VideoQuality"), 2);
  store.setValue(QStringLiteral("AudioQuality"), 2);
  store.setValue(QStringLiteral("Tabsheet"), 1);
  store.setValue(QStringLiteral("FormTop"), top);
  store.setValue(QStringLiteral("FormLeft"), left);
}

}  // namespace

class WindowPositionTest : public QObject {
  Q_OBJECT

 private slots:
  void placeWindow_data() {
    QTest::addColumn<QPoint>("restored");
    QTest::addColumn<std::vector<QRect>>("screens");
    QTest::addColumn<QPoint>("placed");

    // This must stay equal to the QSize passed in placeWindow, or every expected centred point is
    // off. With one screen the centred point is (511 - 396, 383 - 302) = (115, 81).
    const QSize frame(793, 604);
    const std::vector<QRect> one{QRect(0, 0, 1024, 768)};
    // QRect(0, 0, 1024, 768).center() is (511, 383).
    const QPoint centred(511 - frame.width() / 2, 383 - frame.height() / 2);
    const std::vector<QRect> two{QRect(0, 0, 1024, 768), QRect(1024, 0, 1280, 1024)};

    QTest::newRow("inside the screen") << QPoint(150, 5) << one << QPoint(150, 5);
    QTest::newRow("at the origin") << QPoint(0, 0) << one << QPoint(0, 0);
    QTest::newRow("partly off the right edge, title bar reachable")
        << QPoint(900, 100) << one << QPoint(900, 100);
    // On a 1024-wide screen, a left edge of 974 leaves 1024 - 974 = 50 pixels of the title bar
    // showing. The next row, at 924, leaves 100 and is kept, so 100 visible pixels is enough and
    // 50 is not.
    QTest::newRow("only 50 pixels of title bar on the screen") << QPoint(974, 100) << one << centred;
    QTest::newRow("exactly 100 pixels of title bar") << QPoint(924, 100) << one << QPoint(924, 100);
    QTest::newRow("right of every screen") << QPoint(5000, 100) << one << centred;
    QTest::newRow("below every screen") << QPoint(100, 2000) << one << centred;
    QTest::newRow("far up and left") << QPoint(-5000, -5000) << one << centred;
    // The top edge's limit lies between these two rows: -20 is centred and -14 is kept.
    QTest::newRow("title bar above the screen") << QPoint(100, -20) << one << centred;
    QTest::newRow("title bar 10 pixels on the screen") << QPoint(100, -14) << one << QPoint(100, -14);
    QTest::newRow("on the second screen") << QPoint(1500, 300) << two << QPoint(1500, 300);
    // This is the same stored point as the row above, with the second screen gone: the point now
    // lies on no screen, so the window is centred.
    QTest::newRow("where a screen was unplugged") << QPoint(1500, 300) << one << centred;
    // The first rectangle is taken as the primary screen even though the second sits at the
    // origin. Its centre (1920 + 639, 511), less half the frame, gives (2163, 209).
    QTest::newRow("centred on the primary screen, not the origin")
        << QPoint(-3000, 0) << std::vector<QRect>{QRect(1920, 0, 1280, 1024), QRect(0, 0, 1920, 1080)}
        << QPoint(1920 + 639 - frame.width() / 2, 511 - frame.height() / 2);
    // With an empty screen list there is nothing to test the point against, so even (5000, 5000)
    // is returned unchanged.
    QTest::newRow("no screens known") << QPoint(5000, 5000) << std::vector<QRect>{} << QPoint(5000, 5000);
  }

  void placeWindow() {
    QFETCH(QPoint, restored);
    QFETCH(std::vector<QRect>, screens);
    QFETCH(QPoint, placed);
    // PlaceWindow depends only on the stored point, the frame size and the screen rectangles, so
    // it is checked here without any window.
    QCOMPARE(app::PlaceWindow(restored, QSize(793, 604), screens), placed);
  }

  // Only the Wayland platform names report that the compositor places windows; X11, offscreen and
  // VNC leave placement to the program.
  void platformPlacesWindows_data() {
    QTest::addColumn<QString>("platform");
    QTest::addColumn<bool>("places");
    QTest::newRow("X11") << QStringLiteral("xcb") << true;
    QTest::newRow("offscreen") << QStringLiteral("offscreen") << true;
    QTest::newRow("VNC") << QStringLiteral("vnc") << true;
    QTest::newRow("Wayland") << QStringLiteral("wayland") << false;
    QTest::newRow("Wayland with EGL") << QStringLiteral("wayland-egl") << false;
    QTest::newRow("Wayland through XComposite") << QStringLiteral("wayland-xcomposite-glx") << false;
  }

  void platformPlacesWindows() {
    QFETCH(QString, platform);
    QFETCH(bool, places);
    QCOMPARE(app::PlatformPlacesWindows(platform), places);
  }

  // "moved" null means the user did not move the window. "centred" true means the expected value
  // depends on the real primary screen and frame, so it is computed in the test body.
  void positionStoredOnClosing_data() {
    QTest::addColumn<bool>("places");
    QTest::addColumn<QPoint>("stored");
    QTest::addColumn<QPoint>("moved");  // null: not moved after it was shown
    QTest::addColumn<bool>("centred");  // what is written: the centred position, else written below
    QTest::addColumn<QPoint>("written");

    QTest::newRow("placed by the program, moved by the user")
        << true << QPoint(40, 30) << QPoint(120, 90) << false << QPoint(120, 90);
    QTest::newRow("placed by the program, stored off every screen")
        << true << QPoint(6000, 4000) << QPoint() << true << QPoint();
    QTest::newRow("placed by the compositor: the stored position stays")
        << false << QPoint(40, 30) << QPoint(120, 90) << false << QPoint(40, 30);
    QTest::newRow("placed by the compositor, stored off every screen")
        << false << QPoint(6000, 4000) << QPoint() << false << QPoint(6000, 4000);
  }

  void positionStoredOnClosing() {
    QFETCH(bool, places);
    QFETCH(QPoint, stored);
    QFETCH(QPoint, moved);
    QFETCH(bool, centred);
    QFETCH(QPoint, written);
    TestFolder folder;
    StoreWindowPosition(folder, stored.x(), stored.y());
    QSize frame;
    {
      TestWindow window(folder, {}, [places](app::WindowOptions& options) {
        // Replacing the platform check with the row's value makes the compositor path run on
        // whatever platform the tests use.
        options.PlatformPlacesWindows = [places] { return places; };
      });
      window.Start();
      QVERIFY(QTest::qWaitForWindowExposed(&window.Window()));
      // The frame size is captured while the window still exists, because the centred expectation
      // below needs it.
      frame = window->frameGeometry().size();
      // QPoint(0, 0) is null too, so no row can express a move to the origin.
      if (!moved.isNull()) window->move(moved);
      QVERIFY(window->close());
    }
    if (centred) {
      const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
      // This is the same rule PlaceWindow follows: the centre of the primary screen's available
      // area minus half the real frame.
      written = screen.center() - QPoint(frame.width() / 2, frame.height() / 2);
    }
    QSettings store(folder.SettingsFile(), QSettings::IniFormat);
    QCOMPARE(QPoint(store.value(QStringLiteral("FormLeft")).toInt(),
                    store.value(QStringLiteral("FormTop")).toInt()),
             written);
  }

  void storedPositionOffEveryScreenCentresTheWindow() {
    TestFolder folder;
    StoreWindowPosition(folder, 6000, 4000);
    TestWindow window(folder);
    window.Start();
    QVERIFY(QTest::qWaitForWindowExposed(&window.Window()));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize frame = window->frameGeometry().size();
    // With 6000, 4000 stored, the first showing must fall back to centring on the primary screen's
    // available area.
    QCOMPARE(window->pos(), screen.center() - QPoint(frame.width() / 2, frame.height() / 2));
  }

  // After the user has moved the window, neither another showing nor an activation moves it back, nor does
  // closing the About window.
  void onlyTheFirstShowingMovesTheWindow() {
    TestFolder folder;
    StoreWindowPosition(folder, 40, 30);
    TestWindow window(folder);
    window.Start();
    QVERIFY(QTest::qWaitForWindowExposed(&window.Window()));
    QCOMPARE(window->pos(), QPoint(40, 30));

    window->move(120, 90);
    QCOMPARE(window->pos(), QPoint(120, 90));
    // Sending WindowActivate directly runs the activation path without depending on the window
    // manager handing out focus.
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(&window.Window(), &activate);
    QCOMPARE(window->pos(), QPoint(120, 90));
    // Hiding and showing again is a later showing; it must not apply the stored (40, 30) again.
    window->hide();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(&window.Window()));
    QCOMPARE(window->pos(), QPoint(120, 90));

    // The About window is modal: closed by a timer once it is up.
    bool about_seen = false;
    // Triggering the About action blocks in the modal dialog until it closes. The timer fires
    // inside that dialog's event loop and accepts the dialog once activeModalWidget returns it.
    // Ticks before the dialog is up find nothing and do nothing.
    QTimer closer;
    closer.setInterval(50);
    connect(&closer, &QTimer::timeout, [&] {
      if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        about_seen = true;
        dialog->accept();
      }
    });
    closer.start();
    window.Action("actionAbout").trigger();
    closer.stop();
    // This proves the About window really opened, so the position check after it is not passing
    // vacuously.
    QVERIFY(about_seen);
    // This lets any activation that follows the dialog's closing be handled before the position is
    // compared.
    QCoreApplication::processEvents();
    QCOMPARE(window->pos(), QPoint(120, 90));
  }
};

TARVELLO_APP_TEST_MAIN(WindowPositionTest)
#include "window_position_test.moc"
