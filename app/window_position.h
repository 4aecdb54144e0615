// Where the main window goes when it is first shown: the restored position when some screen shows the
// window's title bar there, else the centre of the primary screen. And whether the platform lets a program
// place its windows at all.
#pragma once

#include <QPoint>
#include <QRect>
#include <QStringView>
#include <vector>

namespace app {

// screens: the available areas of the screens, the primary first. frame: the window's size with its frame.
QPoint PlaceWindow(QPoint restored, QSize frame, const std::vector<QRect>& screens);

// False on Wayland (Qt's platforms "wayland", "wayland-egl", ...): there the compositor places a window, and
// the position Qt reports is only the one the program last asked for, not where the window stands.
bool PlatformPlacesWindows(QStringView platform_name);

// PlatformPlacesWindows for the platform this program runs on.
bool ThisPlatformPlacesWindows();

}  // namespace app
