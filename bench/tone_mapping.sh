#!/usr/bin/env bash
# Tone-mapping benchmark: a 10 s 1080p30 HDR (PQ, 10-bit HEVC) clip into the "MP4 - MPEG4 Video" settings by
# tarvello-convert --engine and by the ffmpeg tool with the same filter chain and encoders. Prints the median
# wall time and peak memory of each side and their ratio (goal: ours at most 1.10 times the tool's time).
# Usage: bench/tone_mapping.sh [--rounds N] [PATH/TO/tarvello-convert]
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=common.sh
source "$(dirname "$0")/common.sh"

bench_parse_arguments 3 "$@"
bench_require_tools
bench_resolve_program

bench_dir=${BENCH_DIR:-$repo/build-bench}
mkdir -p "$bench_dir"
clip=$bench_dir/clip_1080p30_pq_10s.mp4
if [[ ! -s $clip ]]; then
  echo "Making $clip (once) ..."
  ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=30:duration=10 \
    -f lavfi -i sine=frequency=440:sample_rate=48000:duration=10 \
    -vf "zscale=tin=bt709:min=bt709:pin=bt709:t=smpte2084:m=bt2020nc:p=bt2020:npl=100,format=yuv420p10le" \
    -c:v libx265 -preset ultrafast -x265-params log-level=error -b:v 8M \
    -color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc -tag:v hvc1 \
    -c:a aac -b:a 128k -shortest "$clip.part.mp4"
  mv "$clip.part.mp4" "$clip"
fi

# The engine decides this chain itself (engine/picture_path.cpp); the tool is given the same one.
chain="zscale=tin=smpte2084:pin=bt2020:min=bt2020nc:rin=tv:t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,"
chain+="tonemap=tonemap=mobius:desat=0,zscale=t=bt709:m=bt709:r=tv:d=error_diffusion,format=yuv420p"
ours_options=(vcodec=mpeg4 b=1200000 pix_fmt=yuv420p acodec=aac ab=128000 ar=48000)
ffmpeg_options=(-vf "$chain" -c:v mpeg4 -b:v 1200k -pix_fmt yuv420p -c:a aac -b:a 128k -ar 48000
  -color_primaries bt709 -color_trc bt709 -colorspace bt709)
ours_out=$bench_dir/tone_mapping_ours.mp4
ffmpeg_out=$bench_dir/tone_mapping_ffmpeg.mp4

echo "Program: $program"
echo "Clip:    $clip ($(du -h "$clip" | cut -f1)), $rounds rounds"
echo "Load average at the start: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"
for ((round = 1; round <= rounds; round++)); do
  if ((round % 2 == 1)); then order=(ffmpeg ours); else order=(ours ffmpeg); fi
  for side in "${order[@]}"; do
    if [[ $side == ffmpeg ]]; then
      rm -f "$ffmpeg_out"
      run ffmpeg ffmpeg -nostdin -v error -y -i "$clip" "${ffmpeg_options[@]}" "$ffmpeg_out"
    else
      rm -f "$ours_out"
      run_ours ours "$program" --engine "$clip" "$ours_out" "${ours_options[@]}"
    fi
  done
  printf '  round %d: ffmpeg %s, ours %s (s kB)\n' "$round" "$(tail -n 1 "$measures/ffmpeg")" \
    "$(tail -n 1 "$measures/ours")"
done

failures=0
for file in "$ours_out" "$ffmpeg_out"; do
  facts=$(ffprobe -v error -select_streams v:0 \
    -show_entries stream=codec_name,pix_fmt,color_transfer,color_primaries -of csv=p=0 "$file")
  duration=$(ffprobe -v error -show_entries format=duration -of default=noprint_wrappers=1:nokey=1 "$file")
  echo "  output check $(basename "$file"): $facts, $duration s"
  [[ $facts == mpeg4,yuv420p,bt709,bt709 ]] || { echo "  FAIL: $file is not 8-bit BT.709 MPEG-4" >&2; failures=1; }
done

ffmpeg_seconds=$(median 1 "$measures/ffmpeg"); ffmpeg_kb=$(median 2 "$measures/ffmpeg")
ours_seconds=$(median 1 "$measures/ours"); ours_kb=$(median 2 "$measures/ours")
echo
printf '%-10s %9s %9s %6s %11s %11s %6s\n' "" "ffmpeg s" "ours s" ratio "ffmpeg kB" "ours kB" ratio
printf '%-10s %9s %9s %6s %11s %11s %6s\n' "tone-map" "$ffmpeg_seconds" "$ours_seconds" \
  "$(ratio "$ours_seconds" "$ffmpeg_seconds")" "$ffmpeg_kb" "$ours_kb" "$(ratio "$ours_kb" "$ffmpeg_kb")"
echo "(medians of $rounds rounds; load average at the end: $(cut -d' ' -f1-3 /proc/loadavg))"
exit "$failures"
