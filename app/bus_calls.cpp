/*
 * Picks a D-Bus connection and sends one call on it without blocking, turning any failure into a
 * single warning line. BusOrDefault resolves the connection only when asked. SendLoggingFailure
 * first checks that the bus is connected, then starts the call asynchronously and leaves a watcher
 * parented to context. When the answer arrives, the watcher logs an error reply and deletes
 * itself.
 */
#include "app/bus_calls.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QObject>
#include <QtGlobal>

namespace app {
namespace {

void LogFailure(const QString& purpose, const QString& reason) {
  qWarning("tarvello: %s failed: %s", qUtf8Printable(purpose), qUtf8Printable(reason));
}

}  // namespace

QDBusConnection BusOrDefault(const QString& name, QDBusConnection::BusType type) {
  // A non-empty name is used as given; with an empty name, SystemBus gives the system bus and any
  // other type gives the session bus.
  if (!name.isEmpty()) return QDBusConnection(name);
  return type == QDBusConnection::SystemBus ? QDBusConnection::systemBus() : QDBusConnection::sessionBus();
}

void SendLoggingFailure(const QDBusConnection& bus, const QDBusMessage& call, const QString& purpose,
                        QObject* context) {
  // A bus that never connected is reported with its last error when it has one, and the call is
  // not sent at all.
  if (!bus.isConnected()) {
    const QDBusError error = bus.lastError();
    LogFailure(purpose, error.isValid()
                            ? QStringLiteral("no D-Bus connection (") + error.message() + QLatin1Char(')')
                            : QStringLiteral("no D-Bus connection"));
    return;
  }
  // Owned by context until the answer is in.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), context);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                   [purpose](QDBusPendingCallWatcher* finished) {
                     if (finished->isError()) {
                       const QDBusError error = finished->error();
                       LogFailure(purpose, error.name() + QStringLiteral(": ") + error.message());
                     }
                     // Deleted later rather than at once, because the watcher is still emitting
                     // the signal that called this lambda.
                     finished->deleteLater();
                   });
}

}  // namespace app
