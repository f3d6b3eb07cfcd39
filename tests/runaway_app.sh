#!/usr/bin/env bash
# A script that runs away on every event of its own 10 ms timer, on the real
# application under Xvfb with a fresh home: after its first time-out the
# main window answers a click on "JAVASCRIPT" (the script window opens and
# its log says the script was stopped), and EXIT still ends the program with
# its files written.
set -u
. "$(dirname "$0")/xvfb_lib.sh"
xvfb_enter "xdotool" "$0" "$@"
shift
APP="$1"; OUT="${2:-.}"

DIR="$XDG_CONFIG_HOME/Zelto"
mkdir -p "$DIR"
cat > "$DIR/Zelto.js" <<'JS'
if (zelto.eventType == E_STARTUP) { zelto.regEvents = E_TIMER; zelto.setTimer(1, 10); }
else { zelto.setTimer(1, 10); while (true) {} }
JS

app_start "$APP"
# The first timer run ends at its one-second limit: wait until the program
# has spent more than that running it.
START_TICKS=$(cpu_ticks)
END=$(deadline)
while [ $(( $(cpu_ticks) - START_TICKS )) -le $(( 3 * $(getconf CLK_TCK) / 2 )) ]; do
  before "$END" || fail "the script did not run away"
  sleep 0.1
done
click "$MAIN" 174 137
JSW=$(wait_window '^ZELTO JavaScript Interpreter$')
[ -n "$JSW" ] || fail "the main window did not answer a click"
command -v import >/dev/null && import -window root "$OUT/zelto-runaway.png" 2>/dev/null

app_exit
[ -f "$DIR/Zelto.dat" ] || fail "Zelto.dat not written"
grep -q "while (true)" "$DIR/Zelto.js" || fail "Zelto.js not kept"
echo "PASS"
