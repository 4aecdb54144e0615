// What a screen reader calls the window's controls: the text each one shows, said once, never a second copy.
// A label names the control beside it and becomes its buddy, which Qt reports as the control's label relation
// (on Linux a combo box's own name is its current entry, and a screen reader reads the label from that
// relation); a button says its caption, or its tooltip where it shows only a picture.
#pragma once

#include <QString>

class QAbstractButton;
class QLabel;
class QWidget;

namespace app {

// "Output Folder : " -> "Output Folder": a caption without the spaces around it and a label's closing colon.
QString SpokenCaption(const QString& caption);

// label names control: it becomes the label's buddy, and its accessible name (a combo box's list of entries
// too) is the label's spoken caption.
void NameByLabel(QLabel& label, QWidget& control);

// The button's accessible name: its spoken caption, or its tooltip where it has no caption.
void NameByCaptionOrTip(QAbstractButton& button);

}  // namespace app
