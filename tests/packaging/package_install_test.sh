#!/usr/bin/env bash
# The Debian package, as a user meets it: made with `cmake --build BUILD --target package`, checked by
# lintian (no error), installed into this machine with apt-get, then used from /usr/bin: tarvello-convert
# --version and one conversion (the output checked with ffprobe and a full decode), and the window started
# under Xvfb exactly as the desktop starts it, from the installed desktop entry's Exec line, and closed with
# File > Exit. Every library the programs open by name at run time must belong to a package the package
# depends on. At the end the package is purged and nothing of it may be left.
#
# The package is made in PACKAGE_BUILD, a build without sanitizers (an installed program must run without
# the sanitizer runtime); "own" configures and builds one in OWN_BUILD_FOLDER, kept for the next run.
# The test installs into the machine, so it needs root; it never touches an installation that was there
# before it. Exit status 77 (skipped) with the reason when it cannot run here.
#
# Usage: package_install_test.sh SOURCE_DIR PACKAGE_BUILD|own OWN_BUILD_FOLDER WORK_FOLDER VERSION
set -uo pipefail

packaging_tests=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
app_tests=$(cd "$packaging_tests/../app" && pwd)
source_dir=$(realpath "$1")
package_build=$2
own_build=$(realpath -m "$3")
work=$(realpath -m "$4")
version=$5
# shellcheck source=../app/verdicts.sh
source "$app_tests/verdicts.sh"
skip() { echo "SKIPPED: $*"; exit 77; }
finish() {
  if ((failures > 0)); then
    echo "$failures check(s) failed"
    exit 1
  fi
  echo "every check passed"
  exit 0
}

# --- Whether it can run here --------------------------------------------------------------------------------
[[ $(id -u) -eq 0 ]] || skip "installing a package needs root (CI runs as root on a throw-away machine)"
for tool in apt-get dpkg dpkg-query dpkg-deb; do
  command -v "$tool" >/dev/null || skip "$tool is missing: this is no Debian system"
done
for tool_and_package in dpkg-shlibdeps:dpkg-dev file:file help2man:help2man lintian:lintian; do
  command -v "${tool_and_package%%:*}" >/dev/null ||
    skip "${tool_and_package%%:*} is missing (Debian package ${tool_and_package#*:};" \
      "scripts/install-packages.sh test installs it)"
done
installed_status=$(dpkg-query -W -f='${db:Status-Status}' tarvello 2>/dev/null)
if [[ -n $installed_status && $installed_status != not-installed ]]; then
  skip "tarvello is already on this machine (dpkg status: $installed_status); this test installs and" \
    "purges the package and leaves an installation it did not make alone: purge it" \
    "(apt-get purge tarvello) to run the test"
fi

here=$app_tests
# shellcheck source-path=SCRIPTDIR source=../app/work_folder.sh
source "$app_tests/work_folder.sh" Xvfb xdotool xprop import convert ffmpeg ffprobe gzip ldconfig realpath
shots=$work/screenshots
architecture=$(dpkg --print-architecture)

took() {  # what, start
  echo "time: $1 took $((SECONDS - $2)) s"
}

# --- The package --------------------------------------------------------------------------------------------
started=$SECONDS
if [[ $package_build == own ]]; then
  package_build=$own_build
  if ! cmake -S "$source_dir" -B "$package_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTARVELLO_WERROR=ON -DTARVELLO_BUILD_TESTS=OFF >"$work/configure.log" 2>&1; then
    fail "configuring the package build $package_build: $(tail -20 "$work/configure.log")"
    finish
  fi
fi
package_build=$(realpath "$package_build")
cache=$package_build/CMakeCache.txt
if grep -Eq '^TARVELLO_SANITIZE:STRING=.+|^TARVELLO_FUZZ:BOOL=ON' "$cache"; then
  fail "$package_build is a sanitizer build: its programs would not run installed"
  finish
fi
package=$package_build/tarvello_${version}_$architecture.deb
rm -f "$package"
if ! cmake --build "$package_build" -j "$(nproc)" --target package >"$work/package.log" 2>&1; then
  fail "cmake --build $package_build --target package: $(tail -30 "$work/package.log")"
  finish
fi
took "making the package in $package_build" "$started"
if [[ ! -f $package ]]; then
  fail "the package target made no $(basename "$package"): $(tail -10 "$work/package.log")"
  finish
fi
pass "made $(basename "$package") ($(stat -c %s "$package") bytes)"

# Its control fields: found from the binaries (Qt through dpkg-shlibdeps) and named by us (the media
# libraries, opened at run time), and what Debian asks of every package.
field() { dpkg-deb --field "$package" "$1"; }
depends=$(field Depends)
for needed in libqt6widgets6 libstdc++6 libavcodec59 libavformat59 libsdl2-2.0-0 libopencore-amrnb0; do
  [[ ", $depends," == *", $needed "* || ", $depends," == *", $needed,"* ]] ||
    fail "the package does not depend on $needed: $depends"
done
[[ $(field Section) == video && $(field Priority) == optional ]] ||
  fail "section '$(field Section)', priority '$(field Priority)' instead of video, optional"
maintainer_pattern='^[^<]+ <[^@>]+@[^>]+>$'
[[ $(field Maintainer) =~ $maintainer_pattern ]] || fail "maintainer '$(field Maintainer)'"
description=$(field Description)
[[ $(printf '%s\n' "$description" | wc -l) -ge 3 ]] || fail "the description has no long text: $description"
[[ $(field Version) == "$version" && $(field Package) == tarvello ]] ||
  fail "package $(field Package) version $(field Version), not tarvello $version"
pass "control fields; depends on: $depends"

# What it holds: the binaries stripped, the manual pages, the documents Debian asks for.
extracted=$work/extracted
dpkg-deb --extract "$package" "$extracted"
for program in tarvello tarvello-convert; do
  kind=$(file --brief "$extracted/usr/bin/$program" 2>&1)
  [[ $kind == *ELF* && $kind == *", stripped"* ]] || fail "/usr/bin/$program in the package: $kind"
done
for document in usr/share/man/man1/tarvello.1.gz usr/share/man/man1/tarvello-convert.1.gz \
  usr/share/doc/tarvello/copyright usr/share/doc/tarvello/changelog.gz; do
  [[ -s $extracted/$document ]] || fail "the package holds no /$document"
done
# The manual page is tarvello-convert's --help: every option the help names is in it.
help_options=$("$extracted/usr/bin/tarvello-convert" --help | grep -Eo -- '--[a-z][a-z-]+' | sort -u)
manual=$(gzip -dc "$extracted/usr/share/man/man1/tarvello-convert.1.gz" 2>/dev/null | sed 's/\\-/-/g')
missing_options=""
for option in $help_options; do
  [[ $manual == *"$option"* ]] || missing_options+=" $option"
done
[[ -z $missing_options ]] || fail "the manual page of tarvello-convert lacks$missing_options"
changelog_heading=$(gzip -dc "$extracted/usr/share/doc/tarvello/changelog.gz" | head -1)
[[ $changelog_heading == "tarvello ($version) "* ]] || fail "the changelog starts '$changelog_heading'"
pass "contents: stripped programs, manual pages ($(wc -w <<<"$help_options") options), copyright, changelog"

# lintian: no error; its warnings and notes are shown.
started=$SECONDS
lintian --fail-on error --display-info --tag-display-limit 0 "$package" >"$work/lintian.log" 2>&1
lintian_status=$?
took "lintian" "$started"
sed 's/^/  lintian: /' "$work/lintian.log"
if [[ $lintian_status -eq 0 ]]; then
  pass "lintian: no error ($(grep -c '^W: ' "$work/lintian.log") warnings)"
else
  fail "lintian reports errors (status $lintian_status)"
fi

# --- Installed ----------------------------------------------------------------------------------------------
installed=0
purge_package() {
  ((installed)) || return 0
  installed=0
  apt-get purge -y -o DPkg::Lock::Timeout=600 tarvello >>"$work/apt.log" 2>&1
}
trap 'purge_package; rm -rf "$runtime_folder"' EXIT
started=$SECONDS
# Recommends are left out: the test adds no more to the machine than the package needs. A failed
# installation may have unpacked part of it: that is purged too.
installed=1
if ! apt-get install -y --no-install-recommends -o DPkg::Lock::Timeout=600 "$package" \
  >"$work/apt.log" 2>&1; then
  fail "apt-get install $package: $(tail -20 "$work/apt.log")"
  finish
fi
took "apt-get install" "$started"
mapfile -t package_paths < <(dpkg-query -L tarvello)
pass "installed: ${#package_paths[@]} paths"

# The programs are the installed ones, found through PATH as a user's shell finds them.
for program in tarvello tarvello-convert; do
  found=$(command -v "$program")
  [[ $found == /usr/bin/$program ]] || fail "$program is found at '$found', not /usr/bin/$program"
done

# Writes, for the program $1 (a run's LD_DEBUG=files files $2.*), the packages of the libraries it opened
# itself (dlopen from the program, not from a library such as Qt's plugin loader), one a line. The dynamic
# loader names the program as it was started: by its path or by the name PATH found it under. A library
# that was already loaded (one that libavfilter needs, opened after it) is not seen again: it is there
# through the dependencies of a package that was seen.
opened_library_packages() {
  local program=$1 prefix=$2 soname path
  cat "$prefix".* 2>/dev/null |
    sed -nE "s#^ *[0-9]+:\s+file=([^ ]+) \[0\];\s+dynamically loaded by (/usr/bin/)?$program \[0\]\$#\1#p" |
    sort -u | while read -r soname; do
    path=$(ldconfig -p | awk -v name="$soname" '$1 == name { print $NF; exit }')
    [[ -n $path ]] || { echo "?$soname"; continue; }
    dpkg-query -S "$(realpath "$path")" 2>/dev/null | head -1 | cut -d: -f1 || echo "?$soname"
  done
}
# Every package in $2 (one a line) is a dependency of the package; $1 says which run opened them.
check_opened_libraries() {
  local run=$1 packages=$2 name depended missing=""
  depended=" $(sed -E 's/ *\([^)]*\)//g; s/,/ /g' <<<"$depends") "
  [[ -n $packages ]] || { fail "$run: no library opened at run time was seen"; return; }
  for name in $packages; do
    [[ $depended == *" $name "* ]] || missing+=" $name"
  done
  if [[ -z $missing ]]; then
    pass "$run opened libraries of: $(tr '\n' ' ' <<<"$packages")(all depended on)"
  else
    fail "$run opened libraries of$missing, which the package does not depend on"
  fi
}

# tarvello-convert --version: its version and the libraries it bound.
version_text=$(env "${home_environment[@]}" tarvello-convert --version 2>&1)
status=$?
if [[ $status -eq 0 && $version_text == "tarvello-convert $version "* && $version_text == *avcodec* ]]; then
  pass "tarvello-convert --version: $(tr '\n' ' ' <<<"$version_text")"
else
  fail "tarvello-convert --version: status $status: $version_text"
fi

# One conversion with the first-run profile (3GP: H.263 video and AMR-NB sound, whose library is opened by
# name when the first sound frame is encoded).
started=$SECONDS
clip=$work/media/clip.mp4
ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=320x240:rate=25:duration=2 \
  -f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 -c:v mpeg4 -q:v 5 -c:a aac -shortest "$clip"
mkdir -p "$work/ld-convert"
(cd "$work" && env "${home_environment[@]}" LD_DEBUG=files LD_DEBUG_OUTPUT="$work/ld-convert/run" \
  tarvello-convert -o "$work/out" "$clip" >"$work/convert.out" 2>"$work/convert.err")
status=$?
output=$work/out/clip.3gp
took "the conversion" "$started"
if [[ $status -ne 0 || ! -s $output ]]; then
  fail "tarvello-convert $clip: status $status: $(cat "$work/convert.out" "$work/convert.err" | tail -20)"
else
  format=$(ffprobe -v error -show_entries format=format_name -of csv=p=0 "$output" 2>&1)
  codecs=$(ffprobe -v error -show_entries stream=codec_type,codec_name -of csv=p=0 "$output" 2>&1 |
    sort | tr '\n' ' ')
  duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$output" 2>&1)
  decoded=$(ffmpeg -nostdin -v error -xerror -i "$output" -f null - 2>&1)
  if [[ $format == *3gp* && $codecs == *amr_nb,audio* && $codecs == *,video* && -z $decoded ]] &&
    awk -v d="$duration" 'BEGIN { exit !(d > 1.5 && d < 2.5) }'; then
    pass "converted: $output: $format, $codecs, ${duration} s, decodes cleanly"
  else
    fail "$output: format '$format', streams '$codecs', ${duration} s, decoding: $decoded"
  fi
  grep -q Done "$work/convert.out" ||
    fail "tarvello-convert's table does not say Done: $(cat "$work/convert.out")"
fi
check_opened_libraries "tarvello-convert" "$(opened_library_packages tarvello-convert "$work/ld-convert/run")"

# --- The window, from the installed desktop entry -----------------------------------------------------------
# shellcheck source-path=SCRIPTDIR source=../app/x_session.sh
source "$app_tests/x_session.sh"
trap 'cleanup; purge_package' EXIT

# The Exec line of the entry's [Desktop Entry] group, its field codes given as the desktop gives them for
# the clip opened with the program (%f %F %u %U: the file; %i: the icon; %c: the name; %k: the entry).
entry=/usr/share/applications/tarvello.desktop
entry_value() {
  awk -F= -v key="$1" '/^\[/ { group = $0 }
    group == "[Desktop Entry]" && $1 == key { sub(/^[^=]*=/, ""); print; exit }' "$entry"
}
exec_line=$(entry_value Exec)
command_line=()
if [[ -z $exec_line || $exec_line == *[\"\'\\\`\$]* ]]; then
  fail "the desktop entry's Exec line '$exec_line' is empty or quoted, which this test does not read"
else
  read -ra words <<<"$exec_line"
  for word in "${words[@]}"; do
    case $word in
      %f | %F | %u | %U) command_line+=("$clip") ;;
      %i) command_line+=(--icon "$(entry_value Icon)") ;;
      %c) command_line+=("$(entry_value Name)") ;;
      %k) command_line+=("$entry") ;;
      %d | %D | %n | %N | %v | %m) ;;
      *) command_line+=("${word//%%/%}") ;;
    esac
  done
fi
if ((${#command_line[@]} > 0)); then
  started=$SECONDS
  mkdir -p "$work/ld-window"
  (cd "$work" && exec env "${home_environment[@]}" LD_DEBUG=files LD_DEBUG_OUTPUT="$work/ld-window/run" \
    "${command_line[@]}") >>"$work/program.log" 2>&1 &
  app_pid=$!
  window=$(find_window '^Tarvello Video Converter$' 60)
  if [[ -z $window ]]; then
    fail "'${command_line[*]}' (the desktop entry's Exec line) opened no window:" \
      "$(tail -20 "$work/program.log")"
    import -window root "$shots/no-window.png"
  else
    took "the window to open" "$started"
    settled_screenshot "$window" "$shots/installed-window.png" ||
      fail "the installed window did not settle (screenshots/installed-window.png)"
    pass "'${command_line[*]}' opened the window (screenshots/installed-window.png)"
    choose_exit
    wait_program
    if [[ $status -eq 0 ]]; then pass "File > Exit: status 0"; else fail "File > Exit: status $status"; fi
    check_opened_libraries "tarvello" "$(opened_library_packages tarvello "$work/ld-window/run")"
  fi
fi

# --- Purged: nothing of it is left --------------------------------------------------------------------------
# A path of the package may stay only as a directory another package owns or that holds others' files.
started=$SECONDS
purge_package
took "apt-get purge" "$started"
purged_status=$(dpkg-query -W -f='${db:Status-Status}' tarvello 2>/dev/null)
[[ -z $purged_status || $purged_status == not-installed ]] || fail "after the purge dpkg says: $purged_status"
left=()
for path in "${package_paths[@]}"; do
  [[ $path == /. ]] && continue
  [[ -e $path || -L $path ]] || continue
  if [[ -d $path && ! -L $path ]]; then
    dpkg-query -S "$path" >/dev/null 2>&1 && continue
    [[ -n $(ls -A "$path") ]] && continue
  fi
  left+=("$path")
done
if ((${#left[@]} == 0)); then
  pass "purged: none of the ${#package_paths[@]} paths is left but shared folders"
else
  fail "left after the purge: ${left[*]}"
fi

finish
