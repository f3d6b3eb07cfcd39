#!/usr/bin/env bash
# The real application under Xvfb with no window manager answers a click at
# once, start after start: in each of STARTS starts (20 by default) a click
# on "CTRL SCREEN" brings up the controller screen with no further input
# coming, and a click on EXIT then ends the program. A click the program
# leaves unread until some other input arrives fails here.
set -u
. "$(dirname "$0")/xvfb_lib.sh"
xvfb_enter "xdotool import convert" "$0" "$@"
shift
APP="$1"; STARTS="${2:-20}"

for RUN in $(seq 1 "$STARTS"); do
  app_start "$APP"
  click "$MAIN" 61 137
  SWIN=$(wait_window '^ZELTO Controller Screen$')
  [ -n "$SWIN" ] || fail "start $RUN of $STARTS: a click on CTRL SCREEN went unanswered"
  click "$MAIN" 287 183
  app_ended || fail "start $RUN of $STARTS: a click on EXIT went unanswered"
  [ "$RC" -eq 0 ] || fail "start $RUN of $STARTS: exit status $RC"
done
echo "PASS: $STARTS starts answered both clicks"
