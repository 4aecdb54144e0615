// A D-Bus message bus of the test's own: a dbus-daemon that lets every connection own every name and starts
// no service by itself, so that the only services on it are the fakes the test registers. The window reaches
// it through connections made under names, in place of the desktop's session and system buses.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

namespace app_test {

class PrivateBus {
 public:
  // A round trip on the bus takes milliseconds; the bound only catches a hang.
  static constexpr int kTimeoutMs = 60000;

  PrivateBus() = default;
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;
  ~PrivateBus() {
    for (const QString& name : connections_)
      QDBusConnection::disconnectFromBus(name);
    if (daemon_.state() != QProcess::NotRunning) {
      daemon_.terminate();
      if (!daemon_.waitForFinished(kTimeoutMs)) daemon_.kill();
      daemon_.waitForFinished(kTimeoutMs);
    }
  }

  // Starts the daemon; what went wrong, or nothing when it listens.
  QString Start() {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (program.isEmpty()) {
      return QStringLiteral("dbus-daemon is not installed (scripts/install-packages.sh test installs it)");
    }
    if (!folder_.isValid()) return QStringLiteral("no temporary folder: ") + folder_.errorString();
    const QString config_path = folder_.filePath(QStringLiteral("bus.conf"));
    QFile config(config_path);
    if (!config.open(QIODevice::WriteOnly)) return QStringLiteral("cannot write ") + config_path;
    config.write(
        QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                       " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                       "<busconfig>\n"
                       "  <type>session</type>\n"
                       "  <listen>unix:dir=%1</listen>\n"
                       "  <auth>EXTERNAL</auth>\n"
                       "  <policy context=\"default\">\n"
                       "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                       "    <allow eavesdrop=\"true\"/>\n"
                       "    <allow own=\"*\"/>\n"
                       "  </policy>\n"
                       "</busconfig>\n")
            .arg(folder_.path())
            .toUtf8());
    config.close();
    daemon_.start(program, {QStringLiteral("--config-file=") + config_path, QStringLiteral("--nofork"),
                            QStringLiteral("--print-address=1")});
    if (!daemon_.waitForStarted(kTimeoutMs)) return QStringLiteral("dbus-daemon: ") + daemon_.errorString();
    QElapsedTimer clock;
    clock.start();
    while (!daemon_.canReadLine()) {
      if (daemon_.state() == QProcess::NotRunning || clock.elapsed() > kTimeoutMs) {
        return QStringLiteral("dbus-daemon printed no address: ") +
               QString::fromLocal8Bit(daemon_.readAllStandardError());
      }
      daemon_.waitForReadyRead(100);
    }
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    return {};
  }

  const QString& Address() const { return address_; }

  // A connection to the bus under name (disconnected when the bus goes); what went wrong, or nothing.
  QString Connect(const QString& name) {
    connections_ << name;
    const QDBusConnection connection = QDBusConnection::connectToBus(address_, name);
    return connection.isConnected() ? QString()
                                    : name + QStringLiteral(": ") + connection.lastError().message();
  }

  // A connection under name whose bus is not there: what the program has without a session or system bus.
  QDBusConnection ConnectNowhere(const QString& name) {
    connections_ << name;
    return QDBusConnection::connectToBus(
        QStringLiteral("unix:path=") + folder_.filePath(QStringLiteral("no-bus-here")), name);
  }

 private:
  QTemporaryDir folder_;
  QProcess daemon_;
  QString address_;
  QStringList connections_;
};

// Calls method on the connection named connection and waits for the answer. The bus keeps the messages of a
// connection in order and a service answers its calls in order, so once the answer is in, everything that
// connection sent before has been handled by the service. False when no answer came.
inline bool RoundTrip(const QString& connection, const QString& service, const QString& path,
                      const QString& interface, const QString& method) {
  const QDBusPendingCall answer =
      QDBusConnection(connection).asyncCall(QDBusMessage::createMethodCall(service, path, interface, method));
  QElapsedTimer clock;
  clock.start();
  while (!answer.isFinished() && clock.elapsed() < PrivateBus::kTimeoutMs)
    QTest::qWait(10);
  return answer.isFinished() && !answer.isError();
}

}  // namespace app_test
