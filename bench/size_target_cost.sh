#!/usr/bin/env bash
# What a size target costs: "MP4 - H.264 Video" with --target-size (two passes at the rate that fits, the
# output measured) against one pass of the same job at the same average rate, on the 30 s 720p clip. A
# target that needed a retry is reported, since the goal is about jobs that need none.
# Usage: bench/size_target_cost.sh [--rounds N] [PATH/TO/tarvello-convert]
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=common.sh
source "$(dirname "$0")/common.sh"

bench_parse_arguments 5 "$@"
bench_require_tools
bench_resolve_program
bench_make_clip

row="MP4 - H.264 Video (*.mp4)"
target="10 MB"
target_dir=$bench_dir/size_target
one_pass_dir=$bench_dir/size_one_pass
mkdir -p "$target_dir" "$one_pass_dir"

# The rate the target gives this clip, as the first pass's records show it; the one-pass job is the same
# row at that rate (its records with the rate in place of constant quality), through the engine mode.
shown=$("$program" --show-options --profile "$row" --target-size "$target" -o "$target_dir" "$clip")
rate=$(sed -n 's/^output\.VideoBitrate=//p' <<<"$shown")
audio_rate=$(sed -n 's/^output\.AudioBitrate=//p' <<<"$shown")
[[ $rate =~ ^[1-9][0-9]*$ ]] || { echo "$0: no rate in the records of the size target:" >&2; echo "$shown" >&2; exit 1; }
one_pass_options=(vcodec=libx264 preset=fast "b=$rate" movflags=+faststart acodec=aac "ab=$audio_rate")

target_output=$target_dir/$(basename "${clip%.*}").mp4
one_pass_output=$one_pass_dir/clip.mp4
run_target() {
  run target "$program" --profile "$row" --target-size "$target" --overwrite -o "$target_dir" "$clip"
  grep -q '^Done ' "$measures/stdout" || { echo "$0: the size target's job did not say Done" >&2; exit 1; }
  if grep -q "Retry" "$measures/stderr"; then echo "round $round: the target needed a retry"; fi
}
run_one_pass() {
  run one_pass "$program" --engine "$clip" "$one_pass_output" "${one_pass_options[@]}"
}
rm -f "$measures/target" "$measures/one_pass"
for ((round = 1; round <= rounds; round++)); do
  if ((round % 2 == 1)); then
    run_one_pass
    run_target
  else
    run_target
    run_one_pass
  fi
done
target_seconds=$(median 1 "$measures/target")
one_pass_seconds=$(median 1 "$measures/one_pass")
printf '%-28s %9s %11s\n' "job" "s" "bytes"
printf '%-28s %9s %11s\n' "one pass at $((rate / 1000)) kbit/s" "$one_pass_seconds" "$(stat -c %s "$one_pass_output")"
printf '%-28s %9s %11s\n' "target $target" "$target_seconds" "$(stat -c %s "$target_output")"
echo "target / one pass: $(ratio "$target_seconds" "$one_pass_seconds")" \
  "(medians of $rounds rounds; load average at the end: $(cut -d' ' -f1-3 /proc/loadavg))"
