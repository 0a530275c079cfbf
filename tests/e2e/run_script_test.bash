#!/usr/bin/env bash
# scripts/run as a user runs it, under an X server of its own: every
# argument reaches the viewer in any order, options (and the values they
# take) told from the ROM by the viewer's own table, and the demo image
# shown when no ROM is given. Each case's window is checked by its title
# and size, then the viewer it started is ended.
#   run_script_test.bash BUILD_DIR   (under scripts/with_xvfb)
set -uo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "$1")
[[ -n ${DISPLAY:-} ]] || { echo "FAIL: no DISPLAY; run under scripts/with_xvfb" >&2; exit 1; }
scratch=$(mktemp -d)
viewer=
trap '[[ -n $viewer ]] && kill "$viewer" 2>/dev/null; rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

cd "$scratch" || exit 1
"$build/tilepeek-mkrom" --quiet game.sfc || exit 1
cat >cat.json <<'JSON'
{"format": "tilepeek-catalogue", "version": 1, "name": "Run Test",
 "palettes": ["0x1000"],
 "sprites": [{"rom_offset": "0x110200", "width_tiles": 2, "height_tiles": 2, "palette": 0}]}
JSON

# The title of the viewer's window (the only one on this server) once it
# is TITLE*, within 20 s, while process PID runs; what it was otherwise.
title_of() {
  local pid=$1 wanted=$2 window title=
  for _ in $(seq 200); do
    window=$(xdotool search --name '^tilepeek' 2>/dev/null | head -n1)
    [[ -n $window ]] && title=$(xdotool getwindowname "$window" 2>/dev/null)
    [[ $title == "$wanted"* ]] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "$title"
}

# Arguments => the title the window must begin with; every case asks for
# a window, so each is 640x480.
while IFS= read -r row; do
  [[ -z $row || $row == '#'* ]] && continue
  words=${row%%=>*} expected=${row#*=>}
  expected=$(sed 's/^ *//; s/ *$//' <<<"$expected")
  eval "words=($words)"
  BUILD_DIR=$build "$top/scripts/run" "${words[@]}" >run.out 2>run.err &
  viewer=$!
  got=$(title_of "$viewer" "$expected")
  [[ $got == "$expected"* ]] ||
    fail "scripts/run ${words[*]}: title '$got', not '$expected...'; $(cat run.err)"
  window=$(xdotool search --name '^tilepeek' 2>/dev/null | head -n1)
  size=$(xdotool getwindowgeometry "$window" 2>/dev/null | sed -n 's/ *Geometry: //p')
  [[ $size == 640x480 ]] || fail "scripts/run ${words[*]}: a window of '$size'"
  kill "$viewer" 2>/dev/null
  wait "$viewer" 2>/dev/null
  viewer=
  # Its window gone before the next case looks for one.
  for _ in $(seq 50); do
    [[ -z $(xdotool search --name '^tilepeek' 2>/dev/null) ]] && break
    sleep 0.1
  done
done <<'TABLE'
--window game.sfc                              => tilepeek: game.sfc,
game.sfc --catalogue cat.json --window         => tilepeek: game.sfc [Run Test],
--window --catalogue cat.json game.sfc         => tilepeek: game.sfc [Run Test],
--cat=cat.json --window                        => tilepeek: demo.smc [Run Test],
--header yes --window                          => tilepeek: demo.smc,
--window --header=auto -- game.sfc             => tilepeek: game.sfc,
TABLE

# A bad command line is the viewer's own to tell, with its status.
BUILD_DIR=$build "$top/scripts/run" --window --bogus game.sfc >run.out 2>run.err
status=$?
[[ $status == 255 && $(cat run.err) == "tilepeek: unknown option '--bogus'"* ]] ||
  fail "scripts/run --bogus: status $status, '$(cat run.err)'"

((failures == 0)) || { echo "$failures failures" >&2; exit 1; }
echo "run_script: passed"
