# shellcheck shell=bash disable=SC2154 # fail and pass are the caller's
# What the end-to-end tests check of a finished output. Sourced; the caller sets fail and pass.

# check_output FILE CONTAINER: a container ffprobe reads as CONTAINER, with a video stream, decoding from start
# to end without an error.
check_output() {
  local file=$1 container=$2
  if [[ ! -s $file ]]; then
    fail "$file was not written"
    return
  fi
  local format streams decoded
  format=$(ffprobe -v error -show_entries format=format_name -of csv=p=0 "$file" 2>&1)
  streams=$(ffprobe -v error -show_entries stream=codec_type -of csv=p=0 "$file" 2>&1 | sort | tr '\n' ' ')
  decoded=$(ffmpeg -nostdin -v error -xerror -i "$file" -f null - 2>&1)
  if [[ $format == *"$container"* && $streams == *video* && -z $decoded ]]; then
    pass "$file: $format, streams: $streams"
  else
    fail "$file: container '$format', streams '$streams', decoding: $decoded"
  fi
}
