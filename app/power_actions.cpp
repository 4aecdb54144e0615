/*
 * Suspend and PowerOff each build one call to the logind Manager through AskLogind. They differ
 * only in the method name and the purpose text passed along for the log. The call goes to the
 * connection named by bus_name_, or to the system bus when that name is empty.
 */
#include "app/power_actions.h"

#include <QDBusMessage>
#include <utility>

#include "app/bus_calls.h"

namespace app {

PowerActions::PowerActions(QString bus_name) : bus_name_(std::move(bus_name)) {}

void PowerActions::Suspend() {
  AskLogind(QStringLiteral("Suspend"), QStringLiteral("suspending"));
}

void PowerActions::PowerOff() {
  AskLogind(QStringLiteral("PowerOff"), QStringLiteral("powering off"));
}

void PowerActions::AskLogind(const QString& method, const QString& purpose) {
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
      QStringLiteral("org.freedesktop.login1.Manager"), method);
  call << false;  // interactive: no password prompt; the run ended while nobody may be watching
  // The purpose names the action in the logged failure when logind refuses or the bus cannot be
  // reached.
  SendLoggingFailure(BusOrDefault(bus_name_, QDBusConnection::SystemBus), call, purpose, this);
}

}  // namespace app
