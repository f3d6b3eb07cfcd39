#!/usr/bin/env bash
# The controller screen in the real application under Xvfb: "CTRL SCREEN"
# clicked twice gives one window "ZELTO Controller Screen" of 400 x 400; a
# keyboard pad held down with the mouse lights on the screen and goes dark
# again when released. Runs once with the cell information on and once with
# it off; screenshots of the main window and of the screen are left in the
# build folder.
set -u
APP="$1"
OUT="${2:-.}"
command -v xvfb-run >/dev/null || { echo "xvfb-run missing: skipped"; exit 77; }
command -v xdotool >/dev/null || { echo "xdotool missing: skipped"; exit 77; }
command -v import >/dev/null || { echo "ImageMagick missing: skipped"; exit 77; }

HOME_DIR=$(mktemp -d)
trap 'rm -rf "$HOME_DIR"' EXIT

cat > "$HOME_DIR/run.sh" <<'INNER'
#!/usr/bin/env bash
set -u
APP="$1"; OUT="$2"; INFO="$3"
fail() { echo "FAIL (info $INFO): $*"; kill "$PID" 2>/dev/null; exit 1; }
wait_window() {
  local w=""
  for i in $(seq 1 300); do
    w=$(xdotool search --name "$1" 2>/dev/null | head -1)
    [ -n "$w" ] && break
    sleep 0.1
  done
  echo "$w"
}
click() {  # window x y (the window is raised first: the screen may cover it)
  xdotool windowraise "$1"; sleep 0.3
  xdotool mousemove --window "$1" "$2" "$3"; sleep 0.3
  xdotool mousedown 1; sleep 0.1; xdotool mouseup 1; sleep 0.3
}
# The colour of one pixel of a window, as "r,g,b".
pixel() {  # window x y file
  timeout 20 import -window "$1" "$4" 2>/dev/null
  convert "$4" -format '%[fx:int(255*p{'"$2"','"$3"'}.r)],%[fx:int(255*p{'"$2"','"$3"'}.g)],%[fx:int(255*p{'"$2"','"$3"'}.b)]' info:
}

mkdir -p "$XDG_CONFIG_HOME/Zelto"
cat > "$XDG_CONFIG_HOME/Zelto/Zelto.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="Controller Screen Info" val="$INFO"/>
</PROPERTIES>
XML

"$APP" > "$HOME/app.log" 2>&1 &
PID=$!
MAIN=$(wait_window '^Zelto$')
[ -n "$MAIN" ] || fail "no main window"
sleep 1.5
[ "$INFO" = 1 ] && timeout 20 import -window "$MAIN" "$OUT/zelto-main.png" 2>/dev/null

# "CTRL SCREEN" (10..112, 125..148 inside the content), twice.
click "$MAIN" 61 137
SWIN=$(wait_window '^ZELTO Controller Screen$')
[ -n "$SWIN" ] || fail "no controller screen window"
click "$MAIN" 61 137
sleep 0.5
# The second click brought the open screen to the front.
TOP=$(xdotool getwindowfocus 2>/dev/null)
[ "$TOP" = "$SWIN" ] || echo "note: focus is on $TOP after the second click"
COUNT=$(xdotool search --name '^ZELTO Controller Screen$' | wc -l)
[ "$COUNT" -eq 1 ] || fail "expected one screen window, found $COUNT"
eval "$(xdotool getwindowgeometry --shell "$SWIN")"
[ "$WIDTH" -eq 400 ] && [ "$HEIGHT" -eq 400 ] || fail "screen is ${WIDTH}x${HEIGHT}, expected 400x400"
timeout 20 import -window "$SWIN" "$OUT/zelto-screen-info$INFO.png" 2>/dev/null

# Pad 56 (the lowest left keyboard pad, cell 12..49 x 351..388): a point in
# the lower right of the cell, clear of the captions.
X=44; Y=384
BEFORE=$(pixel "$SWIN" $X $Y "$HOME/before.png")
[ "$BEFORE" = "128,128,128" ] || fail "pad 56 is $BEFORE before the press, expected grey"
xdotool windowraise "$SWIN"; sleep 0.3
xdotool mousemove --window "$SWIN" $X $Y; sleep 0.3
xdotool mousedown 1; sleep 0.5
HELD=$(pixel "$SWIN" $X $Y "$OUT/zelto-screen-pressed-info$INFO.png")
xdotool mouseup 1; sleep 0.5
AFTER=$(pixel "$SWIN" $X $Y "$HOME/after.png")
[ "$HELD" = "0,255,0" ] || fail "pad 56 is $HELD while held, expected green"
[ "$AFTER" = "128,128,128" ] || fail "pad 56 is $AFTER after the release, expected grey"

# EXIT (236..339, 171..195) ends the program with the screen still open.
click "$MAIN" 287 183
for i in $(seq 1 300); do
  kill -0 "$PID" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$PID" 2>/dev/null && fail "EXIT did not end the program"
wait "$PID"
echo "PASS (info $INFO)"
INNER
chmod +x "$HOME_DIR/run.sh"

for INFO in 1 0; do
  RUN_HOME="$HOME_DIR/home$INFO"
  mkdir -p "$RUN_HOME"
  HOME="$RUN_HOME" XDG_CONFIG_HOME="$RUN_HOME/.config" \
    xvfb-run -a -s "-screen 0 1024x768x24" "$HOME_DIR/run.sh" "$APP" "$OUT" "$INFO" || exit 1
done
