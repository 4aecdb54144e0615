#!/usr/bin/env bash
# A batch of 8 WAV files of 20 s to MP3 192 kbit/s: the ffmpeg tool one file after another against
# tarvello-convert --jobs 1 and --jobs 2, and the window (under Xvfb, "Convert Now" pressed) with 1 and 2
# simultaneous conversions. Prints each side's median wall time and its ratio to the tool's serial run.
# Usage: bench/batch_to_mp3.sh [--rounds N] [PATH/TO/tarvello-convert]   (the window: ../app/tarvello beside it)
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=common.sh
source "$(dirname "$0")/common.sh"

bench_parse_arguments 5 "$@"
bench_require_tools
bench_resolve_program
# The window's helpers below start "$program": that is the window; the command line is cli_program.
cli_program=$program
program=$(cd "$(dirname "$cli_program")/.." && pwd)/app/tarvello
[[ -x $program ]] || { echo "$0: the window program $program is missing" >&2; exit 1; }
for tool in Xvfb xdotool xprop; do
  command -v "$tool" >/dev/null || { echo "$0: the tool $tool is missing (scripts/install-packages.sh test)" >&2; exit 1; }
done

bench_dir=${BENCH_DIR:-$repo/build-bench}
file_count=8
profile="MP3 - Mpeg Layer3 Audio (*.mp3)"
profile_row=37  # its row in the output format list
inputs=$bench_dir/batch_wav
mkdir -p "$inputs"
files=()
for ((number = 1; number <= file_count; number++)); do
  file=$inputs/tone$number.wav
  [[ -s $file ]] || ffmpeg -nostdin -v error -y -f lavfi \
    -i "sine=frequency=$((200 + 50 * number)):sample_rate=44100:duration=20" -ac 2 "$file"
  files+=("$file")
done

# The window's helpers: a display, a home of its own, windows found by name.
here=$repo/tests/app
work=$bench_dir/batch_window
# shellcheck source=../tests/app/work_folder.sh
source "$here/work_folder.sh" Xvfb xdotool xprop
fail() { echo "FAIL: $*" >&2; exit 1; }
pass() { :; }
# shellcheck source=../tests/app/x_session.sh
source "$here/x_session.sh"
trap 'cleanup; rm -rf "$measures"' EXIT
settings="$home/config/Tarvello/Tarvello Video Converter.conf"
logs="$home/state/tarvello/logs"

shown=$("$cli_program" --show-options --profile "$profile" -o "$work/out" "${files[0]}")
rate=$(sed -n 's/^output\.AudioSampleRate=//p' <<<"$shown")
channels=$(sed -n 's/^output\.AudioChannels=//p' <<<"$shown")
[[ $(sed -n 's/^output\.AudioBitrate=//p' <<<"$shown") == 192000 && -n $rate && -n $channels ]] ||
  { echo "$0: the profile's first-run records are not MP3 192k:" >&2; echo "$shown" >&2; exit 1; }

out=$work/out
clean_out() { rm -rf "$out"; mkdir -p "$out"; }
count_outputs() { find "$out" -name '*.mp3' -size +0 | wc -l; }

convert_with_ffmpeg() {
  clean_out
  local script='out=$1; shift; for file; do
    ffmpeg -nostdin -v error -y -i "$file" -c:a libmp3lame -b:a 192k -ar '"$rate"' -ac '"$channels"' \
      "$out/$(basename "${file%.*}").mp3" || exit 1
  done'
  run ffmpeg bash -c "$script" batch "$out" "${files[@]}"
}

convert_with_cli() {  # jobs
  clean_out
  run "cli$1" "$cli_program" --jobs "$1" --profile "$profile" --overwrite -o "$out" "${files[@]}"
  [[ $(count_outputs) -eq $file_count ]] || { echo "$0: --jobs $1 did not convert every file" >&2; exit 1; }
}

# The window with N simultaneous conversions: from the key press on "Convert Now" (Ctrl+Return) to the end of
# its last job.
convert_with_window() {  # lanes
  local lanes=$1 box started ended
  clean_out
  # Every value the window reads: one missing puts the first-run choices (3GP) in place of them all.
  cat >"$settings" <<EOF
[General]
Skin=No Skin
Output%20Folder="$out"
ComboOutputFormat=$profile_row
Overwrite=1
LetterBox=1
VideoQuality=2
AudioQuality=2
Tabsheet=1
FormTop=30
FormLeft=40
SimultaneousConversions=$lanes
EOF
  start_program "${files[@]}"
  [[ -n $window ]] || { echo "$0: the window did not appear: $(tail -5 "$work/program.log")" >&2; exit 1; }
  # The list reads the 8 files in well under a second; "Convert Now" during that would be ignored.
  sleep 2
  rm -rf "$logs"
  started=$(date +%s.%N)
  xdotool windowfocus --sync "$window" key ctrl+Return
  box=$(find_window '^Information' 300)
  # The end: the last job's log written after its output was read back, just before the message. Looking
  # for the message itself every few milliseconds would take the cores from the conversions.
  ended=$(find "$logs" -name '*.log' -printf '%T@\n' | sort -g | tail -1)
  [[ -n $box ]] || { echo "$0: no message at the end of the window's run" >&2; exit 1; }
  [[ $(count_outputs) -eq $file_count ]] || { echo "$0: the window converted $(count_outputs) files" >&2; exit 1; }
  echo "$(awk -v a="$started" -v b="$ended" 'BEGIN { printf "%.2f", b - a }') 0" >>"$measures/window$lanes"
  xdotool windowfocus --sync "$box" key Return
  wait_shown_windows 1 || true
  choose_exit
  wait_program
}

echo "Programs: $cli_program, $program"
echo "Input:    $file_count WAV files of 20 s (44.1 kHz stereo) to '$profile' at 192 kbit/s; $rounds rounds"
echo "Load average at the start: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"
sides=(ffmpeg cli1 cli2 window1 window2)
for ((round = 1; round <= rounds; round++)); do
  convert_with_ffmpeg
  convert_with_cli 1
  convert_with_cli 2
  convert_with_window 1
  convert_with_window 2
  line="  round $round:"
  for side in "${sides[@]}"; do line+=" $side $(tail -n 1 "$measures/$side" | cut -d' ' -f1) s"; done
  echo "$line"
done
for file in "$out"/*.mp3; do
  ffmpeg -nostdin -v error -xerror -i "$file" -f null - || { echo "$0: $file does not decode" >&2; exit 1; }
done

serial=$(median 1 "$measures/ffmpeg")
echo
printf '%-44s %8s %6s\n' "" "median s" "ratio"
printf '%-44s %8s %6s\n' "ffmpeg, one file after another" "$serial" "1.00"
printf '%-44s %8s %6s\n' "tarvello-convert --jobs 1" "$(median 1 "$measures/cli1")" \
  "$(ratio "$(median 1 "$measures/cli1")" "$serial")"
printf '%-44s %8s %6s\n' "tarvello-convert --jobs 2" "$(median 1 "$measures/cli2")" \
  "$(ratio "$(median 1 "$measures/cli2")" "$serial")"
printf '%-44s %8s %6s\n' "window, Simultaneous conversions 1" "$(median 1 "$measures/window1")" \
  "$(ratio "$(median 1 "$measures/window1")" "$serial")"
printf '%-44s %8s %6s\n' "window, Simultaneous conversions 2" "$(median 1 "$measures/window2")" \
  "$(ratio "$(median 1 "$measures/window2")" "$serial")"
echo "(ratio = side / ffmpeg serial; load average at the end: $(cut -d' ' -f1-3 /proc/loadavg))"
