#include "app/picture_button.h"

#include <QKeyEvent>

#include "app/accessible_names.h"

namespace app {

PictureButton::PictureButton(QWidget* parent, const char* name, const QString& caption, const QString& tip)
    : QToolButton(parent) {
  setObjectName(QLatin1String(name));
  setText(caption);
  setToolTip(tip);
  setAutoRaise(true);
  setFocusPolicy(Qt::TabFocus);
  NameByCaptionOrTip(*this);
}

void PictureButton::keyPressEvent(QKeyEvent* event) {
  // A tool button answers Space only; a keyboard user presses a button with Return as well.
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  if (enter && modifiers == Qt::NoModifier && !event->isAutoRepeat()) {
    click();
    return;
  }
  QToolButton::keyPressEvent(event);
}

}  // namespace app
