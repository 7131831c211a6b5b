#!/usr/bin/env bash
# Painting the mask and saving, in a real window: the program runs on a
# virtual X server on a portrait given on its command line, xdotool plays
# the user, and the files it writes are compared with the portrait.
#
#   E chooses the eraser, "]" held grows the brush to 100, a drag across
#   the left cheek erases the effect there; " Save " writes
#   portrait_evenia.png beside the portrait, whose erased band equals the
#   portrait while the right cheek is retouched, and leaves the portrait as
#   it was; the notification says where the file went. " Save As " asks in
#   the save dialog and writes a JPEG under the name typed there.
#
#   mask_save_gui_test.sh PROGRAM      (exit 77: skipped, tools missing)
set -euo pipefail

program=${1:?usage: mask_save_gui_test.sh PROGRAM}
here=$(cd "$(dirname "$0")" && pwd)
readonly W=1280 H=800
readonly PHOTO_W=900 PHOTO_H=1125
gui_name=mask
source "$here/gui_session.sh"
require_tools identify md5sum

# Pixels of box (x, y, w, h) that differ by more than `fuzz` between two files.
differing() {
  convert "$1" -crop "$6x$7+$4+$5" +repage "$work/_a.png"
  convert "$2" -crop "$6x$7+$4+$5" +repage "$work/_b.png"
  compare -metric AE -fuzz "$3" "$work/_a.png" "$work/_b.png" null: 2>&1 | cut -d' ' -f1 || true
}

#------------------------------------------------------------------------------
# Start on the portrait
#------------------------------------------------------------------------------
start_display

"$here/../../tools/make_synthetic_portrait.sh" "$work/portrait.png" "$PHOTO_W"
portrait_sum=$(md5sum <"$work/portrait.png")

start_program "$work/portrait.png"
wait_for_work
shot result

# Where the photo is drawn: the view (between the header and the bottom
# row) trimmed of its plain background. The trimmed box keeps its place on
# the screen; its height follows from the width, the photo's full width
# being inside the view.
read -r shown_w shown_x shown_y <<<"$(convert "$work/result.png" -crop "1190x712+45+45" -fuzz 4% -trim \
  -format '%w %X %Y' info:)"
shown_x=${shown_x#+} shown_y=${shown_y#+}
shown_h=$((shown_w * PHOTO_H / PHOTO_W))
[ "$shown_w" -gt 300 ] || fail "no photo in the view (${shown_w} wide)"
# Screen point of photo pixel ($1, $2).
screen_x() { echo $((shown_x + $1 * shown_w / PHOTO_W)); }
screen_y() { echo $((shown_y + $1 * shown_h / PHOTO_H)); }
echo "ok: the portrait is shown at ${shown_x},${shown_y}, ${shown_w}x${shown_h}"

#------------------------------------------------------------------------------
# Erase across the left cheek with the largest brush
#------------------------------------------------------------------------------
xdotool mousemove "$(screen_x 600)" "$(screen_y 300)"
sleep 0.3
xdotool keydown e && sleep 0.5 && xdotool keyup e
xdotool keydown bracketright && sleep 4 && xdotool keyup bracketright
sleep 0.3
readonly CHEEK_Y=570 STROKE_FROM=280 STROKE_TO=420
xdotool mousemove "$(screen_x $STROKE_FROM)" "$(screen_y $CHEEK_Y)"
sleep 0.3
xdotool mousedown 1
sleep 0.3
for x in $(seq $STROKE_FROM 10 $STROKE_TO); do
  xdotool mousemove "$(screen_x "$x")" "$(screen_y $CHEEK_Y)"
  sleep 0.08
done
sleep 0.3
xdotool mouseup 1
sleep 0.5
xdotool mousemove 5 $((H - 5))
sleep 0.5
shot erased
[ "$(differing "$work/result.png" "$work/erased.png" 2% 45 60 1190 690)" -gt 500 ] || fail "painting changed nothing"
echo "ok: the eraser paints"

#------------------------------------------------------------------------------
# " Save " beside the portrait
#------------------------------------------------------------------------------
xdotool mousemove $((W - 241 + 20)) $((H - 22)) && sleep 0.3 && xdotool click 1
saved="$work/portrait_evenia.png"
within 120 test -s "$saved" || fail "\" Save \" wrote no $saved"
wait_for_work
shot saved
[ "$(md5sum <"$work/portrait.png")" = "$portrait_sum" ] || fail "the portrait itself was changed"
[ "$(identify -format '%wx%h' "$saved")" = "${PHOTO_W}x${PHOTO_H}" ] || fail "the saved file has another size"
grep -q "^File: $work/portrait.png" "$work/program.log" || fail "the save's first step did not report its file"

# The band around the stroke's line (well inside half the radius) is
# erased to nothing: the portrait's own pixels.
band=$(differing "$saved" "$work/portrait.png" 0 $((STROKE_FROM + 20)) $((CHEEK_Y - 30)) \
  $((STROKE_TO - STROKE_FROM - 40)) 60)
[ "$band" -eq 0 ] || fail "$band pixels of the erased band differ from the portrait"
# The right cheek's blotch, never painted, is retouched.
right=$(differing "$saved" "$work/portrait.png" 1% 500 530 100 100)
[ "$right" -gt 200 ] || fail "the right cheek was not retouched ($right pixels changed)"
# The notification telling where the file went, near the bottom.
[ "$(differing "$work/erased.png" "$work/saved.png" 2% $((W / 2 - 230)) $((H - 170)) 500 118)" -gt 300 ] ||
  fail "no notification after the save"
echo "ok: \" Save \" wrote portrait_evenia.png: erased band as the portrait ($band differ), right cheek retouched ($right differ)"

#------------------------------------------------------------------------------
# " Save As " to a name typed in the save dialog
#------------------------------------------------------------------------------
xdotool mousemove $((W - 175 + 20)) $((H - 22)) && sleep 0.3 && xdotool click 1
dialog=""
find_dialog() { dialog=$(xdotool search --name "^Save File$" 2>/dev/null | head -1) && [ -n "$dialog" ]; }
within 20 find_dialog || fail "the save dialog did not appear"
sleep 0.8
xdotool windowfocus "$dialog" 2>/dev/null || true
xdotool key --window "$dialog" ctrl+a
xdotool type --delay 15 "$work/asked.jpg"
sleep 0.3
xdotool key Return
asked="$work/asked.jpg"
within 120 test -s "$asked" || fail "\" Save As \" wrote no $asked"
wait_for_work
[ "$(identify -format '%m %wx%h' "$asked")" = "JPEG ${PHOTO_W}x${PHOTO_H}" ] || fail "the file is not a JPEG of the portrait's size"
[ "$(md5sum <"$work/portrait.png")" = "$portrait_sum" ] || fail "the portrait itself was changed"
echo "ok: \" Save As \" wrote a JPEG under the name typed in the dialog"
echo "PASS"
