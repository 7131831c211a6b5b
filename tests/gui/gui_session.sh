# What the window tests share: a work folder, a virtual X server, the
# program's clean-up, failures that keep their screenshots, and the waits.
# Sourced by NAME_gui_test.sh after it sets:
#   program    the editor's executable
#   gui_name   short name: work folder and failure folder are named after it
#   W H        the screen's size
# and passes the tools it needs beyond the common ones to `require_tools`.

# require_tools TOOL...: exit 77 (skipped) unless every tool is installed.
require_tools() {
  local tool
  for tool in Xvfb xdotool xdpyinfo import compare convert "$@"; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
  done
}

work=$(mktemp -d "${TMPDIR:-/tmp}/$gui_name-gui.XXXXXX")
xvfb_pid=""
program_pid=""
cleanup() {
  set +e
  if [ -n "$program_pid" ]; then
    kill "$program_pid" 2>/dev/null
    wait "$program_pid" 2>/dev/null
  fi
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  [ -f "$work/program.log" ] && sed 's/^/  program: /' "$work/program.log" | tail -20
  # Keep the last screenshots for a look.
  mkdir -p "${TMPDIR:-/tmp}/$gui_name-gui-failure" && cp "$work"/*.png "${TMPDIR:-/tmp}/$gui_name-gui-failure/" 2>/dev/null
  exit 1
}

# Retries "$@" every 0.25 s for up to $1 seconds; true once it succeeds.
within() {
  local seconds=$1
  shift
  local tries=$((seconds * 4)) i
  for ((i = 0; i < tries; i++)); do
    "$@" && return 0
    sleep 0.25
  done
  return 1
}

shot() { import -window root "$work/$1.png"; }
# Mean grey (0..255) of a w x h box at (x, y) of screenshot $1.
brightness() {
  convert "$work/$1.png" -crop "$4x$5+$2+$3" +repage -colorspace Gray -format '%[fx:int(255*mean)]' info:
}

# A modal popup (the progress window) dims the whole window.
not_dimmed() {
  shot dim
  [ "$(brightness dim 10 300 20 20)" -lt 45 ]
}
# Waits for the work the progress window shows to end.
wait_for_work() {
  sleep 1
  within 300 not_dimmed || fail "the progress window did not close"
  sleep 0.5
  not_dimmed || within 300 not_dimmed || fail "the progress window came back"
}

# A virtual X server of W x H as DISPLAY; settings in the work folder.
start_display() {
  Xvfb -displayfd 3 -screen 0 "${W}x${H}x24" -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  display_ready() { [ -s "$work/display" ] && xdpyinfo -display ":$(cat "$work/display")" >/dev/null 2>&1; }
  within 20 display_ready || fail "Xvfb did not start"
  export DISPLAY=":$(cat "$work/display")"
  export PELARIN_SETTINGS_FILE="$work/settings/Pelarin.plist"
  # The file dialogs keep their own settings in memory, not in a desktop session.
  export GSETTINGS_BACKEND=memory
}

# start_program ARGUMENTS...: the program on the virtual screen, its window
# filling the screen, the pointer parked in a corner.
start_program() {
  "$program" "$@" >"$work/program.log" 2>&1 </dev/null &
  program_pid=$!
  window=""
  find_window() { window=$(xdotool search --name "^Pelarin Evenia" 2>/dev/null | head -1) && [ -n "$window" ]; }
  within 120 find_window || fail "no editor window"
  xdotool windowsize "$window" "$W" "$H"
  xdotool windowmove "$window" 0 0
  xdotool mousemove 5 $((H - 5))
}
