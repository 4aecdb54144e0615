// The window's picture buttons (the toolbar's, the output folder's, the preview panel's): tool buttons that
// Tab reaches and a click does not (a click leaves the keyboard where it was, as a toolbar's button does),
// that Return and Enter press as Space does, and that a screen reader names by their caption or, where they
// show only a picture, by their tooltip.
#pragma once

#include <QToolButton>

namespace app {

class PictureButton final : public QToolButton {
 public:
  // caption may be empty (a picture only); tip is the tooltip, empty for none.
  PictureButton(QWidget* parent, const char* name, const QString& caption, const QString& tip);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace app
