#!/usr/bin/env bash
# The real tarvello window on a Wayland compositor: a headless Weston of its own, the program on Qt's
# wayland platform with no X display at all. Weston gives its clients no pointer and no keyboard, so the
# window is driven through the accessibility bus as a screen reader drives it (atspi_drive.py), and Weston's
# screenshooter (allowed by --debug) shows what is on screen.
#
# Started with two files on its command line: the window has its fixed size and the list its columns; the
# second file (red, then blue, with a 1 kHz tone) plays in the preview panel: its red shows in the picture
# area and the tone is written by SDL's disk audio driver at the pace of the file; paused, a seek (the
# position slider's value set) brings the blue, and a snapshot of it is written. Then both files are
# converted with "When done: Quit" chosen: the outputs are readable and decode cleanly, each log says Done, a
# conversion frame is left in the picture area, and the program closes itself after the countdown, writing
# its settings but leaving the stored window position as it was: Wayland does not let a program place its
# window, so the position Qt reports there is not stored. Last, File > Exit leaves the settings untouched.
# Screenshots go to WORK_FOLDER/screenshots; Weston's and the program's logs are printed on a failure.
#
# Usage: wayland_end_to_end.sh PROGRAM WORK_FOLDER
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
program=$(realpath "$1")
work=$(realpath -m "$2")
# shellcheck source=verdicts.sh
source "$here/verdicts.sh"

# shellcheck source=work_folder.sh
source "$here/work_folder.sh" weston weston-screenshooter dbus-daemon ffmpeg ffprobe convert identify sox
# shellcheck source=output_checks.sh
source "$here/output_checks.sh"
# Under AddressSanitizer: full stacks of allocations, through libraries built without frame pointers
# (libwayland-client), so that the leak suppressions for Qt's Wayland platform (tests/lsan.supp) can name
# the functions that leave them.
if [[ -n ${ASAN_OPTIONS:-} ]]; then
  export ASAN_OPTIONS="$ASAN_OPTIONS:fast_unwind_on_malloc=0"
fi
# Debian's own python, where python3-pyatspi puts pyatspi (another python3 may come first on the PATH).
python=/usr/bin/python3
bus_launcher=/usr/libexec/at-spi-bus-launcher
if ! "$python" -c 'import pyatspi' 2>/dev/null; then
  echo "FAIL: $python cannot import pyatspi (Debian packages python3-pyatspi, gir1.2-atspi-2.0)"
  exit 1
fi
if [[ ! -x $bus_launcher ]]; then
  echo "FAIL: $bus_launcher is missing (Debian package at-spi2-core)"
  exit 1
fi

shots=$work/screenshots
settings="$home/config/Tarvello/Tarvello Video Converter.conf"
logs=$home/state/tarvello/logs
sound=$work/sound.raw
socket=wayland-tarvello

weston_pid=""
bus_pid=""
launcher_pid=""
app_pid=""
show_logs() {
  local log
  for log in "$work/weston.log" "$work/program.log" "$work/bus.log"; do
    [[ -s $log ]] || continue
    echo "--- $log (last 40 lines)"
    tail -n 40 "$log"
  done
}
# Ends what the test started. The program is one process; the buses and Weston each run in a process group
# of their own (setsid), with what they started (the accessibility bus's daemon and registry, Weston's shell
# client): the whole group ends. SIGTERM first, SIGKILL after 5 s.
end_processes() {  # pid, or -pgid
  local target=$1
  kill -TERM -- "$target" 2>/dev/null || return 0
  for _ in $(seq 50); do
    kill -0 -- "$target" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -KILL -- "$target" 2>/dev/null
}
cleanup() {
  [[ -n $app_pid ]] && end_processes "$app_pid"
  local group
  for group in "$launcher_pid" "$weston_pid" "$bus_pid"; do
    [[ -n $group ]] && end_processes "-$group"
  done
  wait 2>/dev/null
  rm -rf "$runtime_folder"
}
trap cleanup EXIT

# Runs a command of atspi_drive.py against the program (its stderr says what went wrong).
drive() {
  "$python" "$here/atspi_drive.py" --pid "$app_pid" "$@"
}

# --- The session: a bus, the accessibility bus, the compositor ---------------------------------------------
# Every program of the test sees these and nothing of the machine's own session.
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS
export "${home_environment[@]}"

exec 3>"$work/bus-address"
setsid dbus-daemon --session --nofork --nopidfile --address="unix:dir=$runtime_folder" --print-address=3 \
  >"$work/bus.log" 2>&1 &
bus_pid=$!
exec 3>&-
for _ in $(seq 100); do
  [[ -s $work/bus-address ]] && break
  sleep 0.1
done
[[ -s $work/bus-address ]] || { echo "FAIL: dbus-daemon did not start: $(cat "$work/bus.log")"; exit 1; }
DBUS_SESSION_BUS_ADDRESS=$(head -1 "$work/bus-address")
export DBUS_SESSION_BUS_ADDRESS
# The accessibility bus, which the program's accessibility bridge and atspi_drive.py meet on.
setsid "$bus_launcher" --launch-immediately >>"$work/bus.log" 2>&1 &
launcher_pid=$!

# No panel and no animations: the window stands alone and still on a black background.
cat >"$work/weston.ini" <<EOF
[shell]
background-color=0xff000000
panel-position=none
animation=none
close-animation=none
startup-animation=none
focus-animation=none
EOF
setsid weston --backend=headless-backend.so --use-pixman --width=1280 --height=1024 --socket="$socket" \
  --idle-time=0 --debug --config="$work/weston.ini" --log="$work/weston.log" >/dev/null 2>&1 &
weston_pid=$!
for _ in $(seq 200); do
  [[ -S $runtime_folder/$socket ]] && break
  kill -0 "$weston_pid" 2>/dev/null || break
  sleep 0.1
done
if [[ ! -S $runtime_folder/$socket ]]; then
  fail "Weston did not start"
  show_logs
  exit 1
fi
echo "Weston on $runtime_folder/$socket"

# A screenshot of the whole output into $1 (Weston's screenshooter writes it into the pictures folder).
screenshot() {
  local folder=$work/shooter shot
  rm -rf "$folder"
  mkdir -p "$folder"
  (cd "$folder" && XDG_PICTURES_DIR=$folder WAYLAND_DISPLAY=$socket timeout 30 weston-screenshooter) \
    >>"$work/screenshooter.log" 2>&1
  shot=$(find "$folder" -name '*.png' | head -1)
  if [[ -n $shot ]]; then
    mv "$shot" "$1"
  else
    echo "screenshot $1 not taken: $(tail -3 "$work/screenshooter.log")" >&2
    return 1
  fi
}

# shellcheck source=screenshots.sh
source "$here/screenshots.sh"
# shellcheck source=program_waits.sh
source "$here/program_waits.sh"
take_screenshot() { screenshot "$1"; }
settled_screenshot() { settled_capture "$1" screenshot; }

# --- What the checks share -----------------------------------------------------------------------------------
# The window's client area in a screenshot of it alone on the black desktop: "x y width height". Weston
# offers no server-side decorations, so Qt draws the frame itself, in the window's own colour: its default
# decoration has a title bar 30 pixels high and borders of 3 pixels.
client_area() {
  local box
  box=$(convert "$1" -format '%@' info:)  # what is not the background: WxH+X+Y
  if [[ $box =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]]; then
    echo "$((BASH_REMATCH[3] + 3)) $((BASH_REMATCH[4] + 30)) $((BASH_REMATCH[1] - 6)) $((BASH_REMATCH[2] - 33))"
  else
    echo "0 0 0 0"
  fi
}

second_of_sound=$((44100 * 4))  # stereo, 16 bits, 44.1 kHz
half_second=$((second_of_sound / 2))
sound_bytes() { stat -c %s "$sound" 2>/dev/null || echo 0; }
# Waits up to 30 s until the sound file holds $1 bytes.
wait_sound_bytes() {
  for _ in $(seq 300); do
    (($(sound_bytes) >= $1)) && return 0
    sleep 0.1
  done
  return 1
}

# The sound written from byte $1 on, $2 bytes of it: "RMS max frequency" of its left channel as sox measures
# them.
sound_at() {
  tail -c +$(($1 + 1)) "$sound" | head -c "$2" >"$work/part.raw"
  sox -t raw -r 44100 -e signed -b 16 -c 2 "$work/part.raw" -n remix 1 stat 2>&1 |
    awk '/RMS +amplitude/ {rms=$3} /Maximum amplitude/ {max=$3} /Rough +frequency/ {f=$3} END {print rms, max, f}'
}

done_logs() {
  grep -l '^outcome: Done$' "$logs"/*.log 2>/dev/null | wc -l
}

# The position slider set through its accessibility interface, in milliseconds: the playback seeks there.
seek_to() {
  drive set-value "Preview > Position" "$1"
}

# The list's columns in a screenshot ($1): its header names them (read through the accessibility bus), and
# its grid shows them as wide as under X11, 230, 90, 80, 80, 115, 90 and 80 pixels: the first line of pixels
# below the header has a grid line at each column's right edge and nowhere else.
check_columns() {
  local list_top=$((client_y + menu_bar + 61)) expected="230 320 400 480 595 685 765" lines headers
  # For each line of pixels of the list's top 40: the x of its points darker than both neighbours by 30.
  lines=$(convert "$1" -crop "793x40+${client_x}+${list_top}" +repage -colorspace gray -depth 8 txt:- |
    awk -F'[(),: ]+' 'NR > 1 {v[$2, $1] = $3} END {
      for (y = 1; y < 40; y++) {
        line = ""
        for (x = 1; x < 792; x++)
          if (v[y, x] < v[y, x - 1] - 30 && v[y, x] < v[y, x + 1] - 30) line = line (line == "" ? "" : " ") x
        print line
      }}')
  drive rows "[table]" >"$work/rows.txt"
  headers=$(head -1 "$work/rows.txt")
  if grep -qx "$expected" <<<"$lines" &&
    [[ $headers == "Video Files | Size | Duration | Output | Time Remaining | Progress | Frames" ]]; then
    pass "the list shows its seven columns: $headers; edges at $expected"
  else
    fail "the list's columns: headers '$headers'; lines of edges below the header: $(grep -v '^$' <<<"$lines" | head -3 | tr '\n' ';')"
  fi
}

# --- The media and the settings ----------------------------------------------------------------------------
ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=176x144:rate=25:duration=2 -c:v mpeg4 -q:v 5 \
  "$work/media/clip-a.avi" || fail "making clip-a.avi"
# Red for 20 s, then blue for 4 s, with the tone: the blue shows before 20 s of playing only after a seek.
ffmpeg -nostdin -v error -y -f lavfi -i color=c=red:size=320x240:rate=25:duration=20 \
  -f lavfi -i color=c=blue:size=320x240:rate=25:duration=4 -f lavfi -i sine=frequency=1000:duration=24 \
  -filter_complex '[0][1]concat=n=2:v=1[v]' -map '[v]' -map 2 -c:v libx264 -preset ultrafast -g 25 \
  -pix_fmt yuv420p -c:a aac -ac 2 -ar 44100 "$work/media/clip-b.mp4" || fail "making clip-b.mp4"

# A position on a second screen of an X11 session: off this compositor's only output.
stored_left=1700
stored_top=200
cat >"$settings" <<EOF
[General]
Skin=No Skin
Output%20Folder="$work/out"
ComboOutputFormat=2
Overwrite=0
LetterBox=1
VideoQuality=2
AudioQuality=2
Tabsheet=1
FormTop=$stored_top
FormLeft=$stored_left
EOF

# --- The window ---------------------------------------------------------------------------------------------
# The menu bar's height with the window's font, as under X11.
menu_bar_height=18
# Starts tarvello on Weston with the files given on its command line and waits for its window; sets app_pid.
start_program() {
  (cd "$work" && exec env QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY="$socket" QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
    SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$sound" "$program" "$@") >>"$work/program.log" 2>&1 &
  app_pid=$!
  drive --timeout 60 wait-name "Tarvello Video Converter"
}

if ! start_program "$work/media/clip-a.avi" "$work/media/clip-b.mp4"; then
  fail "the window did not appear on the accessibility bus"
  show_logs
  exit 1
fi
pass "the window is up"
drive --timeout 60 wait-rows "[table]" 2 || fail "the list does not hold the two files"

# --- What is on screen: the window's size, the list's columns, the default picture ---------------------------
settled_screenshot "$shots/main-window.png" || fail "the window kept changing"
# The window's client area in the screenshot: x y width height.
read -r client_x client_y client_width client_height <<<"$(client_area "$shots/main-window.png")"
# The fixed size the window has under X11 too (app.window_end_to_end): 793 x 582 and the menu bar.
if [[ $client_width -eq 793 && $client_height -eq $((582 + menu_bar_height)) ]]; then
  pass "the window is ${client_width} x ${client_height}, as under X11"
else
  fail "the window is ${client_width} x ${client_height} at ($client_x, $client_y), not 793 x $((582 + menu_bar_height))"
fi
menu_bar=$((client_height - 582))
check_columns "$shots/main-window.png"

# The picture area: 255 x 137 at (283, 350) below the menu bar.
area_x=$((client_x + 283))
area_y=$((client_y + menu_bar + 350))

# --- The preview: picture, sound, seeking, snapshot ---------------------------------------------------------
drive select-row "[table]" 1 || fail "the second row could not be selected"
drive press "Play" || fail "Play could not be pressed"
shown=$(wait_colour playing-red red 30)
[[ $shown == red ]] && pass "Play shows the file's red" || fail "playing, the picture area shows $shown, not red"

# The sound device is written at the pace of the file: 2 s of playing write about 2 s of sound.
wait_sound_bytes $((second_of_sound / 2)) || fail "no sound was written"
first_bytes=$(sound_bytes)
first_time=$(date +%s.%N)
sleep 2
last_bytes=$(sound_bytes)
last_time=$(date +%s.%N)
rate=$(awk -v b=$((last_bytes - first_bytes)) -v s="$first_time" -v e="$last_time" \
  -v r=$second_of_sound 'BEGIN {printf "%.2f", b / r / (e - s)}')
if awk -v rate="$rate" 'BEGIN {exit !(rate > 0.6 && rate < 1.4)}'; then
  pass "the sound is written at $rate times the file's pace"
else
  fail "the sound is written at $rate times the file's pace ($first_bytes, then $last_bytes bytes)"
fi
# The first half second may still hold the device's start.
read -r rms max frequency <<<"$(sound_at "$half_second" "$second_of_sound")"
if awk -v f="$frequency" -v m="$max" 'BEGIN {exit !(f > 950 && f < 1050 && m > 0.05)}'; then
  pass "the sound is the file's tone: $frequency Hz, peak $max"
else
  fail "the sound: $frequency Hz, peak $max, rms $rms"
fi

# Paused, the red stays; a seek to 21 s shows the blue, which only the seek can bring.
drive press "Pause" || fail "Pause could not be pressed"
seek_to 21000 || fail "the position could not be set"
shown=$(wait_colour seek-blue blue 30)
[[ $shown == blue ]] && pass "paused, a seek to 21 s shows the blue" || fail "after the seek the picture area shows $shown"

snapshot=$work/out/clip-b.bmp
drive press "Take a snapshot" || fail "the snapshot button could not be pressed"
wait_for_file "$snapshot"
if [[ -s $snapshot ]]; then
  facts=$(identify -format '%m %wx%h' "$snapshot" 2>&1)
  pixel=$(pixel_colour "$snapshot" 160 120)
  [[ $facts == "BMP3 320x240" && $pixel == blue ]] && pass "the snapshot: $facts, $pixel" ||
    fail "the snapshot: $facts, $pixel"
else
  fail "no snapshot in $work/out: $(ls "$work/out")"
fi

# --- Converting both, then closing by itself ----------------------------------------------------------------
# "Detailed Output Settings" shown, so that the settings written at the end differ from those at the start.
drive press "Detailed Output Settings" || fail "the tab could not be chosen"
drive press "When done: > Quit" || fail "When done: Quit could not be chosen"
drive press "Convert Now" || fail "Convert Now could not be pressed"
if drive --timeout 240 wait-name "Information > OK"; then
  drive press "Information > OK" || fail "the message's OK could not be pressed"
  drive wait-gone "Information" || fail "the message stayed"
  # The countdown's window is still up, wherever Weston put it: lower than the picture area, it leaves some of
  # the frame's rows (the file's 4:3 picture fills 183 x 137 pixels of it) in sight.
  screenshot "$shots/run-completed.png"
  frame_pixels=$(convert "$shots/run-completed.png" -crop "255x137+${area_x}+${area_y}" +repage -depth 8 txt:- |
    awk -F'[(),: ]+' 'NR > 1 && (($3 > 200 && $4 < 60 && $5 < 60) || ($5 > 200 && $3 < 60 && $4 < 60)) {n++}
      END {print n + 0}')
  ((frame_pixels >= 1000)) && pass "the picture area shows a conversion frame ($frame_pixels pixels of the file's colours)" ||
    fail "after the run the picture area shows no frame of the file ($frame_pixels pixels of its colours)"
else
  fail "no message at the end of the run"
  screenshot "$shots/no-message.png"
fi
check_output "$work/out/clip-a.3gp" 3gp
check_output "$work/out/clip-b.3gp" 3gp
[[ $(done_logs) -eq 2 ]] && pass "two logs say Done" || fail "logs saying Done: $(done_logs) of 2 (in $logs)"

# The countdown is 60 s.
wait_program 120
[[ $status -eq 0 ]] && pass "closed itself after the countdown: status 0" || fail "after the countdown: status $status"
tab=$(sed -n 's/^Tabsheet=//p' "$settings")
left=$(sed -n 's/^FormLeft=//p' "$settings")
top=$(sed -n 's/^FormTop=//p' "$settings")
if [[ $tab == 2 && $left == "$stored_left" && $top == "$stored_top" ]]; then
  pass "the settings were written (Tabsheet=2) and the stored position kept ($left, $top)"
else
  fail "the settings after closing: Tabsheet=$tab, position ($left, $top), stored was ($stored_left, $stored_top)"
fi

# File > Exit ends at once and leaves the settings as they were, on Wayland as under X11.
before=$(cat "$settings")
if start_program; then
  drive press "File > Exit" || fail "File > Exit could not be chosen"
  wait_program 30
  [[ $status -eq 0 ]] && pass "File > Exit: status 0" || fail "File > Exit: status $status"
  [[ "$(cat "$settings")" == "$before" ]] && pass "File > Exit left the settings as they were" ||
    fail "File > Exit changed the settings"
else
  fail "the window did not appear again"
fi

echo "screenshots in $shots"
[[ $failures -eq 0 ]] || show_logs
verdict
