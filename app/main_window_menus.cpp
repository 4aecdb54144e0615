// The main menu (File with "When done:", Skin, About) and the file list's context menu.
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDesktopServices>
#include <QMenu>
#include <QMenuBar>
#include <QPersistentModelIndex>
#include <QShortcut>
#include <QUrl>

#include "app/about_window.h"
#include "app/file_list_view.h"
#include "app/help_location.h"
#include "app/main_window.h"
#include "app/preview_panel.h"
#include "app/skins.h"

namespace app {
namespace {

// Adds the entry at the end of the menu and gives it an object name, which is the only handle
// Action() later finds it by; the names given here and in BuildListMenu and the skin loop are used
// that way.
QAction* NamedAction(QMenu* menu, const QString& text, const QString& name) {
  QAction* action = menu->addAction(text);
  action->setObjectName(name);
  return action;
}

}  // namespace

// Searches every descendant of the window, menus and submenus included, and returns null when no
// action has the name; the callers in this file use the result directly, so they pass only names
// given in this file.
QAction* TForm1::Action(const QString& name) const {
  return findChild<QAction*>(name);
}

void TForm1::BuildMenus() {
  QMenuBar* bar = menuBar();
  QMenu* file = bar->addMenu(QStringLiteral("File"));
  file->setObjectName(QStringLiteral("MenuFile"));
  // BuildWhenDoneMenu reads when_done_->Choice() to check its starting entry, so when_done_ must
  // exist before BuildMenus runs.
  BuildWhenDoneMenu(file);
  file->addSeparator();
  QAction* remember =
      NamedAction(file, QStringLiteral("Remember the list"), QStringLiteral("actionRememberList"));
  remember->setCheckable(true);
  // toggled fires for setChecked calls made by code as well as for clicks, so checking this entry
  // from code also runs SetRememberList.
  connect(remember, &QAction::toggled, this, &TForm1::SetRememberList);
  file->addSeparator();
  // close() sends the close event before it returns, so the flag is set first for the close
  // handling to see it.
  connect(NamedAction(file, QStringLiteral("Exit"), QStringLiteral("actionExit")), &QAction::triggered, this,
          [this] {
            // Ends at once: the settings are left as they were.
            leave_without_saving_ = true;
            close();
          });

  QMenu* skin = bar->addMenu(QStringLiteral("Skin"));
  skin->setObjectName(QStringLiteral("MenuSkin"));
  auto* group = new QActionGroup(this);
  group->setExclusive(true);
  bool first = true;
  // Each skin becomes a checkable entry named "actionSkin" plus its tag, with the tag as its data;
  // the separator goes after the first entry only, setting it apart from the skins listed below
  // it.
  for (const Skin& entry : Skins()) {
    QAction* action = NamedAction(skin, QLatin1String(entry.MenuText),
                                  QStringLiteral("actionSkin") + QString::number(entry.Tag));
    action->setCheckable(true);
    action->setData(entry.Tag);
    group->addAction(action);
    const int tag = entry.Tag;
    // The tag is copied into the handler, so each entry calls SkinChosen with its own skin's tag.
    connect(action, &QAction::triggered, this, [this, tag] { SkinChosen(tag); });
    if (first) skin->addSeparator();
    first = false;
  }

  QMenu* about = bar->addMenu(QStringLiteral("About"));
  about->setObjectName(QStringLiteral("MenuAbout"));
  connect(NamedAction(about, QStringLiteral("Open Help File"), QStringLiteral("actionOpenHelpFile")),
          &QAction::triggered, this, [this] {
            // An empty page and an open that fails both end in the same message.
            const QString page = HelpPage();
            if (page.isEmpty() || !QDesktopServices::openUrl(QUrl::fromLocalFile(page))) {
              dialogs_->Information(QStringLiteral("The help page cannot be opened."));
            }
          });
  about->addSeparator();
  connect(
      NamedAction(about, QStringLiteral("Visit Tarvello Software Website"), QStringLiteral("actionWebsite")),
      &QAction::triggered, this, [] { OpenWebsite(); });
  connect(NamedAction(about, QStringLiteral("Email Support Department"), QStringLiteral("actionSupportMail")),
          &QAction::triggered, this, [] { OpenSupportMail(); });
  about->addSeparator();
  connect(NamedAction(about, QStringLiteral("About"), QStringLiteral("actionAbout")), &QAction::triggered,
          this, [this] {
            // exec() runs the About window modally in its own event loop; the window lives on the
            // stack and is gone once it closes.
            AboutWindow window(this);
            window.exec();
          });
  top_menus_ = {file, skin, about};
  // F10 opens the first menu, as it does on the desktops around (GNOME, KDE): the menus without a mouse.
  auto* menu_keys = new QShortcut(QKeySequence(Qt::Key_F10), this);
  // bar and file belong to the window, as the shortcut does, so the captured pointers outlive the
  // connection; the check keeps F10 from opening File while its entry is disabled.
  connect(menu_keys, &QShortcut::activated, this, [bar, file] {
    if (file->menuAction()->isEnabled()) bar->setActiveAction(file->menuAction());
  });
}

void TForm1::BuildWhenDoneMenu(QMenu* file) {
  QMenu* when_done = file->addMenu(QStringLiteral("When done:"));
  when_done->setObjectName(QStringLiteral("menuWhenDone"));
  auto* group = new QActionGroup(when_done);
  group->setExclusive(true);
  // Exactly one entry starts checked, the one matching when_done_'s current choice; triggered
  // comes only from the user, so the checks set here do not call SetChoice.
  const auto add_choice = [&](const QString& text, const QString& name, WhenDoneChoice choice) {
    QAction* action = NamedAction(when_done, text, name);
    action->setCheckable(true);
    action->setChecked(when_done_->Choice() == choice);
    group->addAction(action);
    connect(action, &QAction::triggered, this, [this, choice] { when_done_->SetChoice(choice); });
  };
  add_choice(QStringLiteral("Do nothing"), QStringLiteral("actionWhenDoneNothing"), WhenDoneChoice::kNothing);
  add_choice(QStringLiteral("Quit"), QStringLiteral("actionWhenDoneQuit"), WhenDoneChoice::kQuit);
  add_choice(QStringLiteral("Suspend"), QStringLiteral("actionWhenDoneSuspend"), WhenDoneChoice::kSuspend);
  add_choice(QStringLiteral("Power off"), QStringLiteral("actionWhenDonePowerOff"),
             WhenDoneChoice::kPowerOff);
}

void TForm1::BuildListMenu() {
  // Built once and connected to list_ and preview_panel_, so both must exist before this runs.
  list_menu_ = new QMenu(this);
  list_menu_->setObjectName(QStringLiteral("PopupMenuList"));
  connect(NamedAction(list_menu_, QStringLiteral("UnCheck All Items"), QStringLiteral("actionUnCheckAll")),
          &QAction::triggered, this, [this] { SetAllChecked(false); });
  list_menu_->addSeparator();
  connect(NamedAction(list_menu_, QStringLiteral("Check All Items"), QStringLiteral("actionCheckAll")),
          &QAction::triggered, this, [this] { SetAllChecked(true); });
  list_menu_->addSeparator();
  connect(
      NamedAction(list_menu_, QStringLiteral("Remove Selected Item"), QStringLiteral("actionRemoveSelected")),
      &QAction::triggered, this, &TForm1::ButtonRemoveItemClick);
  connect(NamedAction(list_menu_, QStringLiteral("Clear All Items"), QStringLiteral("actionClearAll")),
          &QAction::triggered, this, &TForm1::ButtonClearListClick);
  list_menu_->addSeparator();
  connect(NamedAction(list_menu_, QStringLiteral("Play Selected Item"), QStringLiteral("actionPlaySelected")),
          &QAction::triggered, preview_panel_, &PreviewPanel::SpeedButtonPlayClick);
  list_menu_->addSeparator();
  sound_track_menu_ = list_menu_->addMenu(QStringLiteral("Sound track"));
  sound_track_menu_->setObjectName(QStringLiteral("menuSoundTrack"));
  // Made once and kept for the window's life; FillSoundTrackMenu refills the submenu each time the
  // context menu opens.
  sound_track_group_ = new QActionGroup(sound_track_menu_);
  sound_track_group_->setExclusive(true);
  list_menu_->addSeparator();
  connect(NamedAction(list_menu_, QStringLiteral("Show Log"), QStringLiteral("actionShowLog")),
          &QAction::triggered, this, &TForm1::ShowLogOfSelected);
  connect(
      NamedAction(list_menu_, QStringLiteral("Open Output Folder"), QStringLiteral("actionOpenOutputFolder")),
      &QAction::triggered, this, &TForm1::OpenOutputFolder);
  // A click on a row selects it before selected_index_ is read; a click on empty space keeps the
  // earlier selection. While the controls are locked no menu opens at all.
  connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    if (controls_locked_) return;
    const QModelIndex index = list_->indexAt(at);
    if (index.isValid()) list_->selectRow(index.row());
    // The range check keeps a -1 or stale index from reaching Row(); Show Log is enabled only for
    // a row with a log file.
    const bool has_log = selected_index_ >= 0 && selected_index_ < files_.Count() &&
                         !files_.Row(selected_index_).LogFile.isEmpty();
    Action(QStringLiteral("actionShowLog"))->setEnabled(has_log);
    FillSoundTrackMenu();
    // The point comes in the viewport's coordinates, so it is mapped from the viewport; popup()
    // returns at once and does not block.
    list_menu_->popup(list_->viewport()->mapToGlobal(at));
  });
}

void TForm1::FillSoundTrackMenu() {
  // The entries of the last row go with their actions; the group forgets them as they are deleted.
  sound_track_menu_->clear();
  const bool has_row = selected_index_ >= 0 && selected_index_ < files_.Count();
  const bool has_sound = has_row && !files_.Row(selected_index_).Facts.SoundTracks.empty();
  // Without a row or without sound tracks the submenu stays in the menu, greyed and empty.
  sound_track_menu_->menuAction()->setEnabled(has_sound);
  if (!has_sound) return;
  const FileRow& row = files_.Row(selected_index_);
  // Follows its row should the list change before an entry is chosen.
  const QPersistentModelIndex target(files_.index(selected_index_, 0));
  // row is read only while the entries are made; each handler keeps target and choice instead, so
  // a choice goes to the row wherever it has moved.
  const auto add_choice = [&](const QString& text, const QString& name, profiles::SoundTrackChoice choice) {
    QAction* action = NamedAction(sound_track_menu_, text, name);
    action->setCheckable(true);
    action->setChecked(row.SoundTrack == choice);
    sound_track_group_->addAction(action);
    connect(action, &QAction::triggered, this, [this, target, choice] {
      // The lock is checked when the entry is chosen, not when the menu was filled; a removed row
      // leaves target invalid and the choice is dropped.
      if (controls_locked_ || !target.isValid()) return;
      files_.SetSoundTrack(target.row(), choice);
    });
  };
  add_choice(QStringLiteral("All"), QStringLiteral("actionSoundTrackAll"), profiles::SoundTrackChoice::All());
  const QStringList labels = files_.SoundTrackLabels(selected_index_);
  // Tracks count from 1: with labels "English" and "Notes & crew", the entries are "All",
  // "English" as actionSoundTrack1 with Track(1), and "Notes && crew" as actionSoundTrack2 with
  // Track(2), shown as "Notes & crew".
  for (int number = 1; number <= labels.size(); ++number) {
    // A label's "&" is shown as it is, not taken for a shortcut mark.
    QString text = labels[number - 1];
    text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    add_choice(text, QStringLiteral("actionSoundTrack") + QString::number(number),
               profiles::SoundTrackChoice::Track(number));
  }
}

void TForm1::SkinChosen(int tag) {
  // A skin with no style sheet turns skins off; a tag matching no skin leaves state_ as it was but
  // still reapplies it and rechecks the menu.
  for (const Skin& skin : Skins()) {
    if (skin.Tag != tag) continue;
    state_.SkinsOn = skin.StyleSheet != nullptr;
    state_.SkinName = QLatin1String(skin.Name);
  }
  // qobject_cast yields null when the running application is only a QCoreApplication; then no
  // style is applied, though the menu is still rechecked.
  if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance())) {
    ApplySkin(*application, state_.SkinsOn, state_.SkinName);
  }
  CheckSkinItem();
}

void TForm1::CheckSkinItem() {
  // With skins on, the entry whose name equals SkinName is checked; with skins off, the entry
  // without a style sheet is.
  for (const Skin& skin : Skins()) {
    const bool chosen =
        state_.SkinsOn ? state_.SkinName == QLatin1String(skin.Name) : skin.StyleSheet == nullptr;
    Action(QStringLiteral("actionSkin") + QString::number(skin.Tag))->setChecked(chosen);
  }
}

}  // namespace app
