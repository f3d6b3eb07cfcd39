# Shared by the tests that run the real application on a virtual display.
# A test script sources this file and calls xvfb_enter with the tools it
# needs: outside the display that checks them, makes a fresh home and runs the
# script again inside a display with "--inner", ending with its result; inside
# it returns, and the script drops "--inner" and runs the test:
#
#   . "$(dirname "$0")/xvfb_lib.sh"
#   xvfb_enter "xdotool" "$0" "$@"
#   shift
#   ... the test, with app_start, wait_window, click, app_exit, fail ...

XVFB_SCREEN="-screen 0 1024x768x24"

# Skip the test (exit 77) when one of the tools is missing.
xvfb_need() {
  local tool
  for tool in xvfb-run "$@"; do
    command -v "$tool" >/dev/null || { echo "$tool missing: skipped"; exit 77; }
  done
}

# A temporary home, removed when the script ends, with the settings folder in it.
xvfb_fresh_home() {
  XVFB_HOME=$(mktemp -d)
  trap 'rm -rf "$XVFB_HOME"' EXIT
  export HOME="$XVFB_HOME" XDG_CONFIG_HOME="$XVFB_HOME/.config"
}

# Run a command on a fresh virtual display.
xvfb_run() {
  xvfb-run -a -s "$XVFB_SCREEN" "$@"
}

# Outside the display: check the tools, make a fresh home and run the script
# again inside a display, then end with its result. Inside: nothing.
xvfb_enter() {  # "tool..." script args...
  local tools="$1" script="$2"
  shift 2
  [ "${1:-}" = --inner ] && return 0
  # shellcheck disable=SC2086
  xvfb_need $tools
  xvfb_fresh_home
  xvfb_run "$script" --inner "$@"
  exit $?
}

# ---- inside the display ----------------------------------------------------

# Print FAIL with the reason and the end of the application's log, stop the
# application, and end the test.
fail() {
  echo "FAIL: $*"
  [ -f "$HOME/app.log" ] && tail -20 "$HOME/app.log"
  [ -n "${PID:-}" ] && kill "$PID" 2>/dev/null
  exit 1
}

# The id of the window whose name matches the pattern; empty when none shows
# within 30 s. A window that switches to the native title bar is made anew
# right after it first shows, so the id is read again once that has passed.
wait_window() {
  local w="" i
  for i in $(seq 1 300); do
    w=$(xdotool search --name "$1" 2>/dev/null | head -1)
    [ -n "$w" ] && break
    sleep 0.1
  done
  if [ -n "$w" ]; then
    sleep 0.5
    w=$(xdotool search --name "$1" 2>/dev/null | tail -1)
  fi
  echo "$w"
}

# Start the application (its output in $HOME/app.log) and wait for the main
# window: sets PID and MAIN.
app_start() {
  "$1" > "$HOME/app.log" 2>&1 &
  PID=$!
  MAIN=$(wait_window '^Zelto$')
  [ -n "$MAIN" ] || fail "no window named Zelto"
}

# Left click at x y inside a window, raised first (another may cover it).
# xdotool clicks are done in steps: move, then press, then release.
click() {
  xdotool windowraise "$1"; sleep 0.3
  xdotool mousemove --window "$1" "$2" "$3"; sleep 0.3
  xdotool mousedown 1; sleep 0.1; xdotool mouseup 1; sleep 0.3
}

# Click EXIT (236..339, 171..195 inside the main window) and wait until the
# program has ended; a loaded machine can take a while to write its files.
app_exit() {
  local i
  click "$MAIN" 287 183
  for i in $(seq 1 600); do
    kill -0 "$PID" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$PID" 2>/dev/null && fail "EXIT did not end the program"
  wait "$PID"
}

# Check the notes of track 0's first steps in a sequence file against a
# Python condition over "steps" (a list of note lists, step 1 first).
check_steps() {  # file count condition
  python3 - "$1" "$2" "$3" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
steps = [[n for n in data[s * 14:s * 14 + 6] if n != 255] for s in range(int(sys.argv[2]))]
print("track 0, steps 1-%d:" % len(steps), steps)
sys.exit(0 if eval(sys.argv[3]) else 1)
PY
}

# After EXIT: the saved Zelto.dat exists and its first COUNT steps of track 0
# meet CONDITION (as in check_steps); else the test fails with MESSAGE.
saved_steps_hold() {  # count condition message
  local dat="$XDG_CONFIG_HOME/Zelto/Zelto.dat"
  [ -f "$dat" ] || fail "Zelto.dat not written"
  check_steps "$dat" "$1" "$2" || fail "$3"
}
