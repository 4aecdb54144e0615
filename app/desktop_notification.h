// The desktop notification at the end of a run (org.freedesktop.Notifications on the session bus): "All
// converting jobs completed." with how many rows were done and how many failed.
#pragma once

#include <QObject>
#include <QString>

#include "app/run_outcomes.h"

namespace app {

class DesktopNotification final : public QObject {
 public:
  // bus_name: a connection made under that name (tests' private bus); empty: the user's session bus.
  explicit DesktopNotification(QString bus_name = {});

  void AnnounceRunEnd(const RunOutcomes& outcomes);

 private:
  QString bus_name_;
};

}  // namespace app
