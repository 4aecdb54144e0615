/*
 * Builds the preview panel from a picture area, a position slider, five picture buttons and a
 * volume menu, and drives a PlayerTransport with them. Play opens the host's selected file,
 * loading the player's libraries first if they are missing, or resumes a pause. The transport
 * reports the duration, position and end back through signals. The position is kept in player_pos_
 * in microseconds and copied to the slider, which counts milliseconds, on each tick of
 * timer_play_. Seeks from the mouse, the keys or assistive technologies go through SliderMouseUp
 * or KeyCommand. Most actions do nothing while a conversion runs, and preview_paused_,
 * preview_stopped_ and preview_active_ record which commands still apply.
 */
#include "app/preview_panel.h"

#include <QCursor>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolButton>
#include <QToolTip>
#include <QUrl>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <utility>

#include "app/dialogs.h"
#include "app/local_names.h"
#include "app/picture_button.h"
#include "app/player_transport.h"
#include "app/position_slider_access.h"
#include "app/preview_area.h"
#include "profiles/unique_output_name.h"

namespace app {
namespace {

// Levels handed to SetAudioVolume; mute sends 0.
constexpr int kFullVolume = 128;
constexpr int kHalfVolume = 64;

// Makes a button that shows only a picture and is named by its hint, with a 20 x 20 icon, on the
// button row at y 169 with its left edge at x; the panel places every child at a fixed position.
QToolButton* PanelButton(QWidget* parent, const char* name, const char* hint, const char* picture, int x) {
  auto* button = new PictureButton(parent, name, QString(), QLatin1String(hint));
  button->setIcon(QIcon(QLatin1String(picture)));
  button->setIconSize(QSize(20, 20));
  button->setGeometry(x, 169, 35, 27);
  return button;
}

// Any tag other than mute and half, full included, gets the full speaker.
const char* SpeakerPicture(int tag) {
  switch (tag) {
    case PreviewPanel::kMuteTag:
      return ":/pictures/spkmute.svg";
    case PreviewPanel::kHalfVolumeTag:
      return ":/pictures/spkhalf.svg";
    default:
      return ":/pictures/spkfull.svg";
  }
}

// "1:05" below an hour, "1:02:05" from an hour on.
QString PositionText(std::int64_t milliseconds) {
  // Negative positions count as 0. For example, 3,725,000 ms gives 3725 s, which is 1 hour, 2
  // minutes and 5 seconds, shown as 1:02:05, while 65,000 ms shows as 1:05.
  const std::int64_t seconds = std::max<std::int64_t>(milliseconds, 0) / 1000;
  const auto hours = seconds / 3600;
  const auto minutes = (seconds / 60) % 60;
  const auto rest = seconds % 60;
  if (hours > 0) {
    return QStringLiteral("%1:%2:%3")
        .arg(hours)
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(rest, 2, 10, QLatin1Char('0'));
  }
  return QStringLiteral("%1:%2").arg(minutes).arg(rest, 2, 10, QLatin1Char('0'));
}

// The slider's mouse: its press and release are the panel's, and a press beside the thumb puts the thumb
// where the mouse is, so a release seeks there.
class SliderMouse final : public QObject {
 public:
  // Parented to the slider, so it is deleted with it.
  SliderMouse(QSlider& slider, PreviewPanel& panel) : QObject(&slider), slider_(slider), panel_(panel) {
    slider.installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    // A disabled slider gets its events untouched, and the panel hears of no press.
    if (!slider_.isEnabled()) return false;
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease)
      return false;
    const auto* mouse = static_cast<const QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    if (event->type() == QEvent::MouseButtonRelease) {
      // The slider ends its drag first, then the panel seeks to where it was let go.
      QMetaObject::invokeMethod(
          &panel_, [panel = &panel_] { panel->SliderMouseUp(); }, Qt::QueuedConnection);
      return false;
    }
    // Each left press stops the timer, so a tick cannot pull the thumb back while the user holds
    // or drags it.
    panel_.SliderMouseDown();
    // The option is filled as the slider fills its own, so the style gives the handle's rectangle
    // as it is drawn.
    QStyleOptionSlider option;
    option.initFrom(&slider_);
    option.orientation = slider_.orientation();
    option.minimum = slider_.minimum();
    option.maximum = slider_.maximum();
    option.sliderPosition = slider_.sliderPosition();
    const QRect handle =
        slider_.style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, &slider_);
    const QPoint at = mouse->position().toPoint();
    // A press on the handle goes on to the slider, which starts its ordinary drag.
    if (handle.contains(at)) return false;
    // The x is shifted by half a handle and the span shortened by one handle, so the thumb's
    // centre lands under the mouse. For example, with a 249 px slider and a 20 px handle, x 124
    // maps to 114 of 229, near mid-range. The press is then eaten so the slider does not act on it
    // too.
    slider_.setValue(QStyle::sliderValueFromPosition(
        slider_.minimum(), slider_.maximum(), at.x() - handle.width() / 2, slider_.width() - handle.width()));
    return true;
  }

 private:
  QSlider& slider_;
  PreviewPanel& panel_;
};

// The slider's keyboard: Tab reaches it, and it answers the picture area's keys (Space plays and pauses,
// Left and Right seek 5 s, M mutes). Its own keys, which would move only the thumb and not the playback, do
// nothing.
class SliderKeys final : public QObject {
 public:
  // Parented to the slider, so it is deleted with it.
  SliderKeys(QSlider& slider, std::function<void(PreviewKey)> on_key)
      : QObject(&slider), on_key_(std::move(on_key)) {
    slider.installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    const auto& key = static_cast<const QKeyEvent&>(*event);
    // The preview's keys reach the panel through on_key_, as they do from the picture area.
    if (const std::optional<PreviewKey> command = PreviewKeyOf(key)) {
      on_key_(*command);
      return true;
    }
    switch (key.key()) {
      case Qt::Key_Up:
      case Qt::Key_Down:
      case Qt::Key_PageUp:
      case Qt::Key_PageDown:
      case Qt::Key_Home:
      case Qt::Key_End:
        // Left and Right were taken above, and the slider's other movement keys are eaten here;
        // Tab and the rest pass on.
        return true;
      default:
        return false;
    }
  }

 private:
  std::function<void(PreviewKey)> on_key_;
};

}  // namespace

PreviewPanel::PreviewPanel(PreviewHost& host, QWidget* parent, bool native_surface)
    : QFrame(parent), host_(host) {
  setObjectName(QStringLiteral("PanelPreview"));
  // Said before its buttons, so that its "Stop" is not taken for the toolbar's.
  setAccessibleName(QStringLiteral("Preview"));
  setFrameStyle(QFrame::Panel | QFrame::Sunken);
  setLineWidth(2);
  area_ = new PreviewArea(this, native_surface);
  area_->setAccessibleName(QStringLiteral("Preview picture"));
  area_->setGeometry(4, 4, 255, 137);
  track_bar_ = new QSlider(Qt::Horizontal, this);
  // Before anything asks for the slider's accessibility interface (its name, set below, does), so that the
  // interface made for it is the seeking one.
  SeekThroughAccessibility(*track_bar_, *this);
  track_bar_->setObjectName(QStringLiteral("TrackBar1"));
  track_bar_->setGeometry(6, 147, 249, 16);
  // The range stays empty until PlayerFileOpen sets the file's length.
  track_bar_->setRange(0, 0);
  // Tab reaches it; a click leaves the keyboard where it was (in the picture area, say).
  track_bar_->setFocusPolicy(Qt::TabFocus);
  track_bar_->setAccessibleName(QStringLiteral("Position"));
  track_bar_->setToolTip(PositionText(0));
  new SliderMouse(*track_bar_, *this);
  // The key crosses as an int, and KeyCommand casts it back.
  new SliderKeys(*track_bar_, [this](PreviewKey key) { KeyCommand(static_cast<int>(key)); });
  connect(track_bar_, &QSlider::valueChanged, this, &PreviewPanel::UpdatePositionTip);
  // While dragging, the tooltip follows the cursor with the position under it.
  connect(track_bar_, &QSlider::sliderMoved, this, [this](int value) {
    UpdatePositionTip(value);
    QToolTip::showText(QCursor::pos(), track_bar_->toolTip(), track_bar_);
  });

  QToolButton* play = PanelButton(this, "SpeedButtonPlay", "Play", ":/pictures/play.svg", 22);
  QToolButton* pause = PanelButton(this, "SpeedButtonPause", "Pause", ":/pictures/pause.svg", 67);
  QToolButton* stop = PanelButton(this, "SpeedButtonStop", "Stop", ":/pictures/stoppreview.svg", 114);
  button_volume_ =
      PanelButton(this, "SpeedButtonVolume", "Adjust volume", SpeakerPicture(kFullVolumeTag), 162);
  QToolButton* snapshot =
      PanelButton(this, "ButtonSnapshot", "Take a snapshot", ":/pictures/snapshot.svg", 209);
  connect(play, &QToolButton::clicked, this, &PreviewPanel::SpeedButtonPlayClick);
  connect(pause, &QToolButton::clicked, this, &PreviewPanel::SpeedButtonPauseClick);
  connect(stop, &QToolButton::clicked, this, &PreviewPanel::SpeedButtonStopClick);
  connect(button_volume_, &QToolButton::clicked, this, &PreviewPanel::SpeedButtonVolumeClick);
  connect(snapshot, &QToolButton::clicked, this, &PreviewPanel::ButtonSnapshotClick);

  volume_menu_ = new QMenu(this);
  volume_menu_->setObjectName(QStringLiteral("PopupMenuVolume"));
  // Each item carries its tag and calls FullVolume1Click with it.
  for (const auto& [text, name, tag] :
       {std::tuple{"Mute", "Mute1", kMuteTag}, std::tuple{"Half Volume", "HalfVolume1", kHalfVolumeTag},
        std::tuple{"Full Volume", "FullVolume1", kFullVolumeTag}}) {
    QAction* item = volume_menu_->addAction(QIcon(QLatin1String(SpeakerPicture(tag))), QLatin1String(text));
    item->setObjectName(QLatin1String(name));
    item->setData(tag);
    connect(item, &QAction::triggered, this, [this, tag = tag] { FullVolume1Click(tag); });
  }

  timer_play_.setInterval(kTimerPlayMilliseconds);
  connect(&timer_play_, &QTimer::timeout, this, &PreviewPanel::TimerPlayTimer);
  connect(area_, &PreviewArea::KeyCommand, this,
          [this](PreviewKey key) { KeyCommand(static_cast<int>(key)); });
  connect(area_, &PreviewArea::DoubleClicked, this, &PreviewPanel::OpenInDesktopPlayer);

  // The transport draws into area_ and must exist before ConnectTransport wires its signals.
  transport_ = std::make_unique<PlayerTransport>(*area_);
  ConnectTransport();
}

void PreviewPanel::showEvent(QShowEvent* event) {
  QFrame::showEvent(event);
  // Only the first show prepares the display, after kPrepareDisplayMilliseconds, with the library
  // folder the host gives at that time.
  if (display_prepared_) return;
  display_prepared_ = true;
  QTimer::singleShot(kPrepareDisplayMilliseconds, this,
                     [this] { transport_->PrepareDisplay(host_.LibraryFolder()); });
}

PreviewPanel::~PreviewPanel() {
  // The timer stops first so no tick runs while the transport is stopped and asked to wait.
  timer_play_.stop();
  if (transport_) transport_->Stop(true);
}

void PreviewPanel::ConnectTransport() {
  PreviewTransport* transport = transport_.get();
  connect(transport, &PreviewTransport::FileOpened, this, &PreviewPanel::PlayerFileOpen);
  connect(transport, &PreviewTransport::PositionReported, this, &PreviewPanel::PlayerPosition);
  connect(transport, &PreviewTransport::PlaybackEnded, this, &PreviewPanel::PlayerEnded);
}

void PreviewPanel::SpeedButtonPlayClick() {
  if (ConversionRunning()) return;
  const QString file = host_.SelectedFile();
  if (file.isEmpty()) return;
  // The libraries are loaded on the first play that finds them missing; if loading fails, nothing
  // plays.
  if (!transport_->LibrariesLoaded() && !transport_->LoadLibraries(host_.LibraryFolder())) return;
  preview_stopped_ = false;
  // Resuming needs an open file: a pause marked while nothing played only clears the mark and plays.
  if (preview_paused_ && transport_->IsOpen()) {
    transport_->TogglePause();
    preview_paused_ = false;
    timer_play_.start();
    preview_active_ = true;
    return;
  }
  preview_paused_ = false;
  // Any earlier file is stopped before the area turns black and the new one opens. A failed open
  // returns to the default picture with nothing marked active.
  transport_->Stop(true);
  area_->ShowPlayerPicture();
  timer_play_.start();
  playing_file_ = file;
  if (transport_->Open(file)) {
    preview_active_ = true;
  } else {
    timer_play_.stop();
    area_->ShowDefaultPicture();
    preview_active_ = false;
    playing_file_.clear();
  }
}

void PreviewPanel::SpeedButtonPauseClick() {
  // Pause does nothing after Stop, since nothing is open. Otherwise it toggles: pausing stops the
  // timer so the thumb stays put, and resuming restarts it.
  if (ConversionRunning() || preview_stopped_) return;
  if (!preview_paused_) {
    timer_play_.stop();
    preview_paused_ = true;
    transport_->TogglePause();
    return;
  }
  transport_->TogglePause();
  preview_paused_ = false;
  timer_play_.start();
  preview_active_ = true;
}

void PreviewPanel::SpeedButtonStopClick() {
  if (ConversionRunning()) return;
  // This flag stays set until the next Play and keeps Pause from acting.
  preview_stopped_ = true;
  StopPreview(true);
}

void PreviewPanel::StopPreview(bool wait) {
  // Nothing is left to resume.
  preview_paused_ = false;
  transport_->Stop(wait);
  timer_play_.stop();
  area_->ShowDefaultPicture();
  preview_active_ = false;
  playing_file_.clear();
}

void PreviewPanel::ShowConversionFrame(const runtime::Bitmap& frame) {
  area_->ShowFrame(frame);
}

// duration is in microseconds. For example, 5,400,000,000 µs (90 minutes) gives a range of 0 to
// 5,400,000 ms, and anything beyond an int is capped.
void PreviewPanel::PlayerFileOpen(qint64 duration) {
  player_pos_ = 0;
  // Milliseconds: the slider's range must hold files of many hours.
  const qint64 milliseconds = std::min<qint64>(duration / 1000, std::numeric_limits<int>::max());
  track_bar_->setRange(0, static_cast<int>(milliseconds));
  track_bar_->setValue(0);
}

void PreviewPanel::PlayerPosition(qint64 position) {
  // While the length is unknown (maximum 0), positions are ignored and the thumb stays at 0.
  if (position < 0) return;
  if (track_bar_->maximum() > 0) player_pos_ = static_cast<double>(position);
}

void PreviewPanel::TimerPlayTimer() {
  // Converts microseconds to milliseconds, rounded: 1,234,600 µs puts the thumb at 1235.
  track_bar_->setValue(static_cast<int>(std::lround(player_pos_ / 1000.0)));
}

void PreviewPanel::PlayerEnded() {
  // The stop is not waited for. preview_active_ and playing_file_ keep their values, so a snapshot
  // can still be taken.
  transport_->Stop(false);
  area_->ShowDefaultPicture();
  // The thumb shows where the file ended and stays there.
  TimerPlayTimer();
  timer_play_.stop();
}

void PreviewPanel::SliderMouseDown() {
  timer_play_.stop();
}

void PreviewPanel::SliderMouseUp() {
  // Converts the slider's milliseconds back to microseconds for Seek. player_pos_ moves at once so
  // the next tick does not jump the thumb back, but only when a file is open.
  const std::int64_t target = std::int64_t{track_bar_->value()} * 1000;
  transport_->Seek(target);
  if (transport_->IsOpen()) player_pos_ = static_cast<double>(target);
  // A paused preview keeps its timer off until it goes on.
  if (!preview_paused_) timer_play_.start();
}

void PreviewPanel::SpeedButtonVolumeClick() {
  if (host_.JobActive()) return;
  // The menu opens 40 px up and to the left of the button's top-left corner.
  volume_menu_->popup(button_volume_->mapToGlobal(QPoint(0, 0)) - QPoint(40, 40));
}

void PreviewPanel::FullVolume1Click(int tag) {
  switch (tag) {
    case kMuteTag:
      transport_->SetAudioVolume(0);
      break;
    case kHalfVolumeTag:
      transport_->SetAudioVolume(kHalfVolume);
      break;
    case kFullVolumeTag:
      transport_->SetAudioVolume(kFullVolume);
      break;
    default:
      return;
  }
  // Unknown tags change nothing. Muting leaves volume_before_mute_ alone, so it keeps the last
  // half or full choice for M to restore.
  if (tag != kMuteTag) volume_before_mute_ = tag;
  window()->update();
  ShowVolumePicture(tag);
}

void PreviewPanel::ShowVolumePicture(int tag) {
  volume_tag_ = tag;
  button_volume_->setIcon(QIcon(QLatin1String(SpeakerPicture(tag))));
}

void PreviewPanel::ButtonSnapshotClick() {
  if (host_.Converting()) return;
  const QString selected = host_.SelectedFile();
  // A snapshot needs a selected file and an active preview. An empty or missing output folder
  // shows a message and opens the folder browser instead.
  if (selected.isEmpty() || !preview_active_) return;
  const QString folder_text = host_.OutputFolderText();
  if (folder_text.isEmpty()) {
    host_.Dialog().Information(QStringLiteral("Please select an output folder!"));
    host_.BrowseForFolder();
    return;
  }
  const QString folder = folder_text.trimmed();
  if (!IsLocalFolder(folder)) {
    host_.Dialog().Information(QStringLiteral("The output folder \"") + folder_text + QStringLiteral("\"") +
                               QStringLiteral("\n\r") +
                               QStringLiteral("does not exist or has been deleted!") +
                               QStringLiteral("\n\r") + QStringLiteral("Please choose a new output folder."));
    host_.BrowseForFolder();
    return;
  }
  const std::string name = profiles::FileNameOf(ToLocalName(QDir::fromNativeSeparators(selected)));
  // The output path is built by UniqueOutputName from the folder, the selected file's name and
  // .bmp.
  const std::string path = profiles::UniqueOutputName(ToLocalName(folder) + "/" + name, ".bmp");

  const runtime::Bitmap copy = transport_->CurrentFrame();
  // Without a picture there is nothing to keep: no empty file is written.
  if (copy.Empty()) return;
  // A playing preview is paused around PlayClick and the save, then resumed; a paused one is left
  // as it is.
  const bool paused_here = !preview_paused_;
  if (paused_here) transport_->TogglePause();
  transport_->PlayClick();
  std::string error;
  // If the save fails, the error is dropped and no signal is sent.
  if (copy.SaveBmp(path, &error)) {
    last_snapshot_ = FromLocalName(path);
    emit SnapshotSaved(last_snapshot_);
  }
  if (paused_here) transport_->TogglePause();
}

void PreviewPanel::KeyCommand(int key) {
  switch (static_cast<PreviewKey>(key)) {
    // Space pauses or resumes an open, active preview and otherwise acts as Play.
    case PreviewKey::PlayPause:
      if (preview_active_ && transport_->IsOpen()) {
        SpeedButtonPauseClick();
      } else {
        SpeedButtonPlayClick();
      }
      return;
    case PreviewKey::Back:
    case PreviewKey::Forward: {
      if (ConversionRunning() || !transport_->IsOpen()) return;
      // The step is kKeySeekMicroseconds each way, clamped to 0 and to the file's length in
      // microseconds. For example, at 3,000,000 µs, Back with a 5 s step gives 0.
      const double step =
          static_cast<PreviewKey>(key) == PreviewKey::Back ? -kKeySeekMicroseconds : kKeySeekMicroseconds;
      // A file of unknown length has no end to stop at.
      const double limit = track_bar_->maximum() > 0 ? static_cast<double>(track_bar_->maximum()) * 1000.0
                                                     : std::numeric_limits<double>::max();
      const double target = std::clamp(player_pos_ + step, 0.0, limit);
      transport_->Seek(static_cast<std::int64_t>(target));
      // player_pos_ and the thumb move at once, before the player reports the new position.
      player_pos_ = target;
      TimerPlayTimer();
      return;
    }
    case PreviewKey::Mute:
      if (host_.JobActive()) return;
      // M switches between mute and the volume chosen before muting.
      FullVolume1Click(volume_tag_ == kMuteTag ? volume_before_mute_ : kMuteTag);
      return;
  }
}

void PreviewPanel::UpdatePositionTip(int milliseconds) {
  // The tooltip shows the position over the length, for example "0:05 / 1:30:00".
  track_bar_->setToolTip(PositionText(milliseconds) + QStringLiteral(" / ") +
                         PositionText(track_bar_->maximum()));
}

void PreviewPanel::OpenInDesktopPlayer() {
  if (ConversionRunning()) return;
  const QString file = host_.SelectedFile();
  // An empty selection or a file that is not local is ignored, and nothing is opened.
  if (file.isEmpty() || !IsLocalFile(file)) return;
  QDesktopServices::openUrl(LocalUrlOf(file));
}

}  // namespace app
