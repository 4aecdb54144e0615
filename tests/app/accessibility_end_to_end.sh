#!/usr/bin/env bash
# The real tarvello window as a screen reader and a keyboard-only user meet it, under Xvfb with a session bus
# and an accessibility bus of its own (dbus-daemon, at-spi-bus-launcher; QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1).
# accessibility_walk.py reads the window's tree through AT-SPI: every control of the main window and of the
# About window has a role and a name (a combo box is labelled by its label), a row of the file list reads
# "file, size, duration, output, progress". Then keys only (xdotool, no mouse): Tab and Shift+Tab go through
# every control in reading order and back; Tab to "Convert Now" and Space convert the file named on the command
# line (the output read by ffprobe and decoded whole), Return closes the message, the menu key opens the list's
# menu; the About window opens from the menus (F10), Tab goes round its links and OK, Esc closes it; Tab to the
# preview's Play and Space play the file (the position moves); File > Exit ends the program with status 0.
# Screenshots go to WORK_FOLDER/screenshots.
#
# Usage: accessibility_end_to_end.sh PROGRAM WORK_FOLDER
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
program=$(realpath "$1")
work=$(realpath -m "$2")
# shellcheck source=verdicts.sh
source "$here/verdicts.sh"

# shellcheck source=work_folder.sh
source "$here/work_folder.sh" Xvfb xdotool xprop import ffmpeg ffprobe dbus-daemon
launcher=""
for candidate in /usr/libexec/at-spi-bus-launcher /usr/lib/at-spi2-core/at-spi-bus-launcher; do
  [[ -x $candidate ]] && { launcher=$candidate; break; }
done
if [[ -z $launcher ]]; then
  echo "FAIL: at-spi-bus-launcher is missing (Debian package at-spi2-core)"
  exit 1
fi
# The walk needs the system's Python, where the Debian package puts pyatspi.
walker=""
for candidate in python3 /usr/bin/python3; do
  if command -v "$candidate" >/dev/null && "$candidate" -c 'import pyatspi' 2>/dev/null; then
    walker=$(command -v "$candidate")
    break
  fi
done
if [[ -z $walker ]]; then
  echo "FAIL: no python3 that imports pyatspi (Debian packages python3-pyatspi, gir1.2-atspi-2.0)"
  exit 1
fi
shots=$work/screenshots
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$work/sound.raw QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1

ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=2 \
  -f lavfi -i sine=frequency=440:duration=2 -c:v libx264 -preset ultrafast -c:a aac -shortest \
  "$work/media/clip.mp4" || fail "making clip.mp4"
# The first settings page on top; the first-run profile, 3GP.
cat >"$home/config/Tarvello/Tarvello Video Converter.conf" <<EOF
[General]
Skin=No Skin
Output%20Folder="$work/out"
ComboOutputFormat=2
Tabsheet=0
FormTop=30
FormLeft=40
EOF

# shellcheck source=x_session.sh
source "$here/x_session.sh"
# shellcheck source=output_checks.sh
source "$here/output_checks.sh"

# A session bus of the test's own and the accessibility bus on it, as a desktop session starts them: each in
# a process group of its own, ended as a whole (with the buses and the registry they started) when the test
# ends. The launcher finds the X display through DISPLAY, set by now.
bus_pid=""
launcher_pid=""
stop_buses() {
  [[ -n $launcher_pid ]] && kill -- -"$launcher_pid" 2>/dev/null
  [[ -n $bus_pid ]] && kill -- -"$bus_pid" 2>/dev/null
}
trap 'stop_buses; cleanup' EXIT
setsid dbus-daemon --session --nofork --address="unix:dir=$runtime_folder" --print-address=3 \
  3>"$work/bus-address" 2>"$work/bus.log" &
bus_pid=$!
for _ in $(seq 100); do
  [[ -s $work/bus-address ]] && break
  sleep 0.1
done
if [[ ! -s $work/bus-address ]]; then
  echo "FAIL: the session bus did not start: $(cat "$work/bus.log")"
  exit 1
fi
DBUS_SESSION_BUS_ADDRESS=$(head -1 "$work/bus-address")
export DBUS_SESSION_BUS_ADDRESS
setsid "$launcher" --launch-immediately >"$work/at-spi.log" 2>&1 &
launcher_pid=$!

# The walk over the program's tree: its output, and ok or FAIL for what.
walk_step() {  # what, walk arguments...
  local what=$1 output
  shift
  if output=$("$walker" "$here/accessibility_walk.py" "$app_pid" "$@" 2>&1); then
    pass "$what: $output"
  else
    fail "$what: $output"
    return 1
  fi
}

# The main window's menu with the keyboard: F10 opens the first menu (File), Right goes on to the next ones.
open_menu() {  # how many menus right of File
  local shown
  shown=$(shown_windows)
  xdotool key F10
  for _ in $(seq "$1"); do xdotool key Right; done
  wait_shown_windows $((shown + 1))
}

# The order of the window's controls as Tab visits them from the list, the first page of the settings on top;
# a list box is called by its label, the settings' tabs by the page on top.
tab_order=("Add Video" "Remove Item" "Clear List" "Choose Output Format" "Output  Settings" "Video Quality"
           "Audio Quality" "Video Size" "Video Aspect Ratio" "Video Output Volume" "LetterBox"
           "Simultaneous conversions" "Preview video during conversion." "Overwrite output file with same name."
           "Output Folder" "Choose the output folder" "Convert Now" "Stop" "Position" "Play" "Pause" "Stop"
           "Adjust volume" "Take a snapshot" "Video Files")
backward=()
for ((i = ${#tab_order[@]} - 2; i >= 0; i--)); do backward+=("${tab_order[i]}"); done
backward+=("Video Files")

start_program "$work/media/clip.mp4"
if [[ -z $window ]]; then
  fail "the window did not appear: $(cat "$work/program.log")"
  exit 1
fi
pass "the window is up (X window $window)"
clip_row="$work/media/clip.mp4, 320x240, 00:00:02, 3GP"
if walk_step "the file list" wait-rows 1; then
  walk_step "the main window's controls" check "Tarvello Video Converter"
  walk_step "the row before the run" row 0 "$clip_row"

  # The keyboard is the window's; from here on only keys.
  xdotool windowfocus --sync "$window"
  settled_screenshot "$window" "$shots/window.png"
  walk_step "Tab" cycle Tab "${tab_order[@]}"
  walk_step "Shift+Tab" cycle shift+Tab "${backward[@]}"

  # --- Converting with the keyboard --------------------------------------------------------------------------
  if walk_step "Tab to Convert Now" go Tab "Convert Now"; then
    settled_screenshot "$window" "$shots/convert-now-has-the-keyboard.png"
    xdotool key space
    box=$(find_window '^Information' 180)
    if [[ -n $box ]]; then
      settled_screenshot root "$shots/run-completed.png"
      xdotool windowfocus --sync "$box" key Return
      wait_shown_windows 1 || fail "the message stayed after Return"
      check_output "$work/out/clip.3gp" 3gp
      walk_step "the row after the run" row 0 "$clip_row, Done"
      # The keyboard is back in the list, on the converted row: the menu key opens the list's menu, the only
      # way to "Show Log", "Open Output Folder" and the sound tracks. (Without a window manager the X focus
      # does not go back by itself when the message closes.)
      xdotool windowfocus --sync "$window" key Menu
      if wait_shown_windows 2; then
        settled_screenshot root "$shots/list-menu.png"
        xdotool key Escape
        wait_shown_windows 1 && pass "the menu key opens the list's menu, Esc closes it" ||
          fail "the list's menu stayed after Esc"
      else
        fail "the menu key did not open the list's menu"
      fi
    else
      fail "Space on Convert Now: no message at the end of the run"
      import -window root "$shots/no-message.png"
    fi
  fi

  # --- The About window --------------------------------------------------------------------------------------
  xdotool windowfocus --sync "$window"
  if open_menu 2; then
    # About's last entry, "About".
    xdotool key Up Return
    if walk_step "the About window" window "About"; then
      settled_screenshot root "$shots/about.png"
      walk_step "the About window's controls" check "About"
      walk_step "Tab in the About window" cycle Tab "Visit Tarvello Software Website" "Email Support Department" "OK"
      # The link with the keyboard shows it (a dotted frame).
      xdotool key Tab
      settled_screenshot root "$shots/about-link-has-the-keyboard.png"
      xdotool key Escape
      wait_shown_windows 1 && pass "Esc closes the About window" || fail "the About window stayed after Esc"
    fi
  else
    fail "F10 and Right did not open the About menu"
  fi

  # --- The preview -------------------------------------------------------------------------------------------
  xdotool windowfocus --sync "$window"
  if walk_step "Tab to Play" go Tab "Play"; then
    xdotool key space
    walk_step "Space on Play plays" moves "Position"
    settled_screenshot "$window" "$shots/playing.png"
  fi
fi

# File > Exit with the keyboard: F10, then Up from no entry to the last one.
xdotool windowfocus --sync "$window"
if open_menu 0; then
  xdotool key Up Return
else
  fail "F10 did not open the File menu"
  kill "$app_pid"
fi
wait_program
[[ $status -eq 0 ]] && pass "File > Exit with the keys: status 0" || fail "File > Exit with the keys: status $status"
[[ $failures -eq 0 ]] || { echo "the program's output:"; sed 's/^/  /' "$work/program.log"; }

echo "screenshots in $shots"
verdict
