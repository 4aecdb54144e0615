#include "app/countdown_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

namespace app {
namespace {

// Often enough that the shown second changes on time even on a busy machine; the deadline, not the count
// of ticks, decides when the time is up.
constexpr int kTickMilliseconds = 200;

}  // namespace

CountdownDialog::CountdownDialog(QWidget* parent, QString text, std::chrono::seconds length)
    : QDialog(parent), text_(std::move(text)), length_(length) {
  setObjectName(QStringLiteral("WhenDoneCountdown"));
  setWindowTitle(QStringLiteral("Tarvello Video Converter"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
  // Over everything else of the program, the completion message included: Cancel is what must be reachable.
  setWindowModality(Qt::ApplicationModal);

  auto* layout = new QVBoxLayout(this);
  auto* headline = new QLabel(QStringLiteral("All converting jobs completed."), this);
  layout->addWidget(headline);
  seconds_label_ = new QLabel(this);
  seconds_label_->setObjectName(QStringLiteral("WhenDoneCountdownText"));
  layout->addWidget(seconds_label_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
  QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel);
  cancel->setObjectName(QStringLiteral("WhenDoneCancel"));
  cancel->setText(QStringLiteral("Cancel"));
  // Enter cancels as well: a key pressed by chance must not be the one that powers the computer off.
  cancel->setDefault(true);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  tick_.setInterval(kTickMilliseconds);
  connect(&tick_, &QTimer::timeout, this, &CountdownDialog::Tick);
  connect(this, &QDialog::finished, &tick_, &QTimer::stop);
}

void CountdownDialog::Start() {
  deadline_ = QDeadlineTimer(length_);
  ShowSecondsLeft();
  show();
  tick_.start();
}

int CountdownDialog::SecondsLeft() const {
  const qint64 milliseconds = deadline_.remainingTime();
  return static_cast<int>((milliseconds + 999) / 1000);
}

void CountdownDialog::Tick() {
  if (!deadline_.hasExpired()) {
    ShowSecondsLeft();
    return;
  }
  tick_.stop();
  accept();
  emit Elapsed();
}

void CountdownDialog::ShowSecondsLeft() {
  seconds_label_->setText(text_.arg(SecondsLeft()));
}

}  // namespace app
