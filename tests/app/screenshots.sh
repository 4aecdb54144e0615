# shellcheck shell=bash disable=SC2154 # work, shots, area_x and area_y are the caller's
# What the end-to-end tests read from screenshots. Sourced; the caller sets work and shots, and for the
# colours area_x and area_y (the picture area's corner in a screenshot) and a function take_screenshot FILE.

# settled_capture FILE COMMAND...: runs COMMAND FILE until two captures in a row are the same and hold more
# than a few colours: the window has finished drawing. Up to 30 s; the last capture stays in FILE either way.
settled_capture() {
  local file=$1 previous=$work/previous-screenshot.png
  shift
  "$@" "$previous"
  for _ in $(seq 100); do
    sleep 0.3
    "$@" "$file" || continue
    if [[ $(convert "$file" -format %k info: 2>/dev/null || echo 0) -gt 16 ]] &&
      cmp -s <(convert "$file" rgb:-) <(convert "$previous" rgb:-); then
      return 0
    fi
    cp "$file" "$previous"
  done
  return 1
}

# classify R,G,B: red, blue or the pixel's own text.
classify() {
  local r g b
  IFS=, read -r r g b <<<"$1"
  if ((r > 200 && g < 60 && b < 60)); then echo red
  elif ((b > 200 && r < 60 && g < 60)); then echo blue
  else echo "$1"; fi
}

# pixel_colour FILE X Y: the colour of a pixel of a picture file, classified.
pixel_colour() {
  classify "$(convert "$1" -format "%[fx:int(255*p{$2,$3}.r)],%[fx:int(255*p{$2,$3}.g)],%[fx:int(255*p{$2,$3}.b)]" info:)"
}

# colour_at NAME X Y: the colour at a point of the picture area in a fresh screenshot named NAME.
colour_at() {
  take_screenshot "$shots/$1.png" || { echo "no screenshot"; return; }
  pixel_colour "$shots/$1.png" $((area_x + $2)) $((area_y + $3))
}

# wait_colour NAME WANTED SECONDS: screenshots named NAME until the centre of the picture area shows WANTED,
# up to SECONDS; echoes what it showed last.
wait_colour() {
  local name=$1 wanted=$2 shown="" deadline=$((SECONDS + $3))
  while :; do
    shown=$(colour_at "$name" 127 68)
    [[ $shown == "$wanted" || $SECONDS -ge $deadline ]] && break
    sleep 0.2
  done
  echo "$shown"
}
