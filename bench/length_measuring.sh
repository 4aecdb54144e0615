#!/usr/bin/env bash
# Length measuring benchmark: what measuring a file's length from its packets adds to the probe of 1 GB
# files (an MP4 with its index, the same fragmented with a duration box claiming days, Matroska, MPEG-TS).
# Prints each file's medians of opening alone and opening with the measurement, and the difference.
# Usage: bench/length_measuring.sh [--rounds N] [PATH/TO/length_measuring]  (default: build/bench/length_measuring)
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=common.sh
source "$(dirname "$0")/common.sh"

bench_parse_arguments 9 "$@"
bench_require_tools
[[ -n $program ]] || program=$repo/build/bench/length_measuring
[[ -x $program ]] || { echo "$0: $program is missing (cmake --build build --target length_measuring)" >&2; exit 1; }
bench_dir=${BENCH_DIR:-$repo/build-bench}
files_dir=$bench_dir/length_files
mkdir -p "$files_dir"

# 1 GB: 60 copies of a 10 s 1280x720 clip of about 17 MB, joined without re-encoding.
if [[ ! -f $files_dir/big.mp4 ]]; then
  echo "Making the 1 GB files in $files_dir (once) ..."
  ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25:duration=10 -f lavfi -i sine=duration=10 \
    -c:v libx264 -preset ultrafast -b:v 40M -minrate 40M -maxrate 40M -bufsize 20M -g 50 -c:a aac \
    "$files_dir/part.mp4"
  : >"$files_dir/parts.txt"
  for ((copy = 0; copy < 60; copy++)); do echo "file 'part.mp4'" >>"$files_dir/parts.txt"; done
  ffmpeg -v error -y -f concat -safe 0 -i "$files_dir/parts.txt" -c copy "$files_dir/big.mp4"
  ffmpeg -v error -y -i "$files_dir/big.mp4" -c copy -movflags frag_keyframe+empty_moov "$files_dir/big_fragmented.mp4"
  ffmpeg -v error -y -i "$files_dir/big.mp4" -c copy "$files_dir/big.mkv"
  ffmpeg -v error -y -i "$files_dir/big.mp4" -c copy "$files_dir/big.ts"
  # The fragmented file's duration box claims days, as some recorders write it.
  python3 - "$files_dir/big_fragmented.mp4" <<'PY'
import struct, sys
with open(sys.argv[1], 'r+b') as f:
    head = f.read(65536)
    at = head.find(b'mvhd') - 4
    f.seek(at + 20)
    f.write(struct.pack('>II', 30000, 0xFFFFFFFF))
    at = head.find(b'mdhd')
    while at >= 0:
        f.seek(at - 4 + 24)
        f.write(struct.pack('>I', 0xFFFFFFF0))
        at = head.find(b'mdhd', at + 4)
PY
  rm -f "$files_dir/part.mp4" "$files_dir/parts.txt"
fi

echo "Program: $program"
echo "Rounds:  $rounds (medians), load average $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-30s %9s %12s %9s %10s %s\n' file "open ms" "+length ms" "added ms" "length s" source
"$program" "$rounds" "$files_dir/big.mp4" "$files_dir/big_fragmented.mp4" "$files_dir/big.mkv" "$files_dir/big.ts" |
  while read -r file open measured added seconds source; do
    printf '%-30s %9s %12s %9s %10s %s\n' "$(basename "$file") ($(du -m "$file" | cut -f1) MB)" \
      "$open" "$measured" "$added" "$seconds" "$source"
  done
