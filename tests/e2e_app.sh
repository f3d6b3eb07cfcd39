#!/usr/bin/env bash
# End-to-end run of the real application under Xvfb: it starts with an empty
# home, shows one window "Zelto" of 350 x 205, refuses a second instance, and
# EXIT writes Zelto.xml and Zelto.dat. A screenshot is left in the build folder.
set -u
. "$(dirname "$0")/xvfb_lib.sh"
xvfb_enter "xdotool" "$0" "$@"
shift
APP="$1"; OUT="${2:-.}"

app_start "$APP"
COUNT=$(xdotool search --onlyvisible --name '^Zelto$' | wc -l)
[ "$COUNT" -eq 1 ] || fail "expected one window, found $COUNT"
eval "$(xdotool getwindowgeometry --shell "$MAIN")"
[ "$WIDTH" -eq 350 ] && [ "$HEIGHT" -eq 205 ] || fail "window is ${WIDTH}x${HEIGHT}, expected 350x205"
command -v import >/dev/null && import -window root "$OUT/zelto-e2e.png" 2>/dev/null

# A second start hands over to the running instance and exits.
timeout "$WAIT_SECONDS" "$APP" > "$HOME/second.log" 2>&1
RC=$?
[ $RC -ne 124 ] || fail "second instance did not exit"
kill -0 "$PID" 2>/dev/null || fail "first instance died"

app_exit
DAT="$XDG_CONFIG_HOME/Zelto/Zelto.dat"
XML="$XDG_CONFIG_HOME/Zelto/Zelto.xml"
[ -f "$XML" ] || fail "Zelto.xml not written"
[ -f "$DAT" ] || fail "Zelto.dat not written"
SIZE=$(stat -c %s "$DAT")
[ "$SIZE" -eq 7244 ] || fail "Zelto.dat is $SIZE bytes"
N=$(grep -c '<VALUE' "$XML")
[ "$N" -eq 84 ] || fail "Zelto.xml holds $N values"
echo "PASS"
