#!/usr/bin/env bash
# The controller screen in the real application under Xvfb: "CTRL SCREEN"
# clicked twice gives one window "ZELTO Controller Screen" of 400 x 400; a
# keyboard pad held down with the mouse lights on the screen and goes dark
# again when released; Alt held over a keyboard pad while a step pad is
# clicked writes the pad's note into that step, which Zelto.dat holds after
# EXIT. Runs once with the cell information on and once with it off;
# screenshots of the main window and of the screen are left in the build
# folder.
set -u
. "$(dirname "$0")/xvfb_lib.sh"
if [ "${1:-}" != --inner ]; then
  xvfb_need xdotool import python3
  xvfb_fresh_home
  for INFO in 1 0; do
    RUN_HOME="$XVFB_HOME/home$INFO"
    mkdir -p "$RUN_HOME"
    HOME="$RUN_HOME" XDG_CONFIG_HOME="$RUN_HOME/.config" xvfb_run "$0" --inner "$INFO" "$@" || exit 1
  done
  exit 0
fi
shift
INFO="$1"; APP="$2"; OUT="${3:-.}"

mkdir -p "$XDG_CONFIG_HOME/Zelto"
cat > "$XDG_CONFIG_HOME/Zelto/Zelto.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="Controller Screen Info" val="$INFO"/>
</PROPERTIES>
XML

app_start "$APP"
[ "$INFO" = 1 ] && timeout 20 import -window "$MAIN" "$OUT/zelto-main.png" 2>/dev/null

# "CTRL SCREEN" (10..112, 125..148 inside the content), twice.
click "$MAIN" 61 137
SWIN=$(wait_window '^ZELTO Controller Screen$')
[ -n "$SWIN" ] || fail "no controller screen window (info $INFO)"
click "$MAIN" 61 137
eval "$(xdotool getwindowgeometry --shell "$SWIN")"
[ "$WIDTH" -eq 400 ] && [ "$HEIGHT" -eq 400 ] || fail "screen is ${WIDTH}x${HEIGHT}, expected 400x400"
xdotool windowraise "$SWIN"; sleep 0.3

# Pad 56 (the lowest left keyboard pad, cell 12..49 x 351..388): a point in
# the lower right of the cell, clear of the captions.
X=44; Y=384
BEFORE=$(pixel_becomes "$SWIN" $X $Y "$HOME/before.png" 128,128,128)
[ "$BEFORE" = "128,128,128" ] || fail "pad 56 is $BEFORE before the press, expected grey (info $INFO)"
cp "$HOME/before.png" "$OUT/zelto-screen-info$INFO.png" 2>/dev/null
xdotool windowraise "$SWIN"; sleep 0.3
xdotool mousemove --window "$SWIN" $X $Y; sleep 0.3
xdotool mousedown 1; sleep 0.5
HELD=$(pixel_becomes "$SWIN" $X $Y "$OUT/zelto-screen-pressed-info$INFO.png" 0,255,0)
xdotool mouseup 1; sleep 0.5
AFTER=$(pixel_becomes "$SWIN" $X $Y "$HOME/after.png" 128,128,128)
[ "$HELD" = "0,255,0" ] || fail "pad 56 is $HELD while held, expected green (info $INFO)"
[ "$AFTER" = "128,128,128" ] || fail "pad 56 is $AFTER after the release, expected grey (info $INFO)"
# The program answers input in order: the second click on "CTRL SCREEN" has
# been answered by now, and it brought the open screen to the front instead
# of opening another.
COUNT=$(xdotool search --onlyvisible --name '^ZELTO Controller Screen$' | wc -l)
[ "$COUNT" -eq 1 ] || fail "expected one screen window, found $COUNT (info $INFO)"

# Alt held over pad 56 plays it; a click on step pad 0 (cell 12..49 x
# 54..91) meanwhile writes its note into step 1.
xdotool windowfocus --sync "$SWIN" 2>/dev/null || xdotool windowfocus "$SWIN"
sleep 0.3
xdotool mousemove --window "$SWIN" $X $Y; sleep 0.3
xdotool keydown Alt_L; sleep 0.5
ALT=$(pixel_becomes "$SWIN" $X $Y "$HOME/alt.png" 0,255,0)
[ "$ALT" = "0,255,0" ] || fail "pad 56 is $ALT while Alt is held over it, expected green (info $INFO)"
xdotool mousemove --window "$SWIN" 44 86; sleep 0.3
xdotool mousedown 1; sleep 0.3; xdotool mouseup 1; sleep 0.3
xdotool keyup Alt_L; sleep 0.5

# EXIT ends the program with the screen still open.
app_exit
saved_steps_hold 3 'len(steps[0]) == 1 and steps[1] == [] and steps[2] == []' \
  "step 1 does not hold the note of pad 56 (info $INFO)"
echo "PASS (info $INFO)"
