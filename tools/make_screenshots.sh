#!/usr/bin/env bash
# Makes the screenshots of docs/screenshots at 1280 x 800: the start screen,
# and the editor with a retouched portrait. The portrait is drawn by
# make_synthetic_portrait.sh, so the pictures hold nothing but our own work.
# The program runs on a virtual X server of its own.
#
#   tools/make_screenshots.sh [BUILD_DIR] [OUT_DIR]
#       BUILD_DIR  default: build (the program is BUILD_DIR/app/pelarin-evenia)
#       OUT_DIR    default: docs/screenshots
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
out=${2:-$root/docs/screenshots}
program=$build/app/pelarin-evenia
[ -x "$program" ] || { echo "no program at $program (build the target pelarin-evenia first)"; exit 1; }
for tool in Xvfb xdotool xdpyinfo import convert; do
  command -v "$tool" >/dev/null || { echo "$tool is needed (see setup.sh)"; exit 1; }
done

readonly W=1280 H=800
work=$(mktemp -d)
xvfb_pid=""
program_pid=""
stop_program() {
  if [ -n "$program_pid" ]; then
    kill "$program_pid" 2>/dev/null || true
    wait "$program_pid" 2>/dev/null || true
    program_pid=""
  fi
}
cleanup() {
  set +e
  stop_program
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

within() {
  local tries=$(($1 * 4)) i
  shift
  for ((i = 0; i < tries; i++)); do
    "$@" && return 0
    sleep 0.25
  done
  return 1
}

Xvfb -displayfd 3 -screen 0 "${W}x${H}x24" -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
display_ready() { [ -s "$work/display" ] && xdpyinfo -display ":$(cat "$work/display")" >/dev/null 2>&1; }
within 20 display_ready || { echo "Xvfb did not start"; exit 1; }
export DISPLAY=":$(cat "$work/display")"
export PELARIN_SETTINGS_FILE="$work/Pelarin.plist"

# Starts the program with "$@", sized to the screen, pointer parked outside
# the picture.
start_program() {
  "$program" "$@" >"$work/program.log" 2>&1 </dev/null &
  program_pid=$!
  local window=""
  find_window() { window=$(xdotool search --name "^Pelarin Evenia" 2>/dev/null | head -1) && [ -n "$window" ]; }
  within 120 find_window || { echo "no window"; cat "$work/program.log"; exit 1; }
  xdotool windowsize "$window" "$W" "$H"
  xdotool windowmove "$window" 0 0
  xdotool mousemove $((W - 2)) $((H / 2))
  sleep 2
}
# The progress window dims everything while the portrait is processed.
not_dimmed() {
  import -window root "$work/probe.png"
  [ "$(convert "$work/probe.png" -crop 20x20+10+300 +repage -colorspace Gray -format '%[fx:int(255*mean)]' info:)" -lt 45 ]
}

mkdir -p "$out"
start_program
import -window root "$out/start_screen.png"
stop_program

"$root/tools/make_synthetic_portrait.sh" "$work/portrait.png" 1200
start_program "$work/portrait.png"
sleep 1
within 600 not_dimmed || { echo "processing did not end"; exit 1; }
sleep 1
import -window root "$out/editor.png"
stop_program
echo "written: $out/start_screen.png $out/editor.png"
