#!/usr/bin/env bash
# The computer keyboard on the real application under Xvfb, with an empty
# home: "RGT" held with a note key enters the note into the target step and
# the next hold moves on to the next step; Tab (the Loop key) leaves the
# keyboard focus on the main window; a key held past the auto-repeat delay is
# one press and one release. EXIT writes Zelto.dat, which holds the notes.
set -u
. "$(dirname "$0")/xvfb_lib.sh"
xvfb_enter "xdotool python3" "$0" "$@"
shift
APP="$1"; OUT="${2:-.}"

app_start "$APP"
# No window manager here: give the window the input focus, then click the
# main component's background as a user would, so it holds the keyboard focus.
xdotool windowfocus --sync "$MAIN" 2>/dev/null || xdotool windowfocus "$MAIN"
sleep 0.3
xdotool mousemove --window "$MAIN" 340 10; sleep 0.2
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

app_exit
saved_steps_hold 5 'all(len(steps[s]) == 1 for s in range(3)) and steps[3] == [] and steps[4] == [] and steps[0][0] < steps[1][0] < steps[2][0]' \
  "Zelto.dat does not hold the entered notes"
echo "PASS"
