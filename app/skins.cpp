/*
 * Skins are kept in a fixed table whose entries each hold a number, a name, a label and an
 * optional Qt resource path to a style sheet. Lookups match a stored name exactly. Applying a skin
 * sets the whole application's style sheet, and an empty sheet clears any skin.
 */
#include "app/skins.h"

#include <QApplication>
#include <QFile>
#include <array>

namespace app {
namespace {

// The "No Skin" entry has no sheet, so applying it clears the application's style like an unknown
// name does.
constexpr std::array<Skin, 8> kSkins = {{
    {50, "No Skin", "No Skin", nullptr},
    {51, "Sky Blue Skin", "Elegance (internal)", ":/skins/sky-blue.qss"},
    {52, "Pleasant Grey Skin", "Opus (internal)", ":/skins/pleasant-grey.qss"},
    {53, "Sporting Skin", "Sporting (internal)", ":/skins/sporting.qss"},
    {54, "Serrated Skin", "Acryl (internal)", ":/skins/serrated.qss"},
    {55, "Glassy Dark Skin", "DarkGlass (internal)", ":/skins/glassy-dark.qss"},
    {56, "MacOS Skin", "MacOS2 (internal)", ":/skins/macos.qss"},
    {57, "Office Blue Skin", "Office2007 Blue (internal)", ":/skins/office-blue.qss"},
}};

}  // namespace

std::span<const Skin> Skins() {
  return kSkins;
}

// The comparison is exact and case-sensitive, so "sky blue skin" matches nothing. The pointer
// returned points into the static table and stays valid for the program's life.
const Skin* FindSkin(const QString& name) {
  for (const Skin& skin : kSkins) {
    if (name == QLatin1String(skin.Name)) return &skin;
  }
  return nullptr;
}

bool IsKnownSkin(const QString& name) {
  return FindSkin(name) != nullptr;
}

QString StyleSheetOf(const Skin& skin) {
  if (skin.StyleSheet == nullptr) return {};
  QFile sheet(QLatin1String(skin.StyleSheet));
  // A resource that cannot be opened gives an empty sheet, the same as "No Skin".
  if (!sheet.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
  // The detailed settings page holds ten lists in its fixed height: there every skin's lists give up their
  // inner padding, so the rows stay apart.
  return QString::fromUtf8(sheet.readAll()) +
         QStringLiteral(
             "\n#TabSheetDetailedSettings > QComboBox { min-height: 12px; padding-top: 0px; "
             "padding-bottom: 0px; }\n");
}

void ApplySkin(QApplication& application, bool skins_on, const QString& name) {
  // With skins off the stored name is ignored, so the name survives for when skins are turned on
  // again.
  const Skin* skin = skins_on ? FindSkin(name) : nullptr;
  application.setStyleSheet(skin != nullptr ? StyleSheetOf(*skin) : QString());
}

}  // namespace app
