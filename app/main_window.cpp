/*
 * The converter's main window. The constructor builds a fixed-size client area, connects the
 * buttons, list, shortcuts and option widgets to its own handlers and to the QueueController, and
 * loads the media libraries into the shared engine. Added files go through AddFiles to an
 * IntakeWorker, which calls AddIntakeRow for each probed file and the finish callback at the end.
 * A remembered list is read back through the same path: RestoreList adds the saved paths, and
 * FinishRestoringList applies their saved check marks and outcomes once the intake ends. Closing
 * shuts down the queue, cancels the intake, saves the list and then the settings.
 */
#include "app/main_window.h"
#include "app/local_names.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMetaObject>
#include <QProgressBar>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QThread>
#include <QToolButton>
#include <QUrl>
#include <algorithm>
#include <filesystem>
#include <utility>

#include "app/desktop_notification.h"
#include "app/file_list_view.h"
#include "app/intake_worker.h"
#include "app/open_dialog_filter.h"
#include "app/power_actions.h"
#include "app/preview_area.h"
#include "app/preview_panel.h"
#include "app/run_outcomes.h"
#include "app/skins.h"
#include "app/window_position.h"
#include "profiles/parameter_lists.h"
#include "runtime/program_folder.h"

namespace app {
namespace {

constexpr int kClientWidth = 793;
constexpr int kClientHeight = 582;
constexpr int kStatusBarHeight = 21;

}  // namespace

// options_ is moved in first and dialogs_ then takes DialogSeam out of it, so this order in the
// member list matters. With no seam given, real Qt dialogs are used. binding_ calls
// OutputFormatChanged whenever the format choice changes.
TForm1::TForm1(WindowOptions options)
    : options_(std::move(options)),
      dialogs_(options_.DialogSeam ? std::move(options_.DialogSeam) : std::make_unique<QtDialogs>(this)),
      binding_(choices_, [this] { OutputFormatChanged(); }),
      vidrel_(std::make_unique<engine::TVidrel>()) {
  setObjectName(QStringLiteral("TForm1"));
  setWindowTitle(QStringLiteral("Tarvello Video Converter"));
  setWindowIcon(QIcon(QStringLiteral(":/pictures/tarvello.svg")));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  // Tahoma where it is installed; Liberation Sans has nearly its widths, so the captions fit their places.
  QFont font;
  font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
  font.setPointSize(8);
  setFont(font);
  // The application's font too: a style sheet taken off again falls back to it, not to the window's.
  QApplication::setFont(font);

  state_.Choices = &choices_;
  // An explicit settings file from the options takes precedence over the user-scope settings
  // store.
  settings_ = options_.SettingsFile.isEmpty()
                  ? std::make_unique<QSettings>(SettingsFormat(), QSettings::UserScope,
                                                SettingsOrganisation(), SettingsApplication())
                  : std::make_unique<QSettings>(options_.SettingsFile, SettingsFormat());
  notification_ = std::make_unique<DesktopNotification>(options_.NotificationBus);
  power_ = std::make_unique<PowerActions>(options_.PowerBus);
  // Built after power_, which it holds by reference.
  when_done_ = std::make_unique<WhenDone>(*this, *power_, options_.WhenDoneCountdown);

  auto* client = new QWidget(this);
  client->setObjectName(QStringLiteral("ClientArea"));
  // The client area leaves room for the status bar: 582 - 21 = 561 pixels high.
  client->setFixedSize(kClientWidth, kClientHeight - kStatusBarHeight);
  setCentralWidget(client);
  BuildToolBar(client);
  list_ = new FileListView(files_, client);
  // Placed under the toolbar, 61 pixels from the top.
  list_->setGeometry(0, 61, kClientWidth, 246);
  BuildOutputRow(client);
  BuildSettingsTabs(client);
  BuildPreviewPanel(client);
  BuildPreferences(client);
  // Chained only after every control exists, since the chain links them in order.
  ChainTabOrder();
  BuildStatusBar();
  BuildMenus();
  BuildListMenu();
  // The window height is the client's 582 pixels plus whatever the menu bar needs.
  setFixedSize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());

  profiles::FillOutputFormatList(choices_);
  profiles::FillPreferenceLists(choices_);

  // Created before the connections below, which take queue_.get().
  queue_ = std::make_unique<QueueController>(*this, files_, options_.LogFolder);
  intake_ = std::make_unique<IntakeWorker>(
      [this](const QString& path, const profiles::SourceFacts& facts) { AddIntakeRow(path, facts); },
      [this] {
        // The saved check marks and outcomes go onto the restored rows before IntakeFinished is
        // emitted.
        if (restoring_list_) FinishRestoringList();
        emit IntakeFinished();
      });
  remembered_ = std::make_unique<RememberedList>(files_, options_.ListFile);

  connect(button_open_, &QToolButton::clicked, this, &TForm1::ButtonOpenDVDClick);
  connect(button_remove_, &QToolButton::clicked, this, &TForm1::ButtonRemoveItemClick);
  connect(button_clear_, &QToolButton::clicked, this, &TForm1::ButtonClearListClick);
  connect(button_stop_, &QToolButton::clicked, queue_.get(), &QueueController::ButtonStopClick);
  connect(button_rip_, &QToolButton::clicked, queue_.get(), &QueueController::ButtonRipNowClick);
  connect(queue_.get(), &QueueController::RunEnding, this, &TForm1::RunEnding);
  connect(button_browse_, &QToolButton::clicked, this, &TForm1::ButtonBrowseForFolderClick);
  connect(list_, &FileListView::FilesDropped, this, &TForm1::AddFiles);
  connect(list_, &FileListView::DeletePressed, this, &TForm1::ButtonRemoveItemClick);
  connect(list_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) {
            // Keyboard and mouse moves of the current row become the selected row here.
            if (current.isValid()) ListView1SelectItem(current.row());
          });
  // A row selected without becoming the current one (by a screen reader, through the list's accessibility
  // interface) is the selected row all the same.
  connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this](const QItemSelection& selected) {
            if (!selected.isEmpty()) ListView1SelectItem(selected.indexes().front().row());
          });
  // These widgets write straight into choices_ with no further checking.
  connect(volume_, &QSpinBox::valueChanged, this, [this](int value) { choices_.OutputVolume = value; });
  connect(overwrite_check_, &QCheckBox::toggled, this, [this](bool on) { choices_.Overwrite = on; });
  connect(burn_subtitles_, &QComboBox::currentIndexChanged, this,
          [this](int position) { choices_.BurnSubtitles = std::max(position, 0); });
  connect(tabs_, &QTabWidget::currentChanged, this, [this](int tab) { state_.ActiveTab = tab; });
  auto* open_keys = new QShortcut(QKeySequence::Open, this);
  connect(open_keys, &QShortcut::activated, this, &TForm1::ButtonOpenDVDClick);
  for (const QKeySequence& keys :
       {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
    auto* convert_keys = new QShortcut(keys, this);
    connect(convert_keys, &QShortcut::activated, queue_.get(), &QueueController::ButtonRipNowClick);
  }

  // The media libraries are bound once for every engine: the intake's probe and the queue's lanes.
  libraries_bound_ = vidrel_->LoadMediaLibraries(LibraryFolder());
  // Shows the default choices until RestoreSettings loads the saved ones and calls this again.
  ApplyChoicesToWidgets();
}

TForm1::~TForm1() {
  // The queue and the intake are stopped first. vidrel_ goes last because the intake was started
  // with its probe and the queue's engines share its libraries.
  queue_->Shutdown();
  intake_->Cancel();
  // The queue's engines stop their jobs and wait for them as it goes.
  queue_.reset();
  vidrel_.reset();
}

void TForm1::RestoreSettings() {
  // Fills state_ from settings_. IsKnownSkin is passed for checking the stored skin name.
  LoadSettings(*settings_, state_, &IsKnownSkin, options_.FirstRunOutputFolder);
  {
    // Shown, not acted on: the kept list is read before anything writes it.
    QAction* remember = Action(QStringLiteral("actionRememberList"));
    const QSignalBlocker quiet(remember);
    remember->setChecked(state_.RememberList);
  }
  // Runs after the check mark is set, so the remembered list is only read when the option is on.
  if (state_.RememberList) RestoreList();
  if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance())) {
    ApplySkin(*application, state_.SkinsOn, state_.SkinName);
  }
  CheckSkinItem();
  tabs_->setCurrentIndex(state_.ActiveTab);
  // "One per core" is the combo's last entry. A count N is entry N - 1, so 2 conversions is entry
  // 1.
  simultaneous_->setCurrentIndex(state_.SimultaneousConversions == kOnePerCore
                                     ? kMostSimultaneousConversions
                                     : state_.SimultaneousConversions - 1);
  ApplyChoicesToWidgets();
}

void TForm1::ApplyChoicesToWidgets() {
  binding_.Refresh();
  edit_output_folder_->setText(FromLocalName(choices_.OutputFolder));
  overwrite_check_->setChecked(choices_.Overwrite);
  volume_->setValue(choices_.OutputVolume);
  // Clamped so that an out-of-range stored value still selects an entry between 0 and
  // kBurnSubtitleTracks.
  burn_subtitles_->setCurrentIndex(std::clamp(choices_.BurnSubtitles, 0, kBurnSubtitleTracks));
  EnableVideoOnlyChoices();
}

void TForm1::OutputFormatChanged() {
  // Every row takes the new format code.
  files_.SetOutputCode(QString::fromStdString(choices_.CurrentFormatCode));
  EnableVideoOnlyChoices();
}

void TForm1::EnableVideoOnlyChoices() {
  // Set on the row's own widgets: the settings tabs as a whole are locked while a conversion runs, and
  // unlocking them leaves this state as it is.
  const bool video = !choices_.IsAudioOnlyFormat();
  burn_subtitles_label_->setEnabled(video);
  burn_subtitles_->setEnabled(video);
}

bool TForm1::IntakeRunning() const {
  return intake_->Running();
}

void TForm1::ButtonOpenDVDClick() {
  // The file dialog does not open while probing or converting is going on.
  if (IntakeRunning() || queue_->Converting() || queue_->Running()) return;
  const QStringList files = dialogs_->ChooseFiles(OpenDialogFilter());
  if (files.isEmpty()) return;
  AddFiles(files);
}

void TForm1::AddFiles(const QStringList& files) {
  // Files that arrive while the kept list is read back wait and are added by FinishRestoringList.
  if (restoring_list_) {
    files_after_restore_ << files;
    return;
  }
  // Otherwise they are ignored. The engine's earlier tasks and the rows' run state are cleared
  // before the new intake starts with the engine's probe.
  if (files.isEmpty() || IntakeRunning() || queue_->Running()) return;
  vidrel_->ClearTasks();
  files_.ClearRunState();
  intake_->Start(files, vidrel_->Probe());
}

void TForm1::SetRememberList(bool on) {
  state_.RememberList = on;
  SaveRememberList(*settings_, on);
  // During a restore the remembered list's SetOn waits for FinishRestoringList, which passes the
  // current state_.RememberList.
  if (!restoring_list_) remembered_->SetOn(on);
}

void TForm1::RestoreList() {
  restoring_ = remembered_->Read();
  // With nothing saved, or the intake or queue busy, no restore happens, and the remembered list
  // is switched on or off at once.
  if (restoring_.empty() || IntakeRunning() || queue_->Running()) {
    restoring_.clear();
    remembered_->SetOn(state_.RememberList);
    return;
  }
  QStringList paths;
  for (const listing::SavedRow& row : restoring_)
    paths << FromLocalName(row.Path);
  // Restored rows follow the existing ones: with 3 rows present, the saved rows become rows 3, 4
  // and so on.
  restore_first_row_ = files_.Count();
  AddFiles(paths);
  // If AddFiles started no intake, nothing will call the finish callback, so the rows are finished
  // here.
  restoring_list_ = IntakeRunning();
  if (!restoring_list_) FinishRestoringList();
}

void TForm1::FinishRestoringList() {
  restoring_list_ = false;
  for (std::size_t index = 0; index < restoring_.size(); ++index) {
    const listing::SavedRow& saved = restoring_[index];
    const int row = restore_first_row_ + static_cast<int>(index);
    // Cut short (the window closing): the rows that came in keep what they were read with.
    if (row >= files_.Count() || files_.Caption(row) != FromLocalName(saved.Path)) break;
    std::error_code error;
    // A file that no longer exists is marked missing and keeps no check mark or outcome.
    if (!std::filesystem::exists(saved.Path, error)) {
      files_.SetMissing(row);
      continue;
    }
    files_.SetChecked(row, saved.Checked);
    const RowState outcome = OutcomeOfWord(QString::fromStdString(saved.Outcome));
    // A saved outcome is applied only to a row still idle, so a file that now fails to open stays
    // unreadable.
    if (IsOutcome(outcome) && files_.Row(row).State == RowState::kIdle)
      files_.SetOutcome(row, outcome, QString::fromStdString(saved.Reason));
  }
  restoring_.clear();
  remembered_->SetOn(state_.RememberList);
  // restoring_list_ is already false and the waiting list is emptied before AddFiles, so those
  // files start a normal intake.
  const QStringList waiting = std::exchange(files_after_restore_, {});
  if (!waiting.isEmpty()) AddFiles(waiting);
}

void TForm1::AddIntakeRow(const QString& path, const profiles::SourceFacts& facts) {
  FileRow row;
  row.Path = path;
  row.Facts = facts;
  // A file the probe could not open gets no output code and keeps the probe's error as its reason.
  if (facts.Opened) {
    row.OutputCode = QString::fromStdString(choices_.CurrentFormatCode);
  } else {
    row.State = RowState::kUnreadable;
    row.FailureReason = QString::fromStdString(facts.ProbeError);
  }
  const int added = files_.Append(std::move(row));
  // Once the list has grown its scroll range for the new row, so that the row is shown whole.
  QMetaObject::invokeMethod(
      list_,
      [this, added] {
        // Queued so the view has grown first. The bounds check covers rows removed before this
        // runs.
        if (added < files_.Count()) list_->scrollTo(files_.index(added, 0));
      },
      Qt::QueuedConnection);
}

void TForm1::ButtonRemoveItemClick() {
  // controls_locked_ is set by LockControls.
  if (controls_locked_) return;
  const QModelIndex current = list_->currentIndex();
  // A row that is current but not selected is not removed.
  if (!current.isValid() || !list_->selectionModel()->isRowSelected(current.row(), {})) return;
  const int row = current.row();
  files_.Remove(row);
  // The selection is forgotten only when the removed row was the selected one.
  if (row == selected_index_) {
    selected_index_ = -1;
    selected_file_.clear();
  }
}

void TForm1::ButtonClearListClick() {
  if (controls_locked_) return;
  files_.Clear();
  selected_index_ = -1;
  selected_file_.clear();
}

void TForm1::SetAllChecked(bool checked) {
  files_.SetAllChecked(checked);
}

void TForm1::ButtonBrowseForFolderClick() {
  // The output folder cannot be changed while a job is active or converting.
  if (queue_->JobActive() || queue_->Converting()) return;
  const std::optional<QString> folder = dialogs_->ChooseFolder(
      QStringLiteral("Please choose your output folder: "), edit_output_folder_->text());
  if (!folder) return;
  // The trimmed text is stored in the local file name encoding and also shown in the field.
  choices_.OutputFolder = ToLocalName(folder->trimmed());
  edit_output_folder_->setText(folder->trimmed());
}

void TForm1::ListView1SelectItem(int row) {
  // Selecting does nothing during a conversion.
  if (queue_->Converting()) return;
  if (row < 0 || row >= files_.Count()) return;
  const int before = selected_index_;
  selected_index_ = row;
  selected_file_ = files_.Caption(row);
  // The preview stops, without waiting, only when the selection moves to another row.
  if (before != row) StopPreview(false);
}

void TForm1::ShowLogOfSelected() {
  if (selected_index_ < 0 || selected_index_ >= files_.Count()) return;
  const QString log = files_.Row(selected_index_).LogFile;
  // Rows that have no log file do nothing.
  if (!log.isEmpty()) QDesktopServices::openUrl(QUrl::fromLocalFile(log));
}

void TForm1::OpenOutputFolder() {
  const QString folder = edit_output_folder_->text().trimmed();
  // An empty field or a folder that is not local only shows the message.
  if (folder.isEmpty() || !IsLocalFolder(folder)) {
    dialogs_->Information(QStringLiteral("Please select an output folder!"));
    return;
  }
  QDesktopServices::openUrl(LocalUrlOf(folder));
}

// Sets the selection bookkeeping directly rather than through the list's signals.
void TForm1::SelectRow(int row) {
  list_->selectRow(row);
  selected_index_ = row;
  selected_file_ = files_.Caption(row);
}

void TForm1::ScrollToRow(int row) {
  list_->scrollTo(files_.index(row, 0));
}

void TForm1::LockControls(bool locked) {
  controls_locked_ = locked;
  for (QWidget* control : std::initializer_list<QWidget*>{tabs_, preferences_, combo_output_format_,
                                                          button_open_, button_remove_, button_clear_,
                                                          button_rip_, &preview_panel_->Slider()}) {
    // Locking covers the settings, the format list, the file buttons and the preview slider; the
    // Stop button stays enabled.
    control->setEnabled(!locked);
  }
  // The top-level menus are disabled through their menu actions.
  for (QMenu* menu : top_menus_)
    menu->menuAction()->setEnabled(!locked);
  // Unlocking resets the progress bar to 0 and empties the size panel.
  if (!locked) {
    SetProgressBar(0);
    size_panel_->clear();
    // Focus had to leave the disabled controls; it goes back to the list, not to the read-only folder.
    list_->setFocus();
  }
}

void TForm1::SetProgressBar(int percent) {
  if (percent == kBusyProgress) {
    // A range of 0 to 0 makes Qt show a busy bar in place of a percentage.
    progress_bar_->setRange(0, 0);
    return;
  }
  progress_bar_->setRange(0, 100);
  progress_bar_->setValue(percent);
}

void TForm1::SetSizePanel(const QString& text) {
  size_panel_->setText(text);
}

void TForm1::StopPreview(bool wait) {
  preview_panel_->StopPreview(wait);
}

void TForm1::ShowPreviewFrame(const runtime::Bitmap& bitmap) {
  preview_panel_->ShowConversionFrame(bitmap);
}

QString TForm1::SelectedFile() const {
  // Returns empty when the index is -1 or past the end of the list.
  if (selected_index_ < 0 || selected_index_ >= files_.Count()) return {};
  return selected_file_;
}

QString TForm1::OutputFolderText() const {
  return edit_output_folder_->text();
}

std::filesystem::path TForm1::LibraryFolder() const {
  // Without an explicit library folder the program's own folder is used.
  return options_.LibraryFolder.isEmpty() ? runtime::ProgramFolder()
                                          : std::filesystem::path(ToLocalName(options_.LibraryFolder));
}

bool TForm1::PreviewDuringConversion() const {
  return preview_check_->isChecked();
}

int TForm1::SimultaneousConversions() const {
  // Never below 1, whatever idealThreadCount reports.
  if (state_.SimultaneousConversions == kOnePerCore) return std::max(QThread::idealThreadCount(), 1);
  return state_.SimultaneousConversions;
}

void TForm1::PlaceAtRestoredPosition() {
  std::vector<QRect> screens;
  // The primary screen is listed first and skipped in the loop below, so it is never in the list
  // twice.
  if (QScreen* primary = QGuiApplication::primaryScreen()) screens.push_back(primary->availableGeometry());
  for (QScreen* screen : QGuiApplication::screens()) {
    if (screen != QGuiApplication::primaryScreen()) screens.push_back(screen->availableGeometry());
  }
  move(PlaceWindow(QPoint(state_.SavedLeft, state_.SavedTop), frameGeometry().size(), screens));
}

bool TForm1::event(QEvent* event) {
  // The restored position is taken once, when the window first becomes active: later activations (closing
  // the About window, say) leave the user's own moves alone.
  if (event->type() == QEvent::Show && !placed_) {
    // Set on the first Show event only. The window is placed before the base class handles the
    // event.
    placed_ = true;
    PlaceAtRestoredPosition();
  }
  return QMainWindow::event(event);
}

void TForm1::SaveSettingsNow() {
  // When the platform places windows the current position is saved; otherwise the stored position
  // from an earlier session is kept.
  if (options_.PlatformPlacesWindows()) {
    state_.WindowLeft = pos().x();
    state_.WindowTop = pos().y();
  } else {
    // The compositor placed the window where it chose: the stored position stays for the next session that
    // can place windows.
    state_.WindowLeft = state_.SavedLeft;
    state_.WindowTop = state_.SavedTop;
  }
  // The tab is read from the widget itself, not from the value the signal kept.
  state_.ActiveTab = tabs_->currentIndex();
  SaveSettings(*settings_, state_);
}

void TForm1::RunEnding() {
  // The completion message of a window in the background is seen by nobody: the desktop tells instead.
  if (!isActiveWindow() || isMinimized()) notification_->AnnounceRunEnd(CountRunOutcomes(files_));
  when_done_->RunEnded();
}

void TForm1::closeEvent(QCloseEvent* event) {
  // When the queue does not allow closing, the close is refused and the window stays; leaving
  // without saving skips that question.
  if (!leave_without_saving_ && !queue_->MayClose()) {
    event->ignore();
    return;
  }
  queue_->Shutdown();
  // Only when leaving without saving does the close wait for the running jobs to stop.
  if (leave_without_saving_) queue_->StopAndWait();
  intake_->Cancel();
  if (restoring_list_) {
    // Closed while the kept list was read back: it stays as it was kept, not cut to the rows that came in.
    restoring_list_ = false;
    restoring_.clear();
  }
  // The remembered list is always saved; the settings are saved only when not leaving without
  // saving.
  remembered_->Save();
  if (!leave_without_saving_) SaveSettingsNow();
  event->accept();
}

}  // namespace app
