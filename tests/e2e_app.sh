#!/usr/bin/env bash
# End-to-end run of the real application under Xvfb: it starts with an empty
# home, shows one window "Zelto" of 350 x 205, refuses a second instance, and
# EXIT writes Zelto.xml and Zelto.dat. A screenshot is left in the build folder.
set -u
APP="$1"
OUT="${2:-.}"
command -v xvfb-run >/dev/null || { echo "xvfb-run missing: skipped"; exit 77; }
command -v xdotool >/dev/null || { echo "xdotool missing: skipped"; exit 77; }

HOME_DIR=$(mktemp -d)
trap 'rm -rf "$HOME_DIR"' EXIT
export HOME="$HOME_DIR" XDG_CONFIG_HOME="$HOME_DIR/.config"

cat > "$HOME_DIR/run.sh" <<'INNER'
#!/usr/bin/env bash
set -u
APP="$1"; OUT="$2"
fail() { echo "FAIL: $*"; kill "$PID" 2>/dev/null; exit 1; }
"$APP" > "$HOME/app.log" 2>&1 &
PID=$!
WIN=""
for i in $(seq 1 300); do
  WIN=$(xdotool search --name '^Zelto$' 2>/dev/null | head -1)
  [ -n "$WIN" ] && break
  sleep 0.1
done
[ -n "$WIN" ] || fail "no window named Zelto"
sleep 1.5
COUNT=$(xdotool search --name '^Zelto$' | wc -l)
[ "$COUNT" -eq 1 ] || fail "expected one window, found $COUNT"
eval "$(xdotool getwindowgeometry --shell "$WIN")"
[ "$WIDTH" -eq 350 ] && [ "$HEIGHT" -eq 205 ] || fail "window is ${WIDTH}x${HEIGHT}, expected 350x205"
command -v import >/dev/null && import -window root "$OUT/zelto-e2e.png" 2>/dev/null

# A second start hands over to the running instance and exits at once.
START=$(date +%s)
timeout 30 "$APP" > "$HOME/second.log" 2>&1
RC=$?
[ $RC -ne 124 ] || fail "second instance did not exit"
[ $(( $(date +%s) - START )) -le 20 ] || fail "second instance took too long"
kill -0 "$PID" 2>/dev/null || fail "first instance died"

# Click EXIT (236..339, 171..195 inside the content).
xdotool mousemove --window "$WIN" 287 183; sleep 0.2
xdotool mousedown 1; sleep 0.1; xdotool mouseup 1
for i in $(seq 1 300); do
  kill -0 "$PID" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$PID" 2>/dev/null && fail "EXIT did not end the program"
wait "$PID"
DAT="$XDG_CONFIG_HOME/Zelto/Zelto.dat"
XML="$XDG_CONFIG_HOME/Zelto/Zelto.xml"
[ -f "$XML" ] || fail "Zelto.xml not written"
[ -f "$DAT" ] || fail "Zelto.dat not written"
SIZE=$(stat -c %s "$DAT")
[ "$SIZE" -eq 7244 ] || fail "Zelto.dat is $SIZE bytes"
N=$(grep -c '<VALUE' "$XML")
[ "$N" -eq 84 ] || fail "Zelto.xml holds $N values"
echo "PASS"
INNER
chmod +x "$HOME_DIR/run.sh"
xvfb-run -a -s "-screen 0 1024x768x24" "$HOME_DIR/run.sh" "$APP" "$OUT"
