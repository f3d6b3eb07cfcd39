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

# JUCE's single-instance lock (/var/tmp/juceAppLock_Zelto) is shared by every
# copy of the program on the machine. As root, the script runs again in a
# mount namespace of its own with a private /var/tmp, so another copy running
# elsewhere neither stops this one nor is stopped by it. Without root or
# unshare it runs as it is, sharing the lock.
if [ "${1:-}" != --inner ] && [ -z "${ZELTO_PRIVATE_VAR_TMP:-}" ] && [ "$(id -u)" -eq 0 ] \
   && command -v unshare >/dev/null && unshare -m --propagation private true 2>/dev/null; then
  export ZELTO_PRIVATE_VAR_TMP=1
  # shellcheck disable=SC2016
  exec unshare -m --propagation private -- sh -c \
    'mount -t tmpfs -o mode=1777 tmpfs /var/tmp || echo "no private /var/tmp: the lock is shared" >&2; exec "$0" "$@"' \
    "$0" "$@"
fi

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

# What a test waits for, it waits for until it holds or a deadline passes:
# WAIT_SECONDS (60 by default, a busy machine running a sanitizer build is
# slow), never for a fixed time followed by a check.
WAIT_SECONDS="${WAIT_SECONDS:-60}"

# The end of a deadline of the given seconds (WAIT_SECONDS when none) from now;
# `before END` holds until it has passed.
deadline() { echo $(( $(date +%s) + ${1:-$WAIT_SECONDS} )); }
before() { [ "$(date +%s)" -lt "$1" ]; }

# The id of the shown (mapped) window whose name matches the pattern; empty
# when none shows before the deadline. A window made anew for the native
# title bar replaces one that was never shown, so the id found is the one
# that stays.
shown_window() {
  xdotool search --onlyvisible --name "$1" 2>/dev/null | tail -1
}
wait_window() {  # pattern [seconds]
  local end w
  end=$(deadline "${2:-}")
  while w=$(shown_window "$1"); [ -z "$w" ]; do
    before "$end" || break
    sleep 0.1
  done
  echo "$w"
}

# Wait until no shown window matches the pattern; false at the deadline.
wait_window_gone() {  # pattern [seconds]
  local end
  end=$(deadline "${2:-}")
  while [ -n "$(shown_window "$1")" ]; do
    before "$end" || return 1
    sleep 0.1
  done
}

# The colour of one pixel of a window, as "r,g,b"; the window's picture is
# left in the file. Empty when the window cannot be read.
pixel() {  # window x y file
  timeout 20 import -window "$1" "$4" 2>/dev/null || return 0
  convert "$4" -format '%[fx:int(255*p{'"$2"','"$3"'}.r)],%[fx:int(255*p{'"$2"','"$3"'}.g)],%[fx:int(255*p{'"$2"','"$3"'}.b)]' info: 2>/dev/null
}

# The colour of the pixel once it is the expected one, or the one it has at
# the deadline.
pixel_becomes() {  # window x y file expected [seconds]
  local end seen
  end=$(deadline "${6:-}")
  while seen=$(pixel "$1" "$2" "$3" "$4"); [ "$seen" != "$5" ]; do
    before "$end" || break
    sleep 0.2
  done
  echo "$seen"
}

# Wait until the window's place on the screen shows a drawn picture (more
# than one colour): the window's own, or that of a window drawn over it (the
# server keeps no picture of a covered part, which reads as one colour);
# false at the deadline.
wait_painted() {  # window [seconds]
  local end shot="$HOME/painted.png" colours X Y WIDTH HEIGHT
  end=$(deadline "${2:-}")
  while :; do
    colours=0
    eval "$(xdotool getwindowgeometry --shell "$1" 2>/dev/null | grep -E '^(X|Y|WIDTH|HEIGHT)=')"
    [ -n "${WIDTH:-}" ] && timeout 20 import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" "$shot" 2>/dev/null \
      && colours=$(convert "$shot" -format %k info: 2>/dev/null)
    [ "${colours:-0}" -gt 1 ] && return 0
    before "$end" || return 1
    sleep 0.2
  done
}

# Start the application (its output in $HOME/app.log) and wait until its
# main window is shown and drawn (or a window of the program drawn over it),
# so that its message loop runs: sets PID and MAIN. The command may start
# with `env`.
app_start() {  # command...
  "$@" > "$HOME/app.log" 2>&1 &
  PID=$!
  MAIN=$(wait_window '^Zelto$')
  [ -n "$MAIN" ] || fail "no window named Zelto"
  wait_painted "$MAIN" || fail "the main window was not drawn"
}

# Wait until the program has ended; false at the deadline. Sets RC to its
# exit status.
app_ended() {  # [seconds]
  local end
  end=$(deadline "${1:-}")
  while kill -0 "$PID" 2>/dev/null; do
    before "$end" || return 1
    sleep 0.1
  done
  wait "$PID"
  RC=$?
  return 0
}

# The processor time the program has used so far, in clock ticks.
cpu_ticks() {
  awk '{ print $14 + $15 }' "/proc/$PID/stat" 2>/dev/null || echo 0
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
  click "$MAIN" 287 183
  app_ended || fail "EXIT did not end the program"
}

# Give the main component the keyboard focus and enter a note into step 1 of
# track 1 (the Proceed key held with a note key).
enter_note() {
  xdotool windowfocus --sync "$MAIN" 2>/dev/null || xdotool windowfocus "$MAIN"
  sleep 0.3
  xdotool mousemove --window "$MAIN" 340 10; sleep 0.2
  xdotool mousedown 1; sleep 0.1; xdotool mouseup 1; sleep 0.3
  xdotool keydown Right; sleep 0.2
  xdotool keydown q; sleep 0.2
  xdotool keyup q; sleep 0.2
  xdotool keyup Right; sleep 0.3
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
