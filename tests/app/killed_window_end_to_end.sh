#!/usr/bin/env bash
# The real tarvello window under Xvfb, killed with SIGKILL while it converts, with "Remember the list" on: the
# output's name holds nothing (the conversion was written under a hidden name beside it), the remembered list
# holds the row without an outcome, and after a restart the row is read back, converts again into the same
# name and leaves no hidden file behind.
#
# Usage: killed_window_end_to_end.sh PROGRAM WORK_FOLDER
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
program=$(realpath "$1")
work=$(realpath -m "$2")
# shellcheck source=verdicts.sh
source "$here/verdicts.sh"
# shellcheck source=work_folder.sh
source "$here/work_folder.sh" Xvfb xdotool xprop import ffmpeg ffprobe
# shellcheck source=x_session.sh
source "$here/x_session.sh"
# shellcheck source=output_checks.sh
source "$here/output_checks.sh"
shots=$work/screenshots
list=$home/state/tarvello/list
output=$work/out/clip.mp4
hidden=$work/out/.clip.mp4.part

# "MP4 - MPEG4 Video" (row 13 of the output formats), no overwriting, the list remembered. Every value the
# window reads is given: one missing makes it start as on a first run.
cat >"$home/config/Tarvello/Tarvello Video Converter.conf" <<EOF
[General]
Skin=No Skin
Output%20Folder="$work/out"
ComboOutputFormat=13
Overwrite=0
RememberList=1
LetterBox=1
VideoQuality=2
AudioQuality=2
Tabsheet=1
FormTop=30
FormLeft=40
EOF

# A minute of picture and sound: seconds of work, so that the kill comes in the middle.
ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=640x480:rate=25:duration=60 \
  -f lavfi -i sine=frequency=440:duration=60 -c:v mpeg4 -q:v 3 -c:a libmp3lame -shortest \
  "$work/media/clip.avi" || fail "making clip.avi"

# The remembered row of the clip: its outcome (the fourth field), or "missing" when there is none.
remembered_outcome() {
  awk -F '\t' -v path="$work/media/clip.avi" '$1 == "row" && $3 == path { print ($4 == "" ? "(none)" : $4); found = 1 }
    END { if (!found) print "missing" }' "$list" 2>/dev/null || echo "missing"
}

# Starts a run with the keyboard and waits up to 30 s for the hidden file to hold something (a run asked for
# while the list is still being read is not started: asked again).
start_run_and_wait_for_hidden_file() {
  for _ in 1 2 3; do
    xdotool windowfocus --sync "$window" key ctrl+Return
    for _ in $(seq 100); do
      [[ -s $hidden ]] && return 0
      [[ -e $output ]] && return 1
      sleep 0.1
    done
  done
  return 1
}

# --- Killed in the middle of the conversion -------------------------------------------------------------------
start_program "$work/media/clip.avi"
if [[ -z $window ]]; then
  fail "the window did not appear: $(cat "$work/program.log")"
  verdict
  exit
fi
settled_screenshot "$window" "$shots/before-the-run.png"
if start_run_and_wait_for_hidden_file; then
  pass "the conversion writes $hidden"
else
  fail "no hidden file while converting: $(ls -A "$work/out")"
fi
[[ ! -e $output ]] && pass "nothing at $output while converting" || fail "$output exists while converting"
import -window "$window" "$shots/converting.png"
kill -KILL "$app_pid"
wait "$app_pid" 2>/dev/null
app_pid=""
ls -lA "$work/out" | sed 's/^/  /'
if [[ -e $output || -L $output ]]; then
  fail "the killed conversion left $output"
else
  pass "the killed conversion left nothing under the output's name"
fi
outcome=$(remembered_outcome)
[[ $outcome == "(none)" ]] && pass "the remembered row has no outcome" ||
  fail "the remembered row's outcome is '$outcome' after the kill"

# --- Restarted: the row comes back and converts into the same name -------------------------------------------
start_program
if [[ -z $window ]]; then
  fail "the window did not appear again: $(cat "$work/program.log")"
  verdict
  exit
fi
settled_screenshot "$window" "$shots/restarted.png"
outcome=$(remembered_outcome)
[[ $outcome == "(none)" ]] && pass "restarted: the row is back without an outcome" ||
  fail "restarted: the row's outcome is '$outcome'"
start_run_and_wait_for_hidden_file || fail "restarted: the run did not start (or ended before it was seen)"
box=$(find_window '^Information' 300)
if [[ -n $box ]]; then
  settled_screenshot root "$shots/run-after-restart-completed.png"
  xdotool windowfocus --sync "$box" key Return
  wait_shown_windows 1 || fail "the message stayed"
else
  fail "no message at the end of the run after the restart"
  import -window root "$shots/run-after-restart-no-message.png"
fi
check_output "$output" mp4
left=$(ls -A "$work/out")
[[ $left == "clip.mp4" ]] && pass "only clip.mp4 is in the output folder" ||
  fail "the output folder holds: $(echo "$left" | tr '\n' ' ')"
outcome=$(remembered_outcome)
[[ $outcome == "Done" ]] && pass "the remembered row is Done" || fail "the remembered row's outcome is '$outcome'"
choose_exit
wait_program
[[ $status -eq 0 ]] && pass "File > Exit: status 0" || fail "File > Exit: status $status"
verdict
