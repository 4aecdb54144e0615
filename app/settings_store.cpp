#include "app/settings_store.h"
#include "app/local_names.h"
#include "app/settings_file.h"

#include <QFile>
#include <optional>
#include <stdexcept>

#include "profiles/parameter_lists.h"

namespace app {
namespace {

constexpr char kSkin[] = "Skin";
constexpr char kOutputFolder[] = "Output Folder";
constexpr char kFormatRow[] = "ComboOutputFormat";
constexpr char kOverwrite[] = "Overwrite";
constexpr char kLetterBox[] = "LetterBox";
constexpr char kVideoQuality[] = "VideoQuality";
constexpr char kAudioQuality[] = "AudioQuality";
constexpr char kTabsheet[] = "Tabsheet";
constexpr char kFormTop[] = "FormTop";
constexpr char kFormLeft[] = "FormLeft";
// Written only while on: the stored values of a window that never used it stay as they were.
constexpr char kRememberList[] = "RememberList";
// Written only when not 1: a file without it (an older one) converts one row at a time.
constexpr char kSimultaneousConversions[] = "SimultaneousConversions";

constexpr int kFirstRunFormatRow = 2;
constexpr int kFirstRunQuality = 2;
constexpr int kFirstRunLeft = 150;
constexpr int kFirstRunTop = 5;

struct UnreadableValue : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A stored whole number, which must exist and lie in [low, high].
int ReadInteger(const QSettings& store, const char* key, int low, int high) {
  const QVariant value = store.value(QLatin1String(key));
  bool ok = false;
  const int number = value.isValid() ? value.toString().trimmed().toInt(&ok) : 0;
  if (!ok || number < low || number > high) throw UnreadableValue(key);
  return number;
}

QString ReadText(const QSettings& store, const char* key) {
  const QVariant value = store.value(QLatin1String(key));
  if (!value.isValid()) return {};
  if (!value.canConvert<QString>()) throw UnreadableValue(key);
  return value.toString();
}

void ApplySkin(const QSettings& store, ShellState& state, bool (*known_skin)(const QString&)) {
  const QVariant value = store.value(QLatin1String(kSkin));
  const QString name = value.canConvert<QString>() ? value.toString() : QString();
  if (name.trimmed().isEmpty() || name == QLatin1String("No Skin") || !known_skin(name)) {
    state.SkinsOn = false;
    state.SkinName = QStringLiteral("No Skin");
  } else {
    state.SkinsOn = true;
    state.SkinName = name;
  }
}

void ApplyFirstRun(ShellState& state) {
  profiles::WindowChoices& choices = *state.Choices;
  choices.ComboOutputFormat.Select(kFirstRunFormatRow);
  choices.LastFormatIndex = kFirstRunFormatRow;
  profiles::ComboOutputFormatChange(choices);
  choices.ComboVideoQuality.Select(kFirstRunQuality);
  choices.ComboAudioQuality.Select(kFirstRunQuality);
  // The saved positions follow what is shown, so the next format change keeps "Normal".
  choices.SavedVideoQuality = kFirstRunQuality;
  choices.SavedAudioQuality = kFirstRunQuality;
  state.SavedTop = kFirstRunTop;
  state.SavedLeft = kFirstRunLeft;
  // The window is about to be shown there; writing where it stands before that would store nothing useful.
  state.WindowTop = kFirstRunTop;
  state.WindowLeft = kFirstRunLeft;
}

}  // namespace

QSettings::Format SettingsFormat() {
  // The same file name and text as Qt's own INI files, read by a reader that builds no objects.
  static const QSettings::Format format =
      QSettings::registerFormat(QStringLiteral("conf"), &ReadSettingsText, &WriteSettingsText);
  return format;
}

QString SettingsOrganisation() {
  return QStringLiteral("Tarvello");
}

QString SettingsApplication() {
  return QStringLiteral("Tarvello Video Converter");
}

bool LoadSettings(QSettings& store, ShellState& state, bool (*known_skin)(const QString& name),
                  const std::function<QString()>& first_run_folder) {
  profiles::WindowChoices& choices = *state.Choices;
  ApplySkin(store, state, known_skin);
  // Read apart from the rest: missing or unreadable is simply off, never the first-run fallback.
  state.RememberList = store.value(QLatin1String(kRememberList)).toString() == QLatin1String("1");
  {
    // Read apart too: missing or unreadable is one at a time.
    bool ok = false;
    const int simultaneous =
        store.value(QLatin1String(kSimultaneousConversions)).toString().trimmed().toInt(&ok);
    state.SimultaneousConversions =
        ok && simultaneous >= kOnePerCore && simultaneous <= kMostSimultaneousConversions ? simultaneous : 1;
  }
  // No folder stored (a first run, a file without it or that cannot be read): the first run's folder. A
  // folder stored empty is the user's choice and stays.
  bool folder_set = false;
  const auto use_first_run_folder = [&] {
    if (!folder_set) choices.OutputFolder = ToLocalName(first_run_folder());
    folder_set = true;
  };
  try {
    if (store.status() != QSettings::NoError) throw UnreadableValue("the settings file");
    if (store.contains(QLatin1String(kOutputFolder))) {
      choices.OutputFolder = ToLocalName(ReadText(store, kOutputFolder));
      folder_set = true;
    } else {
      use_first_run_folder();
    }
    // Each value is applied as soon as it is read: a later unreadable value keeps the earlier ones.
    int format_row = ReadInteger(store, kFormatRow, -1000000, choices.ComboOutputFormat.Count() - 1);
    if (format_row < 0) format_row = kFirstRunFormatRow;
    choices.ComboOutputFormat.Select(format_row);
    choices.Overwrite = ReadInteger(store, kOverwrite, 0, 1) == 1;
    const int letterbox = ReadInteger(store, kLetterBox, -1000000, choices.ComboBoxLetterbox.Count() - 1);
    if (letterbox >= 0) choices.ComboBoxLetterbox.Select(letterbox);
    const int quality_count = static_cast<int>(profiles::QualityLevels().size());
    const int video_quality = ReadInteger(store, kVideoQuality, -1000000, quality_count - 1);
    if (video_quality >= 0) choices.SavedVideoQuality = video_quality;
    const int audio_quality = ReadInteger(store, kAudioQuality, -1000000, quality_count - 1);
    if (audio_quality >= 0) choices.SavedAudioQuality = audio_quality;
    // A negative stored quality is ignored: the saved position keeps its value.
    profiles::RestoreProfileChoices(choices, format_row, choices.SavedVideoQuality,
                                    choices.SavedAudioQuality);
    const int top = ReadInteger(store, kFormTop, -1000000, 1000000);
    const int left = ReadInteger(store, kFormLeft, -1000000, 1000000);
    if (top >= 0) state.SavedTop = top;
    if (left >= 0) state.SavedLeft = left;
    const int tab = ReadInteger(store, kTabsheet, -1000000, 1000000);
    if (tab >= 0) state.ActiveTab = tab == 1 ? 0 : 1;
  } catch (const UnreadableValue&) {
    use_first_run_folder();
    ApplyFirstRun(state);
    SaveSettings(store, state);
    return false;
  }
  return true;
}

void SaveSettings(QSettings& store, const ShellState& state) {
  const profiles::WindowChoices& choices = *state.Choices;
  store.setValue(QLatin1String(kSkin), state.SkinsOn ? state.SkinName : QStringLiteral("No Skin"));
  store.setValue(QLatin1String(kOutputFolder), FromLocalName(choices.OutputFolder));
  store.setValue(QLatin1String(kFormatRow), choices.ComboOutputFormat.Selected);
  store.setValue(QLatin1String(kOverwrite), choices.Overwrite ? 1 : 0);
  store.setValue(QLatin1String(kLetterBox), choices.ComboBoxLetterbox.Selected);
  store.setValue(QLatin1String(kVideoQuality), choices.ComboVideoQuality.Selected);
  store.setValue(QLatin1String(kAudioQuality), choices.ComboAudioQuality.Selected);
  store.setValue(QLatin1String(kTabsheet), state.ActiveTab == 0 ? 1 : 2);
  store.setValue(QLatin1String(kFormTop), state.WindowTop);
  store.setValue(QLatin1String(kFormLeft), state.WindowLeft);
  if (state.SimultaneousConversions == 1)
    store.remove(QLatin1String(kSimultaneousConversions));
  else
    store.setValue(QLatin1String(kSimultaneousConversions), state.SimultaneousConversions);
  SaveRememberList(store, state.RememberList);
}

void SaveRememberList(QSettings& store, bool on) {
  if (on)
    store.setValue(QLatin1String(kRememberList), 1);
  else
    store.remove(QLatin1String(kRememberList));
  store.sync();
}

}  // namespace app
