#!/usr/bin/env bash
# What writing an output under its hidden name costs: the 30 s 720p clip re-encoded into a new file (written
# as .name.part, flushed to disk, renamed, the folder flushed) against the same job written in place through a
# link at the output's name (a link at the name is written as it is). Medians of N rounds (default 5).
# Usage: bench/hidden_output.sh [--rounds N] [PATH/TO/tarvello-convert]
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=common.sh
source "$(dirname "$0")/common.sh"

bench_parse_arguments 5 "$@"
bench_require_tools
bench_resolve_program
bench_make_clip

work=$bench_dir/hidden_output
mkdir -p "$work"
hidden_output=$work/hidden.mp4
in_place_output=$work/in_place.mp4  # a link to in_place_target.mp4
in_place_target=$work/in_place_target.mp4
options=(vcodec=mpeg4 b=2500000 acodec=aac ab=128000 loglevel=verbose)

# timed NAME COMMAND...: one run, which must say "Done"; appends "wall user system" seconds to $measures/NAME.
# The processor time tells a cost of ours from the load of other work on the machine, which moves the wall time
# by seconds.
timed() {
  local name=$1; shift
  if ! "$gnu_time" -f '%e %U %S' -o "$measures/last" "$@" >"$measures/stdout" 2>"$measures/stderr"; then
    echo "$0: the $name run failed:" >&2
    cat "$measures/stdout" "$measures/stderr" >&2
    exit 1
  fi
  grep -qx Done "$measures/stdout" || { echo "$0: tarvello-convert did not say Done ($name)" >&2; exit 1; }
  tail -n 1 "$measures/last" >>"$measures/$name"
}

run_hidden() {
  rm -f "$hidden_output"
  timed hidden "$program" --engine "$clip" "$hidden_output" "${options[@]}"
  # The engine's own account of the last step: fsync of the file, the rename, fsync of the folder.
  sed -n "s/.* is in place: flushed to disk and renamed in \([0-9.]*\) ms$/\1/p" "$measures/stderr" >>"$measures/commit"
  [[ -s $measures/commit ]] || { echo "$0: the run did not say it put its output in place" >&2; exit 1; }
  [[ ! -e $work/.hidden.mp4.part ]] || { echo "$0: the hidden file is left" >&2; exit 1; }
}
run_in_place() {
  rm -f "$in_place_output" "$in_place_target"
  ln -s in_place_target.mp4 "$in_place_output"
  timed in_place "$program" --engine "$clip" "$in_place_output" "${options[@]}"
  ! grep -q "is in place" "$measures/stderr" || { echo "$0: the run behind a link was renamed" >&2; exit 1; }
}
rm -f "$measures/hidden" "$measures/in_place" "$measures/commit"
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for ((round = 1; round <= rounds; round++)); do
  if ((round % 2 == 1)); then
    run_hidden
    run_in_place
  else
    run_in_place
    run_hidden
  fi
  echo "round $round: hidden $(tail -n 1 "$measures/hidden") (wall, user, system s;" \
    "put in place in $(tail -n 1 "$measures/commit") ms), in place $(tail -n 1 "$measures/in_place")"
done
for output in "$hidden_output" "$in_place_target"; do
  duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$output")
  awk -v d="$duration" 'BEGIN { exit !(d > 29.8 && d < 30.2) }' ||
    { echo "FAIL: $output lasts $duration s" >&2; exit 1; }
done
# The processor time of each run: user plus system.
for name in hidden in_place; do
  awk '{ printf "%.2f\n", $2 + $3 }' "$measures/$name" >"$measures/${name}_cpu"
done
hidden_seconds=$(median 1 "$measures/hidden")
in_place_seconds=$(median 1 "$measures/in_place")
hidden_cpu=$(median 1 "$measures/hidden_cpu")
in_place_cpu=$(median 1 "$measures/in_place_cpu")
printf '%-36s %9s %9s %11s\n' "job" "wall s" "cpu s" "bytes"
printf '%-36s %9s %9s %11s\n' "hidden name, fsync, rename" "$hidden_seconds" "$hidden_cpu" \
  "$(stat -c %s "$hidden_output")"
printf '%-36s %9s %9s %11s\n' "in place (through a link)" "$in_place_seconds" "$in_place_cpu" \
  "$(stat -c %s "$in_place_target")"
echo "hidden / in place: wall $(ratio "$hidden_seconds" "$in_place_seconds")," \
  "cpu $(ratio "$hidden_cpu" "$in_place_cpu"); the last step itself: median" \
  "$(median 1 "$measures/commit") ms, longest $(sort -g "$measures/commit" | tail -n 1) ms" \
  "(medians of $rounds rounds; load average at the start: $load_before, at the end: $(cut -d' ' -f1-3 /proc/loadavg))"
