// Suspend and power off, asked of logind (org.freedesktop.login1 on the system bus) without an
// authentication prompt: where the user may not do it unasked, logind refuses and the refusal is logged.
#pragma once

#include <QObject>
#include <QString>

namespace app {

class PowerActions final : public QObject {
 public:
  // bus_name: a connection made under that name (tests' private bus); empty: the system bus.
  explicit PowerActions(QString bus_name = {});

  void Suspend();
  void PowerOff();

 private:
  void AskLogind(const QString& method, const QString& purpose);

  QString bus_name_;
};

}  // namespace app
