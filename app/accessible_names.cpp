#include "app/accessible_names.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>

namespace app {

QString SpokenCaption(const QString& caption) {
  QString spoken = caption.trimmed();
  if (spoken.endsWith(QLatin1Char(':'))) spoken.chop(1);
  return spoken.trimmed();
}

void NameByLabel(QLabel& label, QWidget& control) {
  label.setBuddy(&control);
  const QString name = SpokenCaption(label.text());
  control.setAccessibleName(name);
  // The open list is a window of its own, announced as a list: it says whose entries it holds.
  if (auto* box = qobject_cast<QComboBox*>(&control)) box->view()->setAccessibleName(name);
}

void NameByCaptionOrTip(QAbstractButton& button) {
  const QString caption = SpokenCaption(button.text());
  button.setAccessibleName(caption.isEmpty() ? button.toolTip() : caption);
}

}  // namespace app
