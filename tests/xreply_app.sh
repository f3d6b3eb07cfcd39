#!/usr/bin/env bash
# The real application under Xvfb, idle, makes no more X requests that wait
# for the server's reply than the framework does on its own: its focus check
# (about one every 1.7 s) and, while a juce::TextEditor exists (the script
# component keeps two), its pointer poll (ten a second). A round trip made
# on a path that runs often on the message thread lets the input that
# arrives meanwhile wait unread. A preloaded library (XReplyCount) logs
# every such request; they are counted while the main window alone is open,
# then with the controller screen open too.
set -u
. "$(dirname "$0")/xvfb_lib.sh"
xvfb_enter "xdotool import convert" "$0" "$@"
shift
APP="$1"; COUNTER="$2"
SECONDS_IDLE=8
# The framework's own rate (about eleven a second) with room to spare; a
# 10 ms timer making one adds a hundred a second.
ALLOWED=$(( 20 * SECONDS_IDLE ))

LOG="$HOME/xreply.log"
: > "$LOG"
# The counter is loaded before a sanitizer's run time; it replaces nothing
# of it.
app_start env XREPLY_COUNT_LOG="$LOG" LD_PRELOAD="$COUNTER" \
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" "$APP"

# The round trips while the program idles for SECONDS_IDLE.
idle_count() {  # what
  local before after
  before=$(wc -l < "$LOG")
  sleep "$SECONDS_IDLE"
  after=$(wc -l < "$LOG")
  echo "$1: $(( after - before )) requests waiting for a reply in $SECONDS_IDLE s (at most $ALLOWED)" >&2
  [ $(( after - before )) -le "$ALLOWED" ]
}

[ "$(wc -l < "$LOG")" -gt 0 ] || fail "the counter logged nothing: it is not loaded"
idle_count "main window" || fail "too many round trips with the main window idle"
click "$MAIN" 61 137
SWIN=$(wait_window '^ZELTO Controller Screen$')
[ -n "$SWIN" ] || fail "no controller screen"
wait_painted "$SWIN" || fail "the controller screen was not drawn"
idle_count "controller screen open" || fail "too many round trips with the controller screen open"
app_exit
echo "PASS"
