#!/usr/bin/env bash
# Today's video rows against HandBrakeCLI (Debian's handbrake-cli, on the same FFmpeg libraries) with the
# same encoder, speed preset, constant quality and sound, on a 10 s 720p and a 10 s 1080p clip: HandBrakeCLI
# gets --crop 0:0:0:0, the same size and --vfr. Prints each side's median wall time, the ratio and the sizes.
# Usage: bench/handbrake_compare.sh [--rounds N] [PATH/TO/tarvello-convert]
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=common.sh
source "$(dirname "$0")/common.sh"

bench_parse_arguments 5 "$@"
bench_require_tools
command -v HandBrakeCLI >/dev/null ||
  { echo "$0: HandBrakeCLI is missing (scripts/install-packages.sh bench)" >&2; exit 1; }
bench_resolve_program
bench_dir=${BENCH_DIR:-$repo/build-bench}
mkdir -p "$bench_dir"

# make_clip WIDTH HEIGHT: a 10 s 25 fps H.264 clip with AAC sound at 48 kHz, made once and kept.
make_clip() {
  local file=$bench_dir/clip_${2}p25_10s.mp4
  if [[ ! -s $file ]]; then
    ffmpeg -v error -y -f lavfi -i "testsrc2=size=${1}x${2}:rate=25:duration=10" \
      -f lavfi -i sine=frequency=440:sample_rate=48000:duration=10 \
      -c:v libx264 -preset fast -crf 20 -pix_fmt yuv420p -c:a aac -b:a 128k -shortest "$file.part.mp4"
    mv "$file.part.mp4" "$file"
  fi
  printf '%s\n' "$file"
}

rows=("MP4 - H.264 Video (*.mp4)" "MP4 - H.265/HEVC Video (*.mp4)" "WebM - VP9 Video (*.webm)"
  "MKV - AV1 Video (*.mkv)")
ours_dir=$bench_dir/handbrake_ours
handbrake_dir=$bench_dir/handbrake_peer
mkdir -p "$ours_dir" "$handbrake_dir"

# HandBrakeCLI's options for the choices the row hands the engine (--show-options): the encoder, its speed
# preset and constant quality from the option text, the sound encoder and its rate; channels and sampling
# rate are the source's on both sides.
handbrake_options_for() {  # row clip width height -> one option per line
  local shown preset crf audio_kbps video audio container
  # The option text's first line shares its line with the field's name.
  shown=$("$program" --show-options --profile "$1" -o "$ours_dir" "$2" | sed 's/^output\.ExtOptions=//')
  preset=$(sed -n 's/^preset=//p' <<<"$shown")
  crf=$(sed -n 's/^crf=//p' <<<"$shown")
  audio_kbps=$(($(sed -n 's/^output\.AudioBitrate=//p' <<<"$shown") / 1000))
  case $(sed -n 's/^output\.VideoCodec=//p' <<<"$shown") in
    libx264) video=(-e x264 --encoder-preset "$preset") ;;
    libx265) video=(-e x265 --encoder-preset "$preset") ;;
    # HandBrake's "faster" is libvpx's good deadline at cpu-used 4; the options say so outright.
    libvpx-vp9) video=(-e VP9 --encoder-preset faster --encopts deadline=good:cpu-used=4:row-mt=1) ;;
    libsvtav1) video=(-e svt_av1 --encoder-preset "$preset") ;;
    *) echo "$0: no HandBrake encoder for the row '$1'" >&2; exit 1 ;;
  esac
  case $(sed -n 's/^output\.AudioCodec=//p' <<<"$shown") in
    aac) audio=(-E av_aac) ;;
    libopus) audio=(-E opus) ;;
    *) echo "$0: no HandBrake sound encoder for the row '$1'" >&2; exit 1 ;;
  esac
  case $1 in
    *"(*.mp4)") container=(-f av_mp4 --optimize) ;;  # the MP4 rows put the index first
    *"(*.webm)") container=(-f av_webm) ;;
    *) container=(-f av_mkv) ;;
  esac
  printf '%s\n' "${container[@]}" "${video[@]}" -q "$crf" "${audio[@]}" -B "$audio_kbps" \
    --crop 0:0:0:0 -w "$3" -l "$4" --vfr
}

# run_row NAME COMMAND...: run, and the result table must say "Done" for the file.
run_row() {
  run "$@"
  grep -q '^Done ' "$measures/stdout" || { echo "$0: tarvello-convert did not say Done ($1)" >&2; exit 1; }
}

printf '%-32s %6s %9s %9s %6s %11s %11s\n' "row" size "HB s" "ours s" ratio "HB bytes" "ours bytes"
for size in 1280x720 1920x1080; do
  width=${size%x*}
  height=${size#*x}
  clip=$(make_clip "$width" "$height")
  for row in "${rows[@]}"; do
    mapfile -t options < <(handbrake_options_for "$row" "$clip" "$width" "$height")
    extension=$(sed -n 's/.*(\*\(\.[a-z0-9]*\)).*/\1/p' <<<"$row")
    ours_file=$ours_dir/$(basename "${clip%.*}")$extension
    handbrake_file=$handbrake_dir/clip$extension
    rm -f "$measures/ours" "$measures/handbrake"
    for ((round = 1; round <= rounds; round++)); do
      # Alternating order, so that neither side always gets the warmer cache.
      if ((round % 2 == 1)); then
        run handbrake HandBrakeCLI -i "$clip" -o "$handbrake_file" "${options[@]}"
        run_row ours "$program" --profile "$row" --overwrite -o "$ours_dir" "$clip"
      else
        run_row ours "$program" --profile "$row" --overwrite -o "$ours_dir" "$clip"
        run handbrake HandBrakeCLI -i "$clip" -o "$handbrake_file" "${options[@]}"
      fi
    done
    handbrake_seconds=$(median 1 "$measures/handbrake")
    ours_seconds=$(median 1 "$measures/ours")
    printf '%-32s %6s %9s %9s %6s %11s %11s\n' "${row%% (*}" "${height}p" "$handbrake_seconds" "$ours_seconds" \
      "$(ratio "$ours_seconds" "$handbrake_seconds")" "$(stat -c %s "$handbrake_file")" "$(stat -c %s "$ours_file")"
    echo "  HandBrakeCLI options: ${options[*]}"
  done
done
echo "(medians of $rounds rounds; load average at the end: $(cut -d' ' -f1-3 /proc/loadavg))"
