// The wait before the window acts on "When done:": what is about to happen, the seconds left, and Cancel
// (Esc and the title bar's close button cancel too).
#pragma once

#include <QDeadlineTimer>
#include <QDialog>
#include <QString>
#include <QTimer>
#include <chrono>

class QLabel;

namespace app {

class CountdownDialog final : public QDialog {
  Q_OBJECT
 public:
  // text holds %1 for the seconds left: "The computer suspends in %1 s."
  CountdownDialog(QWidget* parent, QString text, std::chrono::seconds length);

  // Shows the dialog, without waiting for it, and starts counting.
  void Start();
  int SecondsLeft() const;

 signals:
  // The time ran out; the dialog has closed.
  void Elapsed();

 private:
  void Tick();
  void ShowSecondsLeft();

  QString text_;
  std::chrono::seconds length_;
  QDeadlineTimer deadline_;
  QTimer tick_;
  QLabel* seconds_label_ = nullptr;
};

}  // namespace app
