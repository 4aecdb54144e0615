/*
 * Once a run ends, the session's "When done" choice is carried out. RunEnded defers to
 * StartCountdown, which opens a countdown dialog over the window. That dialog's Elapsed signal
 * calls Act, which closes the window as its close button would, or asks PowerActions to suspend or
 * power off.
 */
#include "app/when_done.h"

#include <QTimer>
#include <QWidget>

#include "app/countdown_dialog.h"
#include "app/power_actions.h"

namespace app {
namespace {

// "Do nothing" gets no text: RunEnded never opens a countdown for it.
QString CountdownText(WhenDoneChoice choice) {
  switch (choice) {
    case WhenDoneChoice::kQuit:
      return QStringLiteral("Tarvello Video Converter closes in %1 s.");
    case WhenDoneChoice::kSuspend:
      return QStringLiteral("The computer suspends in %1 s.");
    case WhenDoneChoice::kPowerOff:
      return QStringLiteral("The computer powers off in %1 s.");
    case WhenDoneChoice::kNothing:
      break;
  }
  return {};
}

}  // namespace

WhenDone::WhenDone(QWidget& window, PowerActions& power, std::chrono::seconds countdown)
    : window_(window), power_(power), countdown_(countdown) {}

WhenDone::~WhenDone() = default;

void WhenDone::RunEnded() {
  if (choice_ == WhenDoneChoice::kNothing) return;
  // Runs inside the completion message's own event loop: that message waits for a click that may never come.
  QTimer::singleShot(0, this, [this, choice = choice_] { StartCountdown(choice); });
}

void WhenDone::StartCountdown(WhenDoneChoice choice) {
  // Assigning replaces, and so deletes, any dialog left from an earlier run's countdown, so only
  // one is ever open.
  countdown_dialog_ = std::make_unique<CountdownDialog>(&window_, CountdownText(choice), countdown_);
  connect(countdown_dialog_.get(), &CountdownDialog::Elapsed, this, [this, choice] { Act(choice); });
  countdown_dialog_->Start();
}

void WhenDone::Act(WhenDoneChoice choice) {
  switch (choice) {
    case WhenDoneChoice::kQuit:
      window_.close();
      break;
    case WhenDoneChoice::kSuspend:
      power_.Suspend();
      break;
    case WhenDoneChoice::kPowerOff:
      power_.PowerOff();
      break;
    case WhenDoneChoice::kNothing:
      break;
  }
}

}  // namespace app
