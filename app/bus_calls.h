// Calls the window makes to desktop services over D-Bus (the notification server, logind). They go out
// without waiting for the answer; a missing bus, a missing service or a refusal is one line on stderr and
// nothing else, since none of them is the user's concern at that moment.
#pragma once

#include <QDBusConnection>
#include <QString>

class QDBusMessage;
class QObject;

namespace app {

// The connection made under name (tests make one to a private bus), or the desktop's own bus of type when
// name is empty. Asked for only when a call goes out, so a program that never calls needs no bus.
QDBusConnection BusOrDefault(const QString& name, QDBusConnection::BusType type);

// Sends call on bus. What went wrong (no bus, no such service, an error answer) is logged as
// "tarvello: <purpose> failed: <reason>". The answer is awaited as long as context lives.
void SendLoggingFailure(const QDBusConnection& bus, const QDBusMessage& call, const QString& purpose,
                        QObject* context);

}  // namespace app
