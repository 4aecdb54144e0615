// The main window's areas, each control at its place: a fixed window, so every position is given.
#include <QCheckBox>
#include <QGuiApplication>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

#include "app/accessible_names.h"
#include "app/file_list_view.h"
#include "app/main_window.h"
#include "app/picture_button.h"
#include "app/preview_panel.h"

namespace app {
namespace {

using profiles::WindowChoices;

constexpr int kToolBarHeight = 61;
constexpr int kListTop = kToolBarHeight;
constexpr int kListHeight = 246;
constexpr int kOutputRowTop = kListTop + kListHeight;
constexpr int kSettingsTop = kOutputRowTop + 33;
// The nine rows of "Detailed Output Settings" fill its page: 20 pixels apart, each list 18 high.
constexpr int kDetailedTop = 2;
constexpr int kDetailedRowSpacing = 18;
constexpr int kDetailedListHeight = 17;

QLabel* Label(QWidget* parent, const QString& text, QRect place, const char* name = nullptr) {
  auto* label = new QLabel(text, parent);
  if (name != nullptr) label->setObjectName(QLatin1String(name));
  label->setGeometry(place);
  return label;
}

QComboBox* Combo(QWidget* parent, const char* name, QRect place) {
  auto* box = new QComboBox(parent);
  box->setObjectName(QLatin1String(name));
  box->setEditable(false);
  box->setGeometry(place);
  return box;
}

// A list with the label before it, which names it.
QComboBox* LabelledCombo(QWidget* parent, const QString& caption, QRect label_place, const char* name,
                         QRect place) {
  QLabel* label = Label(parent, caption, label_place);
  QComboBox* box = Combo(parent, name, place);
  NameByLabel(*label, *box);
  return box;
}

QToolButton* MakePictureButton(QWidget* parent, const char* name, const QString& text, const QString& tip,
                               const char* picture, QRect place, QSize icon_size) {
  auto* button = new PictureButton(parent, name, text, tip);
  button->setIcon(QIcon(QLatin1String(picture)));
  button->setIconSize(icon_size);
  button->setGeometry(place);
  return button;
}

// The controls of an area that Tab stops at, in the order they were made: top to bottom, left to right.
QList<QWidget*> TabStops(const QWidget& area) {
  QList<QWidget*> stops;
  for (QWidget* child : area.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (!child->isWindow() && (child->focusPolicy() & Qt::TabFocus) != 0) stops << child;
  }
  return stops;
}

}  // namespace

void TForm1::BuildToolBar(QWidget* client) {
  tool_bar_ = new QWidget(client);
  tool_bar_->setObjectName(QStringLiteral("ToolBar"));
  tool_bar_->setGeometry(0, 0, client->width(), kToolBarHeight);
  tool_bar_->setAttribute(Qt::WA_StyledBackground);
  const auto make = [this](const char* name, const char* text, const QString& tip, const char* picture,
                           int x) {
    QToolButton* button = MakePictureButton(tool_bar_, name, QLatin1String(text), tip, picture,
                                            QRect(x, 2, 125, 56), QSize(32, 32));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    return button;
  };
  button_open_ =
      make("ButtonOpenDVD", " Add Video", QStringLiteral("Add video and audio files to the list (Ctrl+O)"),
           ":/pictures/add.svg", 43);
  button_remove_ = make("ButtonRemoveItem", "Remove Item", {}, ":/pictures/remove.svg", 188);
  button_clear_ = make("ButtonClearList", "Clear List", {}, ":/pictures/clear.svg", 332);
  button_stop_ = make("ButtonStop", " Stop", {}, ":/pictures/stop.svg", 478);
  button_rip_ =
      make("ButtonRipNow", " Convert Now", QStringLiteral("Convert every checked file (Ctrl+Return)"),
           ":/pictures/convert.svg", 623);
}

void TForm1::BuildOutputRow(QWidget* client) {
  const int top = kOutputRowTop;
  QLabel* format_label = Label(client, QStringLiteral("Choose Output Format :"), QRect(6, top + 8, 136, 17),
                               "LabelOutputFormat");
  combo_output_format_ = Combo(client, "ComboOutputFormat", QRect(144, top + 5, 273, 22));
  NameByLabel(*format_label, *combo_output_format_);
  binding_.Bind(combo_output_format_, &WindowChoices::ComboOutputFormat);
  QLabel* folder_label =
      Label(client, QStringLiteral("Output Folder : "), QRect(426, top + 8, 90, 17), "LabelOutputFolder");
  edit_output_folder_ = new QLineEdit(client);
  edit_output_folder_->setObjectName(QStringLiteral("EditOutputFolder"));
  edit_output_folder_->setReadOnly(true);
  edit_output_folder_->setGeometry(517, top + 5, 229, 22);
  NameByLabel(*folder_label, *edit_output_folder_);
  button_browse_ = MakePictureButton(client, "ButtonBrowseForFolder", QString(),
                                     QStringLiteral("Choose the output folder"), ":/pictures/folder.svg",
                                     QRect(753, top + 4, 33, 25), QSize(20, 20));
}

void TForm1::BuildSettingsTabs(QWidget* client) {
  tabs_ = new QTabWidget(client);
  tabs_->setObjectName(QStringLiteral("PageControl1"));
  tabs_->setGeometry(6, kSettingsTop + 3, 267, 209);

  auto* simple = new QWidget;
  simple->setObjectName(QStringLiteral("TabSheetOutputSettings"));
  struct Row {
    const char* Label;
    const char* Name;
    profiles::ChoiceList WindowChoices::*List;
  };
  const Row simple_rows[] = {
      {"Video Quality :", "ComboVideoQuality", &WindowChoices::ComboVideoQuality},
      {"Audio Quality :", "ComboAudioQuality", &WindowChoices::ComboAudioQuality},
      {"Video Size : ", "ComboVideoSize1", &WindowChoices::ComboVideoSize1},
  };
  int y = 16;
  for (const Row& row : simple_rows) {
    binding_.Bind(LabelledCombo(simple, QLatin1String(row.Label), QRect(10, y + 3, 90, 17), row.Name,
                                QRect(104, y, 146, 22)),
                  row.List);
    y += 34;
  }
  tabs_->addTab(simple, QStringLiteral("Output  Settings"));

  auto* detailed = new QWidget;
  detailed->setObjectName(QStringLiteral("TabSheetDetailedSettings"));
  const Row detailed_rows[] = {
      {"Video Codec : ", "ComboVideoCodec", &WindowChoices::ComboVideoCodec},
      {"Video Bitrate : ", "ComboVideoBitrate", &WindowChoices::ComboVideoBitrate},
      {"Video Size : ", "ComboVideoSize", &WindowChoices::ComboVideoSize},
      {"Framerate :", "ComboVideoFrameRate", &WindowChoices::ComboVideoFrameRate},
      {"Audio Codec : ", "ComboAudioCodec", &WindowChoices::ComboAudioCodec},
      {"Audio Bitrate : ", "ComboAudioBitrate", &WindowChoices::ComboAudioBitrate},
      {"Sampling Rate : ", "ComboSamplingRate", &WindowChoices::ComboSamplingRate},
      {"Audio Channels : ", "ComboAudioChannels", &WindowChoices::ComboAudioChannels},
  };
  y = kDetailedTop;
  for (const Row& row : detailed_rows) {
    binding_.Bind(LabelledCombo(detailed, QLatin1String(row.Label), QRect(8, y + 1, 92, 17), row.Name,
                                QRect(104, y, 146, kDetailedListHeight)),
                  row.List);
    y += kDetailedRowSpacing;
  }
  // Not one of the profiles' lists: its position is the track number itself (0: none).
  burn_subtitles_label_ = Label(detailed, QStringLiteral("Burn in subtitles :"), QRect(8, y + 1, 92, 17));
  burn_subtitles_ = Combo(detailed, "ComboBurnSubtitles", QRect(104, y, 146, kDetailedListHeight));
  NameByLabel(*burn_subtitles_label_, *burn_subtitles_);
  burn_subtitles_->addItem(QStringLiteral("Off"));
  for (int track = 1; track <= kBurnSubtitleTracks; ++track)
    burn_subtitles_->addItem(QStringLiteral("Track %1").arg(track));
  burn_subtitles_->setToolTip(
      QStringLiteral("Draw a subtitle track into the picture: the file's own tracks first, then the subtitle "
                     "files beside it (movie.en.srt)"));
  y += kDetailedRowSpacing;
  // Offered by today's video profiles only: empty for the others, as the video lists of a sound profile.
  QComboBox* target_size = LabelledCombo(detailed, QStringLiteral("Target Size :"), QRect(8, y + 1, 92, 17),
                                         "ComboTargetSize", QRect(104, y, 146, kDetailedListHeight));
  target_size->setToolTip(
      QStringLiteral("The output is made to fit this size, never above it (1 MB is 1,000,000 bytes)"));
  binding_.Bind(target_size, &WindowChoices::ComboTargetSize);
  tabs_->addTab(detailed, QStringLiteral("Detailed Output Settings"));
}

void TForm1::BuildPreviewPanel(QWidget* client) {
  // The player draws into a native window where there is X11; elsewhere it hands its pictures over.
  const bool native_surface = QGuiApplication::platformName() == QLatin1String("xcb");
  preview_panel_ = new PreviewPanel(*this, client, native_surface);
  preview_panel_->setGeometry(279, kSettingsTop + 6, 263, 204);
}

void TForm1::BuildPreferences(QWidget* client) {
  preferences_ = new QGroupBox(QStringLiteral(" Preferences "), client);
  preferences_->setObjectName(QStringLiteral("GroupBoxPreferences"));
  preferences_->setGeometry(550, kSettingsTop + 4, 235, 206);
  // Rows 28 pixels apart: five lines and two check boxes fit the box.
  binding_.Bind(LabelledCombo(preferences_, QStringLiteral("Video Aspect Ratio :"), QRect(10, 25, 114, 17),
                              "ComboBoxAspectRatio", QRect(124, 22, 102, 22)),
                &WindowChoices::ComboBoxAspectRatio);
  QLabel* volume_label =
      Label(preferences_, QStringLiteral("Video Output Volume : "), QRect(10, 53, 114, 17));
  volume_ = new QSpinBox(preferences_);
  volume_->setObjectName(QStringLiteral("SpinEditVolume"));
  volume_->setRange(0, 200);
  volume_->setSingleStep(20);
  volume_->setValue(100);
  // Only the arrows change it: the volume goes in steps of 20.
  if (auto* number = volume_->findChild<QLineEdit*>()) number->setReadOnly(true);
  volume_->setToolTip(QStringLiteral("100 is the original video volume"));
  volume_->setGeometry(124, 50, 60, 22);
  NameByLabel(*volume_label, *volume_);
  binding_.Bind(LabelledCombo(preferences_, QStringLiteral("LetterBox : "), QRect(10, 81, 114, 17),
                              "ComboBoxLetterbox", QRect(124, 78, 102, 22)),
                &WindowChoices::ComboBoxLetterbox);
  // Wrapped over two lines: beside the others' column its list is wide enough for "One per core".
  QLabel* simultaneous_label =
      Label(preferences_, QStringLiteral("Simultaneous conversions:"), QRect(10, 102, 112, 30));
  simultaneous_label->setWordWrap(true);
  simultaneous_ = Combo(preferences_, "ComboSimultaneous", QRect(124, 106, 102, 22));
  NameByLabel(*simultaneous_label, *simultaneous_);
  for (int count = 1; count <= kMostSimultaneousConversions; ++count)
    simultaneous_->addItem(QString::number(count));
  simultaneous_->addItem(QStringLiteral("One per core"));
  simultaneous_->setToolTip(QStringLiteral("How many files are converted at the same time"));
  connect(simultaneous_, &QComboBox::currentIndexChanged, this, [this](int position) {
    state_.SimultaneousConversions = position >= kMostSimultaneousConversions ? kOnePerCore : position + 1;
  });
  preview_check_ = new QCheckBox(QStringLiteral("Preview video during conversion."), preferences_);
  preview_check_->setObjectName(QStringLiteral("CheckBoxPreview"));
  preview_check_->setChecked(true);
  preview_check_->setGeometry(10, 138, 220, 20);
  overwrite_check_ = new QCheckBox(QStringLiteral("Overwrite output file with same name."), preferences_);
  overwrite_check_->setObjectName(QStringLiteral("CheckBoxOverwrite"));
  overwrite_check_->setGeometry(10, 166, 220, 20);
}

void TForm1::BuildStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName(QStringLiteral("StatusBar1"));
  bar->setSizeGripEnabled(false);
  bar->setFixedHeight(21);
  size_panel_ = new QLabel(bar);
  size_panel_->setObjectName(QStringLiteral("StatusPanelSize"));
  size_panel_->setFixedWidth(160);
  progress_bar_ = new QProgressBar(bar);
  progress_bar_->setObjectName(QStringLiteral("ProgressBar1"));
  progress_bar_->setRange(0, 100);
  progress_bar_->setValue(0);
  progress_bar_->setTextVisible(false);
  // Two pixels narrower than its 520-pixel panel.
  progress_bar_->setFixedSize(518, 15);
  state_panel_ = new QLabel(QStringLiteral("Ready"), bar);
  state_panel_->setObjectName(QStringLiteral("StatusPanelState"));
  state_panel_->setFixedWidth(50);
  state_panel_->setAlignment(Qt::AlignCenter);
  bar->addWidget(size_panel_);
  bar->addWidget(progress_bar_);
  bar->addWidget(state_panel_);
}

void TForm1::ChainTabOrder() {
  // The order a user reads the window in: the files and what to do with them, the profile and its settings,
  // where the outputs go, the start, then the preview. A hidden settings page's lists are skipped by Tab.
  // The settings go in as the tab widget, whose Tab stop is its tab bar: Qt moves the widget with its bar,
  // where the bar alone would leave the widget behind as a second way into the bar.
  QList<QWidget*> order{list_, button_open_, button_remove_, button_clear_, combo_output_format_, tabs_};
  for (int page = 0; page < tabs_->count(); ++page)
    order << TabStops(*tabs_->widget(page));
  order << TabStops(*preferences_) << edit_output_folder_ << button_browse_ << button_rip_ << button_stop_
        << TabStops(*preview_panel_);
  for (qsizetype at = 1; at < order.size(); ++at)
    setTabOrder(order[at - 1], order[at]);
  // The window opens with the keyboard in the list, the first of the chain.
  list_->setFocus();
}

}  // namespace app
