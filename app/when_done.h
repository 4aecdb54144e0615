// "When done:" in the File menu: what the program does once a run has ended. Anything but "Do nothing" waits
// first, with a countdown the user can cancel. The choice lasts for the session only: a "Power off" that
// came back after a restart would turn the computer off behind a user who forgot it.
#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <memory>

class QWidget;

namespace app {

class CountdownDialog;
class PowerActions;

enum class WhenDoneChoice { kNothing, kQuit, kSuspend, kPowerOff };

class WhenDone final : public QObject {
  Q_OBJECT
 public:
  static constexpr std::chrono::seconds kCountdown{60};

  // window: what "Quit" closes, as its close button would; power: suspends and powers off.
  WhenDone(QWidget& window, PowerActions& power, std::chrono::seconds countdown = kCountdown);
  ~WhenDone() override;
  WhenDone(const WhenDone&) = delete;
  WhenDone& operator=(const WhenDone&) = delete;

  WhenDoneChoice Choice() const { return choice_; }
  void SetChoice(WhenDoneChoice choice) { choice_ = choice; }

  // The run has ended. With a choice other than "Do nothing" the countdown opens, once the completion message
  // is up, so that it lies over that message.
  void RunEnded();

 private:
  void StartCountdown(WhenDoneChoice choice);
  void Act(WhenDoneChoice choice);

  QWidget& window_;
  PowerActions& power_;
  std::chrono::seconds countdown_;
  WhenDoneChoice choice_ = WhenDoneChoice::kNothing;
  // A child of the window, deleted here first.
  std::unique_ptr<CountdownDialog> countdown_dialog_;
};

}  // namespace app
