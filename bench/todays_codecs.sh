#!/usr/bin/env bash
# Today's video rows against the ffmpeg tool with the same encoder settings: each row's first choices as
# tarvello-convert hands them to the engine (--show-options), turned into the tool's options, on the 30 s 720p
# clip. Prints each side's median wall time and peak memory, and their ratio.
# Usage: bench/todays_codecs.sh [--rounds N] [PATH/TO/tarvello-convert]
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=common.sh
source "$(dirname "$0")/common.sh"

bench_parse_arguments 5 "$@"
bench_require_tools
bench_resolve_program
bench_make_clip

rows=("MP4 - H.264 Video (*.mp4)" "MP4 - H.265/HEVC Video (*.mp4)" "WebM - VP9 Video (*.webm)"
  "MKV - AV1 Video (*.mkv)")
ours_dir=$bench_dir/todays_ours
ffmpeg_dir=$bench_dir/todays_ffmpeg
mkdir -p "$ours_dir" "$ffmpeg_dir"

# The tool's options for the records the profile hands the engine.
ffmpeg_options_for() {  # row -> one option per line
  local shown line name value
  shown=$("$program" --show-options --profile "$1" -o "$ours_dir" "$clip")
  while IFS= read -r line; do
    name=${line%%=*}
    value=${line#*=}
    case $name in
      output.VideoCodec) printf '%s\n' -c:v "$value" ;;
      output.AudioCodec) printf '%s\n' -c:a "$value" ;;
      output.AudioBitrate) [[ $value != 0 ]] && printf '%s\n' -b:a "$value" ;;
      output.AudioSampleRate) [[ $value != 0 ]] && printf '%s\n' -ar "$value" ;;
      output.AudioChannels) [[ $value != 0 ]] && printf '%s\n' -ac "$value" ;;
      output.PixelFormat) [[ -n $value ]] && printf '%s\n' -pix_fmt "$value" ;;
      output.VideoTag) [[ -n $value ]] && printf '%s\n' -tag:v "$value" ;;
      output.VideoBitrate) [[ $value != 0 ]] && printf '%s\n' -b:v "$value" ;;
      output.ExtOptions.*) ;;
    esac
  done <<<"$shown"
  # The option text, one name=value a line after "output.ExtOptions=".
  sed -n '/^output\.ExtOptions=/,/^output\.[A-Z]/p' <<<"$shown" | sed '1s/^output\.ExtOptions=//;/^output\./d' |
    while IFS= read -r line; do
      [[ -z $line ]] && continue
      name=${line%%=*}
      value=${line#*=}
      [[ $name == b ]] && name=b:v
      printf '%s\n' "-$name" "$value"
    done
}

printf '%-36s %9s %9s %6s %11s %11s\n' "row" "ffmpeg s" "ours s" ratio "ffmpeg kB" "ours kB"
for row in "${rows[@]}"; do
  mapfile -t options < <(ffmpeg_options_for "$row")
  extension=$(sed -n 's/.*(\*\(\.[a-z0-9]*\)).*/\1/p' <<<"$row")
  rm -f "$measures/ours" "$measures/ffmpeg"
  for ((round = 1; round <= rounds; round++)); do
    # Alternating order, so that neither side always gets the warmer cache.
    if ((round % 2 == 1)); then
      run ffmpeg ffmpeg -nostdin -v error -y -i "$clip" "${options[@]}" "$ffmpeg_dir/clip$extension"
      run ours "$program" --profile "$row" --overwrite -o "$ours_dir" "$clip"
    else
      run ours "$program" --profile "$row" --overwrite -o "$ours_dir" "$clip"
      run ffmpeg ffmpeg -nostdin -v error -y -i "$clip" "${options[@]}" "$ffmpeg_dir/clip$extension"
    fi
  done
  ffmpeg_seconds=$(median 1 "$measures/ffmpeg")
  ours_seconds=$(median 1 "$measures/ours")
  printf '%-36s %9s %9s %6s %11s %11s\n' "$row" "$ffmpeg_seconds" "$ours_seconds" \
    "$(ratio "$ours_seconds" "$ffmpeg_seconds")" "$(median 2 "$measures/ffmpeg")" "$(median 2 "$measures/ours")"
  echo "  ffmpeg options: ${options[*]}"
  ls -l "$ffmpeg_dir/clip$extension" "$ours_dir/$(basename "${clip%.*}")$extension" | awk '{print "  " $5, $9}'
done
echo "(medians of $rounds rounds; load average at the end: $(cut -d' ' -f1-3 /proc/loadavg))"
