#!/usr/bin/env bash
# The editor's screens in a real window: the program runs on a virtual X
# server, xdotool plays the user, and screenshots are compared.
#
#   start screen: "  Select Image  " in the middle; "  About  " posts the
#     about notification, a click on it dismisses it; a damaged file chosen in
#     the open dialog shows the load error;
#   editor (a portrait chosen in the open dialog): holding Space shows the
#     photo, releasing it the result (they differ where the network worked);
#     the blend slider dragged to 0 shows the photo; the wheel zooms toward
#     the pointer; Ctrl+C returns to 100 %; " Cancel " returns to the start.
#
#   editor_screens_gui_test.sh PROGRAM      (exit 77: skipped, tools missing)
set -euo pipefail

program=${1:?usage: editor_screens_gui_test.sh PROGRAM}
here=$(cd "$(dirname "$0")" && pwd)
readonly W=1280 H=800
gui_name=editor
source "$here/gui_session.sh"
require_tools

# Mean colour of a w x h box at (x, y) as "R G B", 0..255.
colour() {
  convert "$work/$1.png" -crop "$4x$5+$2+$3" +repage -scale 1x1 -format '%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]' info:
}
# Pixels of box (x, y, w, h) that differ by more than 2 % between two shots.
changed() {
  convert "$work/$1.png" -crop "$5x$6+$3+$4" +repage "$work/_a.png"
  convert "$work/$2.png" -crop "$5x$6+$3+$4" +repage "$work/_b.png"
  compare -metric AE -fuzz 2% "$work/_a.png" "$work/_b.png" null: 2>&1 | cut -d' ' -f1 || true
}
# Root mean square difference (0..1) of two pictures of one size.
rmse() { compare -metric RMSE "$1" "$2" null: 2>&1 | sed 's/.*(\(.*\))/\1/' || true; }
less_than() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a < b) }'; }

click() {
  xdotool mousemove "$1" "$2"
  sleep 0.2
  xdotool click 1
  sleep 0.6
}
hold_key() {
  xdotool keydown "$@"
  sleep 0.6
}

# The image view of the editor: between the header and the bottom row.
readonly VIEW_X=45 VIEW_Y=60 VIEW_W=1190 VIEW_H=690
# The notifications' corner: the oldest ends 49 points above the bottom,
# centred 20 points right of the middle.
readonly NOTE_X=$((W / 2 + 20 - 250)) NOTE_Y=$((H - 49 - 120)) NOTE_W=500 NOTE_H=118

# Chooses `path` in the open dialog that `click_x click_y` opens.
choose_in_open_dialog() {
  click "$1" "$2"
  local dialog=""
  find_dialog() { dialog=$(xdotool search --name "^Open Files$" 2>/dev/null | head -1) && [ -n "$dialog" ]; }
  within 20 find_dialog || fail "the open dialog did not appear"
  sleep 0.5
  xdotool windowfocus "$dialog" 2>/dev/null || true
  xdotool key --window "$dialog" ctrl+l
  sleep 0.3
  xdotool type --delay 15 "$3"
  sleep 0.3
  xdotool key Return
  dialog_gone() { ! xdotool search --name "^Open Files$" >/dev/null 2>&1; }
  within 20 dialog_gone || fail "the open dialog did not close"
  sleep 1
}

#------------------------------------------------------------------------------
# Start
#------------------------------------------------------------------------------
start_display

"$here/../../tools/make_synthetic_portrait.sh" "$work/portrait.png" 900
printf 'this is not a photo' >"$work/damaged.jpg"

start_program
sleep 2

#------------------------------------------------------------------------------
# Start screen
#------------------------------------------------------------------------------
shot start
select_x=$(((W - 135) / 2)) select_y=$((H / 2))
read -r r g b <<<"$(colour start $((select_x + 2)) $((select_y + 2)) 4 4)"
[ "$r" -gt 40 ] && [ "$r" -lt 80 ] || fail "no button at the middle of the start screen (colour $r $g $b)"
[ "$(brightness start $((select_x - 30)) "$select_y" 20 20)" -lt 35 ] || fail "the start screen is not empty left of the button"
# Its label: light text across the button.
light=$(convert "$work/start.png" -crop "130x24+$((select_x + 2))+$((select_y + 2))" +repage -threshold 70% \
  -format '%[fx:int(w*h*mean)]' info:)
[ "$light" -gt 60 ] || fail "the button in the middle has no label"
echo "ok: start screen with its button in the middle"

click 45 22
shot about
[ "$(changed start about $NOTE_X $NOTE_Y $NOTE_W $NOTE_H)" -gt 500 ] || fail "About showed no notification"
echo "ok: About shows a notification"
# A click on its text dismisses it.
click $((W / 2 + 20)) $((H - 49 - 20))
shot dismissed
[ "$(changed start dismissed $NOTE_X $NOTE_Y $NOTE_W $NOTE_H)" -lt 50 ] || fail "a click did not dismiss the notification"
echo "ok: a click dismisses a notification"

choose_in_open_dialog $((select_x + 60)) $((select_y + 12)) "$work/damaged.jpg"
shot load_error
[ "$(changed start load_error $NOTE_X $NOTE_Y $NOTE_W $NOTE_H)" -gt 500 ] || fail "a failed load showed no notification"
click $((W / 2 + 20)) $((H - 49 - 20))
echo "ok: a damaged file shows the load error"

#------------------------------------------------------------------------------
# Editor
#------------------------------------------------------------------------------
choose_in_open_dialog $((select_x + 60)) $((select_y + 12)) "$work/portrait.png"
wait_for_work
xdotool mousemove 5 $((H - 5))
sleep 0.5
shot result
[ "$(changed start result $VIEW_X $VIEW_Y $VIEW_W $VIEW_H)" -gt 100000 ] || fail "the editor shows no photo"

hold_key space
shot original
xdotool keyup space
sleep 0.6
shot result_again
[ "$(changed result original $VIEW_X $VIEW_Y $VIEW_W $VIEW_H)" -gt 1000 ] || fail "Space did not show the photo"
[ "$(changed result result_again $VIEW_X $VIEW_Y $VIEW_W $VIEW_H)" -eq 0 ] || fail "releasing Space did not show the result"
echo "ok: Space shows the photo while held"

# The slider's middle is at W/2 - 17.5 whatever the font.
xdotool mousemove $((W / 2 - 17)) 26 && sleep 0.2
xdotool mousedown 1 && sleep 0.3
xdotool mousemove $((W / 2 - 200)) 26 && sleep 0.2
xdotool mousemove 100 26 && sleep 0.3
xdotool mouseup 1 && sleep 0.6
xdotool mousemove 5 $((H - 5)) && sleep 0.6
shot blend_zero
[ "$(changed original blend_zero $VIEW_X $VIEW_Y $VIEW_W $VIEW_H)" -eq 0 ] || fail "Blend 0 does not show the photo"
echo "ok: the slider at 0 shows the photo"

# Zoom in at the middle until the photo is larger than the view, then zoom
# further with the pointer elsewhere: the new view is the old one magnified
# about the pointer (not about the view's middle).
xdotool mousemove $((W / 2)) $((H / 2)) && sleep 0.2
xdotool click --repeat 30 --delay 20 4
sleep 2
px=480 py=300
xdotool mousemove "$px" "$py" && sleep 0.6
shot zoom_before
xdotool click --repeat 15 --delay 20 4  # zoom 2 -> 2.5: the photo grows 1.5625 times
sleep 2
shot zoom_after
[ "$(changed zoom_before zoom_after $VIEW_X $VIEW_Y $VIEW_W $VIEW_H)" -gt 100000 ] || fail "the wheel did not zoom"
side=240 small=154 # 240 / 1.5625
convert "$work/zoom_after.png" -crop "${side}x${side}+$((px - side / 2))+$((py - side / 2))" +repage "$work/seen.png"
magnified_about() {
  convert "$work/zoom_before.png" -crop "${small}x${small}+$(($1 - small / 2))+$(($2 - small / 2))" +repage \
    -resize "${side}x${side}!" "$work/$3.png"
}
centre_x=$((VIEW_X + VIEW_W / 2)) centre_y=$((VIEW_Y + VIEW_H / 2))
magnified_about "$px" "$py" about_pointer
magnified_about $((centre_x + (px - centre_x) * 100 / 156)) $((centre_y + (py - centre_y) * 100 / 156)) about_middle
pointer_error=$(rmse "$work/seen.png" "$work/about_pointer.png")
middle_error=$(rmse "$work/seen.png" "$work/about_middle.png")
echo "   zoom: difference from a magnification about the pointer $pointer_error, about the middle $middle_error"
less_than "$pointer_error" 0.1 || fail "the zoom did not keep the photo under the pointer"
less_than "$pointer_error" "$(awk -v m="$middle_error" 'BEGIN { print m / 2 }')" || fail "the zoom is not toward the pointer"
echo "ok: the wheel zooms toward the pointer"

hold_key ctrl c
xdotool keyup c ctrl
sleep 2
xdotool mousemove 5 $((H - 5)) && sleep 0.4
shot zoom_reset
[ "$(changed blend_zero zoom_reset $VIEW_X $VIEW_Y $VIEW_W $VIEW_H)" -eq 0 ] || fail "Ctrl+C did not return to 100 %"
echo "ok: Ctrl+C returns to 100 %"

click $((W - 84 + 30)) $((H - 22))
sleep 0.5
shot cancelled
[ "$(changed start cancelled $((select_x - 40)) $((select_y - 20)) 220 70)" -eq 0 ] || fail "Cancel did not return to the start screen"
echo "ok: Cancel returns to the start screen"
echo "PASS"
