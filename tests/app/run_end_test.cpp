// The end of a run: the desktop notification when the window is in the background, and "When done:" (Quit,
// Suspend, Power off after a countdown that Cancel stops), against fake desktop services on a message bus of
// the test's own. Without a bus or a service the run ends as usual with one log line.
#include <QCheckBox>
#include <QDBusConnection>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <string_view>
#include <vector>

#include "app/countdown_dialog.h"
#include "app/desktop_notification.h"
#include "app/power_actions.h"
#include "app/run_outcomes.h"
#include "app_test_support.h"
#include "private_bus.h"

using app::kColumnProgress;
using app_test::PrivateBus;
using app_test::StartWithProfile;
using app_test::TestFolder;
using app_test::TestWindow;

namespace {

// A run's bound only catches a hang: these runs convert a second or two of media.
constexpr int kRunTimeout = 480000;
const QString kCompleted = QStringLiteral("All converting jobs completed.");
const QString kProfile = QStringLiteral("AVI - DivX Video (*.avi)");

// The connections on the private bus: the fakes' own, and the two the window takes for the session bus and
// the system bus.
const QString kServicesConnection = QStringLiteral("run_end.services");
const QString kSessionConnection = QStringLiteral("run_end.session");
const QString kSystemConnection = QStringLiteral("run_end.system");

const QString kNotificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString kNotificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kLogindService = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kLogindInterface = QStringLiteral("org.freedesktop.login1.Manager");

// A notification server that keeps what it is asked to show.
class FakeNotificationServer final : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  struct Notification {
    QString AppName;
    uint ReplacesId = 0;
    QString Icon;
    QString Summary;
    QString Body;
    QStringList Actions;
    QVariantMap Hints;
    int ExpireTimeout = 0;
  };
  std::vector<Notification> Received;

 public slots:
  uint Notify(const QString& app_name, uint replaces_id, const QString& app_icon, const QString& summary,
              const QString& body, const QStringList& actions, const QVariantMap& hints, int expire_timeout) {
    Received.push_back({app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout});
    return static_cast<uint>(Received.size());
  }
  QString GetServerInformation(QString& vendor, QString& version, QString& spec_version) {
    vendor = QStringLiteral("tests");
    version = QStringLiteral("1");
    spec_version = QStringLiteral("1.2");
    return QStringLiteral("fake notification server");
  }
};

// logind's manager, as far as suspending and powering off go; the calls are kept as "Suspend(false)".
class FakeLogind final : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

 public:
  QStringList Calls;

 public slots:
  void Suspend(bool interactive) {
    Calls << QStringLiteral("Suspend(%1)").arg(interactive ? "true" : "false");
  }
  void PowerOff(bool interactive) {
    Calls << QStringLiteral("PowerOff(%1)").arg(interactive ? "true" : "false");
  }
  QString CanSuspend() { return QStringLiteral("yes"); }
};

// Everything the window's session connection sent has reached the notification server.
bool NotificationsDelivered() {
  return app_test::RoundTrip(kSessionConnection, kNotificationsService, kNotificationsPath,
                             kNotificationsService, QStringLiteral("GetServerInformation"));
}

// Everything the window's system connection sent has reached logind.
bool LogindDelivered() {
  return app_test::RoundTrip(kSystemConnection, kLogindService, kLogindPath, kLogindInterface,
                             QStringLiteral("CanSuspend"));
}

// The private bus with the window's two connections, and the fakes registered on it as asked.
class DesktopServices {
 public:
  FakeNotificationServer Notifications;
  FakeLogind Logind;

  // What went wrong, or nothing.
  QString Start(bool register_fakes = true) {
    QString problem = bus_.Start();
    for (const QString& name : {kServicesConnection, kSessionConnection, kSystemConnection}) {
      if (problem.isEmpty()) problem = bus_.Connect(name);
    }
    if (!problem.isEmpty() || !register_fakes) return problem;
    QDBusConnection services(kServicesConnection);
    if (!services.registerObject(kNotificationsPath, &Notifications, QDBusConnection::ExportAllSlots) ||
        !services.registerService(kNotificationsService) ||
        !services.registerObject(kLogindPath, &Logind, QDBusConnection::ExportAllSlots) ||
        !services.registerService(kLogindService)) {
      return QStringLiteral("the fake services could not be registered: ") + services.lastError().message();
    }
    return {};
  }
  PrivateBus& Bus() { return bus_; }

 private:
  PrivateBus bus_;
};

// Window options that send the end of a run to the private bus, with a countdown of countdown.
std::function<void(app::WindowOptions&)> OnPrivateBus(std::chrono::seconds countdown,
                                                      const QString& session = kSessionConnection,
                                                      const QString& system = kSystemConnection) {
  return [=](app::WindowOptions& options) {
    options.NotificationBus = session;
    options.PowerBus = system;
    options.WhenDoneCountdown = countdown;
  };
}

// What tarvello's warnings said while it was installed: the lines that start with "tarvello: ".
class TarvelloLogLines {
 public:
  TarvelloLogLines() {
    Lines().clear();
    Previous() = qInstallMessageHandler(&TarvelloLogLines::Handle);
  }
  ~TarvelloLogLines() { qInstallMessageHandler(Previous()); }
  TarvelloLogLines(const TarvelloLogLines&) = delete;
  TarvelloLogLines& operator=(const TarvelloLogLines&) = delete;

  static QStringList& Lines() {
    static QStringList lines;
    return lines;
  }

 private:
  static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith(QLatin1String("tarvello: "))) {
      Lines() << message;
      return;
    }
    if (Previous() != nullptr) Previous()(type, context, message);
  }
  static QtMessageHandler& Previous() {
    static QtMessageHandler previous = nullptr;
    return previous;
  }
};

// sources copied into the test's folder under names, "full" ones with an output that is a full disk, so
// that they fail.
QStringList Sources(const TestFolder& folder, const QString& output, const QStringList& kinds) {
  QStringList sources;
  for (int at = 0; at < kinds.size(); ++at) {
    sources << app_test::CopyAs(app_test::media::ShortAvi(), folder.Path(),
                                kinds[at] + QString::number(at) + QStringLiteral(".avi"));
    if (kinds[at] == QLatin1String("full")) {
      QFile::link(QStringLiteral("/dev/full"),
                  output + QLatin1Char('/') + kinds[at] + QString::number(at) + QStringLiteral(".avi"));
    }
  }
  return sources;
}

// The window started with the AVI profile into output, overwriting (so a "full" row's output is the full
// device), with sources in its list.
void StartWith(TestWindow& window, const QString& output, const QStringList& sources) {
  StartWithProfile(window, output, kProfile);
  window->findChild<QCheckBox*>(QStringLiteral("CheckBoxOverwrite"))->setChecked(true);
  QVERIFY(window.AddAndWait(sources));
  window.Dialogs().Calls.clear();
}

QStringList ProgressColumn(app::FileListModel& files) {
  QStringList words;
  for (int row = 0; row < files.Count(); ++row)
    words << files.Text(row, kColumnProgress);
  return words;
}

app::CountdownDialog* Countdown(TestWindow& window) {
  return window->findChild<app::CountdownDialog*>(QStringLiteral("WhenDoneCountdown"));
}

bool CountdownShown(TestWindow& window) {
  return Countdown(window) != nullptr && Countdown(window)->isVisible();
}

const QStringList kWhenDoneActions{"actionWhenDoneNothing", "actionWhenDoneQuit", "actionWhenDoneSuspend",
                                   "actionWhenDonePowerOff"};

QStringList CheckedWhenDoneActions(TestWindow& window) {
  QStringList checked;
  for (const QString& name : kWhenDoneActions) {
    if (window->Action(name)->isChecked()) checked << name;
  }
  return checked;
}

}  // namespace

class RunEndTest : public QObject {
  Q_OBJECT

 private slots:
  // state: how the window stands when its run ends. A window the user is looking at shows its completion
  // message; one behind another window or minimized has the desktop tell, before that message waits for a
  // click.
  void theDesktopIsToldOnlyWhenTheWindowIsNotActive_data() {
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("notifications");
    QTest::newRow("active") << "active" << 0;
    QTest::newRow("behind another window") << "behind" << 1;
    QTest::newRow("minimized") << "minimized" << 1;
  }

  void theDesktopIsToldOnlyWhenTheWindowIsNotActive() {
    QFETCH(QString, state);
    QFETCH(int, notifications);
    DesktopServices services;
    const QString problem = services.Start();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    TestFolder folder;
    const QString output = folder.Folder(QStringLiteral("out"));
    TestWindow window(folder, {}, OnPrivateBus(app::WhenDone::kCountdown));
    StartWith(window, output, Sources(folder, output, {"good", "full"}));

    QWidget other;
    if (state == QLatin1String("active")) {
      window->activateWindow();
      QTRY_VERIFY_WITH_TIMEOUT(window->isActiveWindow(), 30000);
    } else if (state == QLatin1String("behind")) {
      other.show();
      other.activateWindow();
      QTRY_VERIFY_WITH_TIMEOUT(other.isActiveWindow(), 30000);
      QVERIFY(!window->isActiveWindow());
    } else {
      window->showMinimized();
      QTRY_VERIFY_WITH_TIMEOUT(window->isMinimized(), 30000);
    }

    // What had reached the server when the completion message came up.
    int delivered_before_message = -1;
    window.Dialogs().WhileShown = [&](const app_test::DialogCall& call) {
      if (call.Text != kCompleted) return;
      if (NotificationsDelivered())
        delivered_before_message = static_cast<int>(services.Notifications.Received.size());
    };
    QSignalSpy completed(&window->Queue(), &app::QueueController::RunCompleted);
    window->Queue().ButtonRipNowClick();
    QVERIFY(completed.wait(kRunTimeout));

    QCOMPARE(ProgressColumn(window->Files()), QStringList({"Done", "Fail"}));
    QCOMPARE(window.Dialogs().Messages(), QStringList{kCompleted});
    QCOMPARE(delivered_before_message, notifications);
    QVERIFY(NotificationsDelivered());
    QCOMPARE(static_cast<int>(services.Notifications.Received.size()), notifications);
    if (notifications == 0) return;
    const FakeNotificationServer::Notification& told = services.Notifications.Received.front();
    QCOMPARE(told.AppName, QStringLiteral("Tarvello Video Converter"));
    QCOMPARE(told.Summary, kCompleted);
    QCOMPARE(told.Body, QStringLiteral("1 done, 1 failed"));
    QCOMPARE(told.ReplacesId, 0U);
    QCOMPARE(told.Icon, QStringLiteral("tarvello"));
    QCOMPARE(told.Hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("tarvello"));
    QCOMPARE(told.ExpireTimeout, -1);
    QVERIFY(told.Actions.isEmpty());
  }

  // action: the "When done:" entry chosen before the run. The window acts once the countdown is over: it
  // closes as its close button closes it (the settings saved), or logind is asked, without a password prompt.
  void whenDoneActsAfterItsCountdown_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("countdownText");  // empty: no countdown
    QTest::addColumn<bool>("closes");
    QTest::addColumn<QStringList>("logindCalls");
    QTest::newRow("Do nothing") << "actionWhenDoneNothing"
                                << "" << false << QStringList();
    QTest::newRow("Quit") << "actionWhenDoneQuit"
                          << "Tarvello Video Converter closes in %1 s." << true << QStringList();
    QTest::newRow("Suspend") << "actionWhenDoneSuspend"
                             << "The computer suspends in %1 s." << false << QStringList{"Suspend(false)"};
    QTest::newRow("Power off") << "actionWhenDonePowerOff"
                               << "The computer powers off in %1 s." << false
                               << QStringList{"PowerOff(false)"};
  }

  void whenDoneActsAfterItsCountdown() {
    QFETCH(QString, action);
    QFETCH(QString, countdownText);
    QFETCH(bool, closes);
    QFETCH(QStringList, logindCalls);
    constexpr std::chrono::seconds kCountdown{2};
    DesktopServices services;
    const QString problem = services.Start();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    TestFolder folder;
    const QString output = folder.Folder(QStringLiteral("out"));
    TestWindow window(folder, {}, OnPrivateBus(kCountdown));
    StartWith(window, output, Sources(folder, output, {"good"}));

    auto* menu = window->findChild<QMenu*>(QStringLiteral("menuWhenDone"));
    QVERIFY(menu != nullptr);
    QCOMPARE(menu->title(), QStringLiteral("When done:"));
    QCOMPARE(window->findChild<QMenu*>(QStringLiteral("MenuFile"))->actions().front(), menu->menuAction());
    QCOMPARE(CheckedWhenDoneActions(window), QStringList{"actionWhenDoneNothing"});
    // Another entry first, so that the chosen one has to take the check from it.
    window
        ->Action(action == QLatin1String("actionWhenDoneSuspend") ? QStringLiteral("actionWhenDoneQuit")
                                                                  : QStringLiteral("actionWhenDoneSuspend"))
        ->trigger();
    window->Action(action)->trigger();
    QCOMPARE(CheckedWhenDoneActions(window), QStringList{action});
    // A tab that only closing the window stores.
    window->findChild<QTabWidget*>(QStringLiteral("PageControl1"))->setCurrentIndex(1);

    // Started when the completion message comes up, before anything of the countdown.
    QElapsedTimer since_end;
    window.Dialogs().WhileShown = [&](const app_test::DialogCall& call) {
      if (call.Text == kCompleted) since_end.start();
    };
    QSignalSpy completed(&window->Queue(), &app::QueueController::RunCompleted);
    window->Queue().ButtonRipNowClick();
    QVERIFY(completed.wait(kRunTimeout));
    QVERIFY(since_end.isValid());
    QCOMPARE(ProgressColumn(window->Files()), QStringList{"Done"});

    if (countdownText.isEmpty()) {
      QCoreApplication::processEvents();
      QVERIFY(LogindDelivered());
      QVERIFY(!CountdownShown(window));
      QVERIFY(window->isVisible());
      QCOMPARE(services.Logind.Calls, QStringList());
      return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(CountdownShown(window), 30000);
    const QString shown =
        Countdown(window)->findChild<QLabel*>(QStringLiteral("WhenDoneCountdownText"))->text();
    QVERIFY2(shown == countdownText.arg(2) || shown == countdownText.arg(1), qPrintable(shown));
    QVERIFY(Countdown(window)->findChild<QPushButton*>(QStringLiteral("WhenDoneCancel")) != nullptr);
    QCOMPARE(Countdown(window)->windowModality(), Qt::ApplicationModal);

    QTRY_VERIFY_WITH_TIMEOUT(!CountdownShown(window), 60000);
    // Nothing may happen before the countdown is over.
    QVERIFY2(since_end.elapsed() >= std::chrono::milliseconds(kCountdown).count() - 10,
             qPrintable(QString::number(since_end.elapsed())));
    if (closes) {
      QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 30000);
      // Closed as the close button closes it: the settings were saved, so the next start shows that tab.
      TestWindow next(folder);
      next.Start();
      QCOMPARE(next->findChild<QTabWidget*>(QStringLiteral("PageControl1"))->currentIndex(), 1);
    } else {
      QTRY_COMPARE_WITH_TIMEOUT(services.Logind.Calls, logindCalls, 30000);
      QVERIFY(window->isVisible());
    }
    QVERIFY(LogindDelivered());
    QCOMPARE(services.Logind.Calls, logindCalls);
    QCOMPARE(window.Dialogs().Messages(), QStringList{kCompleted});
  }

  // The completion message is a real modal box that nobody clicks: the countdown still opens, lies over it
  // and takes the input, and logind is asked while the box waits.
  void theCountdownRunsWhileTheCompletionMessageWaits() {
    DesktopServices services;
    const QString problem = services.Start();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    TestFolder folder;
    const QString output = folder.Folder(QStringLiteral("out"));
    TestWindow window(folder, {}, OnPrivateBus(std::chrono::seconds(1)));
    StartWith(window, output, Sources(folder, output, {"good"}));
    window.Action("actionWhenDoneSuspend").trigger();

    // Looks at the screen while the box is up, and clicks its OK once logind has been asked (or, should that
    // never happen, after a bound, so that the test ends and reports).
    bool countdown_over_box = false;
    bool asked_while_box_up = false;
    QElapsedTimer box_up;
    QTimer watch;
    watch.setInterval(20);
    connect(&watch, &QTimer::timeout, this, [&] {
      auto* box = window->findChild<QMessageBox*>();
      if (box == nullptr || !box->isVisible()) return;
      if (CountdownShown(window) && QApplication::activeModalWidget() == Countdown(window))
        countdown_over_box = true;
      if (!services.Logind.Calls.isEmpty()) asked_while_box_up = true;
      if (asked_while_box_up || box_up.elapsed() > 60000) box->button(QMessageBox::Ok)->click();
    });
    window.Dialogs().WhileShown = [&](const app_test::DialogCall& call) {
      if (call.Text != kCompleted) return;
      box_up.start();
      watch.start();
      QMessageBox::information(&window.Window(), QStringLiteral("Information"), call.Text, QMessageBox::Ok);
      watch.stop();
    };
    QSignalSpy completed(&window->Queue(), &app::QueueController::RunCompleted);
    window->Queue().ButtonRipNowClick();
    QVERIFY(completed.wait(kRunTimeout));
    QVERIFY(countdown_over_box);
    QVERIFY(asked_while_box_up);
    QCOMPARE(services.Logind.Calls, QStringList{"Suspend(false)"});
  }

  // how: Cancel clicked, or Esc. Once the countdown is cancelled nothing happens, also long after it would
  // have run out.
  void cancelStopsTheCountdown_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("Cancel") << "Cancel";
    QTest::newRow("Esc") << "Esc";
  }

  void cancelStopsTheCountdown() {
    QFETCH(QString, how);
    // Long enough to be cancelled in time on a busy machine.
    constexpr std::chrono::seconds kCountdown{6};
    DesktopServices services;
    const QString problem = services.Start();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    TestFolder folder;
    const QString output = folder.Folder(QStringLiteral("out"));
    TestWindow window(folder, {}, OnPrivateBus(kCountdown));
    StartWith(window, output, Sources(folder, output, {"good"}));
    window.Action("actionWhenDoneSuspend").trigger();

    QSignalSpy completed(&window->Queue(), &app::QueueController::RunCompleted);
    window->Queue().ButtonRipNowClick();
    QVERIFY(completed.wait(kRunTimeout));
    QTRY_VERIFY_WITH_TIMEOUT(CountdownShown(window), 30000);
    QElapsedTimer since_shown;
    since_shown.start();
    app::CountdownDialog* countdown = Countdown(window);
    QVERIFY(countdown->SecondsLeft() > 0);
    if (how == QLatin1String("Cancel")) {
      QTest::mouseClick(countdown->findChild<QPushButton*>(QStringLiteral("WhenDoneCancel")), Qt::LeftButton);
    } else {
      QTest::keyClick(countdown, Qt::Key_Escape);
    }
    QVERIFY(!countdown->isVisible());

    // Past the end of the countdown, with room for a late timer.
    const qint64 past_the_end = std::chrono::milliseconds(kCountdown).count() + 4000 - since_shown.elapsed();
    QTest::qWait(static_cast<int>(std::max<qint64>(past_the_end, 0)));
    QVERIFY(LogindDelivered());
    QCOMPARE(services.Logind.Calls, QStringList());
    QVERIFY(!CountdownShown(window));
    QVERIFY(window->isVisible());
    QVERIFY(!window->ControlsLocked());
  }

  // The window without its buses (no session bus, no system bus): in the background, with "Suspend" chosen,
  // its run ends as any other, with a log line for each thing that could not be done.
  void withoutBusesTheRunEndsAsUsualWithALogLine() {
    PrivateBus nowhere;
    QVERIFY(!nowhere.ConnectNowhere(QStringLiteral("run_end.no_session")).isConnected());
    QVERIFY(!nowhere.ConnectNowhere(QStringLiteral("run_end.no_system")).isConnected());
    TestFolder folder;
    const QString output = folder.Folder(QStringLiteral("out"));
    TestWindow window(folder, {},
                      OnPrivateBus(std::chrono::seconds(1), QStringLiteral("run_end.no_session"),
                                   QStringLiteral("run_end.no_system")));
    StartWith(window, output, Sources(folder, output, {"good"}));
    window.Action("actionWhenDoneSuspend").trigger();
    window->showMinimized();

    const TarvelloLogLines log;
    QSignalSpy completed(&window->Queue(), &app::QueueController::RunCompleted);
    window->Queue().ButtonRipNowClick();
    QVERIFY(completed.wait(kRunTimeout));
    QCOMPARE(window.Dialogs().Messages(), QStringList{kCompleted});
    QTRY_COMPARE_WITH_TIMEOUT(TarvelloLogLines::Lines().size(), 2, 60000);
    QVERIFY2(TarvelloLogLines::Lines()[0].startsWith(
                 QStringLiteral("tarvello: the desktop notification failed: no D-Bus connection")),
             qPrintable(TarvelloLogLines::Lines()[0]));
    QVERIFY2(TarvelloLogLines::Lines()[1].startsWith(
                 QStringLiteral("tarvello: suspending failed: no D-Bus connection")),
             qPrintable(TarvelloLogLines::Lines()[1]));
    QVERIFY(!CountdownShown(window));
    QVERIFY(!window->ControlsLocked());
  }

  // On a bus where the service is missing (no notification server, no logind), each request is one log line
  // with the bus's reason, and nothing else.
  void aMissingServiceIsOneLogLine_data() {
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("line");
    QTest::newRow("notification") << "notification"
                                  << "tarvello: the desktop notification failed: "
                                     "org.freedesktop.DBus.Error.ServiceUnknown: ";
    QTest::newRow("suspend") << "suspend"
                             << "tarvello: suspending failed: org.freedesktop.DBus.Error.ServiceUnknown: ";
    QTest::newRow("power off")
        << "power off"
        << "tarvello: powering off failed: org.freedesktop.DBus.Error.ServiceUnknown: ";
  }

  void aMissingServiceIsOneLogLine() {
    QFETCH(QString, request);
    QFETCH(QString, line);
    DesktopServices services;
    const QString problem = services.Start(false);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    const TarvelloLogLines log;
    app::DesktopNotification notification(kSessionConnection);
    app::PowerActions power(kSystemConnection);
    if (request == QLatin1String("notification")) {
      notification.AnnounceRunEnd({3, 1});
    } else if (request == QLatin1String("suspend")) {
      power.Suspend();
    } else {
      power.PowerOff();
    }
    QTRY_COMPARE_WITH_TIMEOUT(TarvelloLogLines::Lines().size(), 1, 60000);
    QVERIFY2(TarvelloLogLines::Lines().front().startsWith(line),
             qPrintable(TarvelloLogLines::Lines().front()));
    // A call sent after it has its answer: no second line is on its way.
    QVERIFY(
        app_test::RoundTrip(request == QLatin1String("notification") ? kSessionConnection : kSystemConnection,
                            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
    QCOMPARE(TarvelloLogLines::Lines().size(), 1);
  }

  // What the notification's body says of a run, counted from the rows' words.
  void theCountsComeFromTheRows() {
    app::FileListModel files;
    for (const char* word : {"Done", "Fail", "Done", "Failed", "Abort", "", "Error", "Done"}) {
      app::FileRow row;
      row.State = word == std::string_view("Error") ? app::RowState::kUnreadable
                                                    : app::OutcomeOfWord(QLatin1String(word));
      files.Append(std::move(row));
    }
    const app::RunOutcomes outcomes = app::CountRunOutcomes(files);
    QCOMPARE(outcomes.Done, 3);
    QCOMPARE(outcomes.Failed, 3);
    QCOMPARE(app::RunOutcomesText(outcomes), QStringLiteral("3 done, 3 failed"));
  }
};

TARVELLO_APP_TEST_MAIN(RunEndTest)
#include "run_end_test.moc"
