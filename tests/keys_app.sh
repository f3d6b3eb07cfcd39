#!/usr/bin/env bash
# The computer keyboard on the real application under Xvfb, with an empty
# home: "RGT" held with a note key enters the note into the target step and
# the next hold moves on to the next step; Tab (the Loop key) leaves the
# keyboard focus on the main window; a key held past the auto-repeat delay is
# one press and one release. EXIT writes Zelto.dat, which holds the notes.
set -u
APP="$1"
OUT="${2:-.}"
command -v xvfb-run >/dev/null || { echo "xvfb-run missing: skipped"; exit 77; }
command -v xdotool >/dev/null || { echo "xdotool missing: skipped"; exit 77; }
command -v python3 >/dev/null || { echo "python3 missing: skipped"; exit 77; }

HOME_DIR=$(mktemp -d)
trap 'rm -rf "$HOME_DIR"' EXIT
export HOME="$HOME_DIR" XDG_CONFIG_HOME="$HOME_DIR/.config"

cat > "$HOME_DIR/run.sh" <<'INNER'
#!/usr/bin/env bash
set -u
APP="$1"; OUT="$2"
fail() { echo "FAIL: $*"; tail -20 "$HOME/app.log"; kill "$PID" 2>/dev/null; exit 1; }
"$APP" > "$HOME/app.log" 2>&1 &
PID=$!
WIN=""
for i in $(seq 1 300); do
  WIN=$(xdotool search --name '^Zelto$' 2>/dev/null | head -1)
  [ -n "$WIN" ] && break
  sleep 0.1
done
[ -n "$WIN" ] || fail "no window named Zelto"
sleep 2
# No window manager here: give the window the input focus, then click the
# main component's background as a user would, so it holds the keyboard focus.
xdotool windowfocus --sync "$WIN" 2>/dev/null || xdotool windowfocus "$WIN"
sleep 0.3
xdotool mousemove --window "$WIN" 340 10; sleep 0.2
xdotool mousedown 1; sleep 0.1; xdotool mouseup 1; sleep 0.3

# Hold the Proceed key, play a note key, let both go.
enter() {
  xdotool keydown Right; sleep 0.2
  xdotool keydown "$1"; sleep "${2:-0.2}"
  xdotool keyup "$1"; sleep 0.2
  xdotool keyup Right; sleep 0.3
}
enter q
# Tab is the Loop key: twice, so the loop display is as it was.
xdotool key Tab; sleep 0.3
xdotool key Tab; sleep 0.3
enter w
# Held past the auto-repeat delay: a second press would take the note out again.
enter e 1.5
command -v import >/dev/null && import -window root "$OUT/zelto-keys.png" 2>/dev/null

# Click EXIT (236..339, 171..195 inside the content).
xdotool mousemove --window "$WIN" 287 183; sleep 0.2
xdotool mousedown 1; sleep 0.1; xdotool mouseup 1
# A loaded machine can take a while to write everything and close.
for i in $(seq 1 600); do
  kill -0 "$PID" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$PID" 2>/dev/null && fail "EXIT did not end the program"
wait "$PID"
DAT="$XDG_CONFIG_HOME/Zelto/Zelto.dat"
[ -f "$DAT" ] || fail "Zelto.dat not written"
python3 - "$DAT" <<'PY' || fail "Zelto.dat does not hold the entered notes"
import sys
data = open(sys.argv[1], "rb").read()
def notes(step):
    return [n for n in data[step * 14:step * 14 + 6] if n != 255]
steps = [notes(s) for s in range(5)]
print("track 0, steps 0-4:", steps)
ok = all(len(steps[s]) == 1 for s in range(3)) and steps[3] == [] and steps[4] == []
ok = ok and steps[0][0] < steps[1][0] < steps[2][0]
sys.exit(0 if ok else 1)
PY
echo "PASS"
INNER
chmod +x "$HOME_DIR/run.sh"
xvfb-run -a -s "-screen 0 1024x768x24" "$HOME_DIR/run.sh" "$APP" "$OUT"
