#include "app/desktop_notification.h"

#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>
#include <utility>

#include "app/bus_calls.h"

namespace app {

DesktopNotification::DesktopNotification(QString bus_name) : bus_name_(std::move(bus_name)) {}

void DesktopNotification::AnnounceRunEnd(const RunOutcomes& outcomes) {
  QDBusMessage notify = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
  // The server names the program and shows its icon from the desktop entry, as it does for the launcher.
  const QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("tarvello")}};
  notify << QStringLiteral("Tarvello Video Converter")        // app_name
         << 0U                                                // replaces_id: a new notification
         << QStringLiteral("tarvello")                        // app_icon
         << QStringLiteral("All converting jobs completed.")  // summary
         << RunOutcomesText(outcomes)                         // body
         << QStringList()                                     // actions
         << hints                                             // hints
         << -1;                                               // expire_timeout: the server's default
  SendLoggingFailure(BusOrDefault(bus_name_, QDBusConnection::SessionBus), notify,
                     QStringLiteral("the desktop notification"), this);
}

}  // namespace app
