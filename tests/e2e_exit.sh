#!/usr/bin/env bash
# What the real application leaves behind when it ends, under Xvfb with a
# window manager, each run in a fresh home:
#  1. SIGTERM (and SIGINT) end it the way the close button does: the exit
#     files are written, with the note entered during the run.
#  2. Zelto.dat is a link into a folder that is gone: the close button
#     brings up "Zelto could not save"; "Stay" keeps the program running;
#     once the folder is back, the close button writes through the link.
#  3. The same, answered with "Quit without saving": the program ends and
#     nothing is written.
#  3a. The settings folder made read-only while the program runs: the
#     question opens with the focus on "Stay"; Space, Return and Escape
#     answer "Stay", Return also with the focus moved to "Quit without
#     saving"; once the folder is writable again, the close button saves
#     the note entered. Space with the focus on "Quit without saving" quits
#     without saving.
#  3b. The quit asked on the computer keys (pad 39 held, F4) with the folder
#     read-only: "Stay" gives the controller screen its picture back.
#  4. Damaged Zelto.xml, Zelto.dat and Zelto.js at start: a window tells of
#     them once the main window shows; each is kept as .bad.
#  5. Auto resume off with a saved sequence: a start that enters nothing
#     leaves Zelto.dat as it is; a start that enters a note saves it and
#     keeps the saved sequence as Zelto.dat.bak; a third start loses nothing.
# Screenshots of the two windows are left in the output folder.
set -u
. "$(dirname "$0")/xvfb_lib.sh"
if [ "${1:-}" != --inner ]; then
  xvfb_need xdotool jwm python3 xprop
  xvfb_fresh_home
  APP="$1"; OUT="${2:-.}"
  # EXIT_CASES runs only the cases it names.
  for CASE in ${EXIT_CASES:-signal stay quit keys padstay damaged resumeoff}; do
    RUN_HOME="$XVFB_HOME/$CASE"
    mkdir -p "$RUN_HOME"
    echo "== $CASE"
    HOME="$RUN_HOME" XDG_CONFIG_HOME="$RUN_HOME/.config" xvfb_run "$0" --inner "$CASE" "$APP" "$OUT"
    case $? in
      0) ;;
      77) echo "$CASE: skipped" ;;
      *) exit 1 ;;
    esac
  done
  echo "PASS"
  exit 0
fi
shift
CASE="$1"; APP="$2"; OUT="${3:-.}"
DIR="$XDG_CONFIG_HOME/Zelto"
mkdir -p "$DIR"

# A window manager, so the main window has a title bar with a close button.
# Its close action is bound to Alt+F4: the same request to close that the
# close button sends, without hunting for the button's pixels.
echo '<?xml version="1.0"?><JWM><Key mask="A" key="F4">close</Key></JWM>' > "$HOME/jwmrc"
# The window manager is up once it names its check window on the root; one
# that ended before that (it can lose a race for the new display) is started
# again.
WM=""
trap 'kill $WM 2>/dev/null' EXIT
END=$(deadline)
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
  if [ -z "$WM" ] || ! kill -0 "$WM" 2>/dev/null; then
    [ -n "$WM" ] && { echo "the window manager ended; starting it again:"; tail -3 "$HOME/jwm.log"; }
    jwm -f "$HOME/jwmrc" > "$HOME/jwm.log" 2>&1 &
    WM=$!
  fi
  before "$END" || { tail -5 "$HOME/jwm.log"; fail "the window manager did not start"; }
  sleep 0.1
done

# Is the window the one the window manager has made active?
is_active() {  # window
  local a
  a=$(xprop -root _NET_ACTIVE_WINDOW 2>/dev/null | awk '{ print $NF }')
  case "$a" in 0x[0-9a-fA-F]*) [ "$((a))" -eq "$1" ] ;; *) return 1 ;; esac
}

# Alt+F4 closes the window the window manager has made active: the main
# window is made active, and the key is sent once the window manager says it
# is (on a busy machine that can take a while after the window first shows).
close_window() {
  local end
  end=$(deadline)
  until is_active "$MAIN"; do
    kill -0 "$PID" 2>/dev/null || fail "the program has ended"
    before "$end" || fail "the window manager did not make the main window active"
    xdotool windowactivate "$MAIN" 2>/dev/null
    sleep 0.2
  done
  xdotool key alt+F4
}

# Wait until the program has ended (sets RC); false at the deadline.
ended() { app_ended; }

# The window the program asks or tells in: sets Q to its id, or fails.
question_window() {
  Q=$(wait_window "$1")
  [ -n "$Q" ] || fail "no window \"$1\""
}

# Click a point of a window given as fractions of its width and height.
click_at() {  # window fx fy
  eval "$(xdotool getwindowgeometry --shell "$1")"
  local x y
  x=$(python3 -c "print(int($WIDTH * $2))"); y=$(python3 -c "print(int($HEIGHT * $3))")
  click "$1" "$x" "$y"
}

# The settings folder read-only, and writable again. Root writes anyway: for
# root the folder is bound read-only onto itself, in the mount namespace of
# its own xvfb_lib.sh gives root (without one the case is skipped).
read_only() {
  if [ "$(id -u)" -ne 0 ]; then
    chmod a-w "$DIR"
  elif [ -n "${ZELTO_PRIVATE_VAR_TMP:-}" ]; then
    mount --bind "$DIR" "$DIR" && mount -o remount,bind,ro "$DIR" || fail "the folder could not be made read-only"
    trap 'umount "$DIR" 2>/dev/null; kill $WM 2>/dev/null' EXIT
  else
    echo "no mount namespace of its own for a read-only folder: skipped"
    kill "$PID" 2>/dev/null
    exit 77
  fi
  touch "$DIR/probe" 2>/dev/null && fail "the folder is still writable"
}
writable() {
  if [ "$(id -u)" -ne 0 ]; then chmod u+w "$DIR"; else umount "$DIR" || fail "the folder stays read-only"; fi
}

# Press keys in the question once the window manager has made it active,
# as it does with a new window (the focus inside it is the program's own).
key_in_question() {  # key...
  local end
  end=$(deadline)
  until is_active "$Q"; do
    before "$end" || fail "the window manager did not make the question active"
    sleep 0.1
  done
  xdotool key "$@"
}

# Keys that answer "Stay": the question goes, and the program runs on (the
# next close asks again, or saves).
keys_stay() {  # what key...
  local what="$1"
  shift
  key_in_question "$@"
  wait_window_gone '^Zelto could not save$' || fail "$what did not answer the question"
  echo "$what: the question went"
}

# The button of the question: "Quit without saving" is the left one of the
# two centred at its foot, "Stay" the right one.
QUIT_X=0.40; STAY_X=0.60; BUTTONS_Y=0.88

case "$CASE" in
signal)
  for SIG in TERM INT; do
    rm -f "$DIR"/Zelto.*
    # As from a terminal: a background job of a script starts with SIGINT
    # ignored, and an ignored signal stays ignored.
    app_start env --default-signal=INT "$APP"
    enter_note
    kill -s "$SIG" "$PID"
    ended || fail "SIG$SIG did not end the program"
    [ "$RC" -eq 0 ] || fail "SIG$SIG: exit status $RC"
    [ -f "$DIR/Zelto.xml" ] || fail "SIG$SIG: Zelto.xml not written"
    [ -f "$DIR/Zelto.js" ] || fail "SIG$SIG: Zelto.js not written"
    saved_steps_hold 1 'len(steps[0]) == 1' "SIG$SIG: Zelto.dat does not hold the entered note"
    echo "SIG$SIG: exit files written"
  done
  ;;

stay)
  GONE="$HOME/drive"
  ln -s "$GONE/Zelto.dat" "$DIR/Zelto.dat"
  app_start "$APP"
  enter_note
  close_window
  question_window '^Zelto could not save$'
  wait_painted "$Q" || fail "the question was not drawn"
  command -v import >/dev/null && import -window root "$OUT/zelto-exit-failed-save.png" 2>/dev/null
  click_at "$Q" "$STAY_X" "$BUTTONS_Y"
  wait_window_gone '^Zelto could not save$' || fail "Stay did not close the question"
  kill -0 "$PID" 2>/dev/null || fail "Stay ended the program"
  [ -L "$DIR/Zelto.dat" ] || fail "the link was replaced"
  [ -e "$GONE" ] && fail "the missing folder was made"
  mkdir "$GONE"
  close_window
  ended || fail "the close button did not end the program once the folder was back"
  [ -L "$DIR/Zelto.dat" ] || fail "the link was replaced"
  check_steps "$GONE/Zelto.dat" 1 'len(steps[0]) == 1' || fail "the note did not reach the file behind the link"
  ;;

quit)
  GONE="$HOME/drive"
  ln -s "$GONE/Zelto.dat" "$DIR/Zelto.dat"
  app_start "$APP"
  close_window
  question_window '^Zelto could not save$'
  wait_painted "$Q" || fail "the question was not drawn"
  click_at "$Q" "$QUIT_X" "$BUTTONS_Y"
  ended || fail "\"Quit without saving\" did not end the program"
  [ -L "$DIR/Zelto.dat" ] || fail "the link was replaced"
  [ -e "$GONE" ] && fail "the missing folder was made"
  ;;

keys)
  app_start "$APP"
  enter_note
  read_only
  for KEYS in "Return:Return" "Escape:Escape" "Space:space" "Tab then Return:Tab Return"; do
    close_window
    question_window '^Zelto could not save$'
    wait_painted "$Q" || fail "the question was not drawn"
    [ -n "${WHAT:-}" ] && echo "$WHAT: stayed"
    WHAT=${KEYS%%:*}
    # shellcheck disable=SC2086
    keys_stay "${KEYS%%:*}" ${KEYS#*:}
  done
  writable
  close_window
  ended || fail "the close button did not end the program once the folder was writable"
  echo "$WHAT: stayed"
  [ "$RC" -eq 0 ] || fail "exit status $RC"
  saved_steps_hold 1 'len(steps[0]) == 1' "the note entered was not saved"

  # Space with the focus moved to "Quit without saving" quits without saving.
  rm -f "$DIR"/Zelto.*
  app_start "$APP"
  enter_note
  read_only
  close_window
  question_window '^Zelto could not save$'
  wait_painted "$Q" || fail "the question was not drawn"
  key_in_question Tab space
  ended || fail "Space on \"Quit without saving\" did not end the program"
  [ "$RC" -eq 0 ] || fail "exit status $RC"
  writable
  [ -e "$DIR/Zelto.dat" ] && fail "Zelto.dat was written"
  ;;

padstay)
  command -v compare >/dev/null && command -v import >/dev/null || { echo "ImageMagick missing: skipped"; exit 77; }
  app_start "$APP"
  # "CTRL SCREEN" (10..112, 125..148 inside the main window).
  click "$MAIN" 61 137
  SWIN=$(wait_window '^ZELTO Controller Screen$')
  [ -n "$SWIN" ] || fail "no controller screen window"
  # Side by side: no window covers the screen (nor does the question, shown
  # over the main window).
  xdotool windowmove "$SWIN" 0 0 windowmove "$MAIN" 560 0
  wait_painted "$SWIN" || fail "the controller screen was not drawn"
  # The screen's picture once two looks at it agree.
  screen_picture() {  # file
    local end
    end=$(deadline)
    timeout 20 import -window "$SWIN" "$1" 2>/dev/null
    until timeout 20 import -window "$SWIN" "$HOME/again.png" 2>/dev/null \
          && [ "$(compare -metric AE "$1" "$HOME/again.png" null: 2>&1)" = 0 ]; do
      before "$end" || fail "the controller screen's picture does not settle"
      cp "$HOME/again.png" "$1"
    done
  }
  # The number of pixels two pictures differ in.
  differ() { compare -metric AE "$1" "$2" null: 2>&1; }
  screen_picture "$HOME/screen-before.png"
  read_only
  # The quit on the computer keys: "8" (pad 39) held, "." (F4), with the
  # keyboard focus on the main window (a click on its background).
  click "$MAIN" 340 10
  xdotool keydown 8; sleep 0.2
  xdotool key period; sleep 0.2
  xdotool keyup 8
  question_window '^Zelto could not save$'
  wait_painted "$Q" || fail "the question was not drawn"
  screen_picture "$HOME/screen-quit.png"
  [ "$(differ "$HOME/screen-before.png" "$HOME/screen-quit.png")" != 0 ] || fail "the screen shows no quit picture"
  cp "$HOME/screen-quit.png" "$OUT/zelto-screen-quit.png" 2>/dev/null
  click_at "$Q" "$STAY_X" "$BUTTONS_Y"
  wait_window_gone '^Zelto could not save$' || fail "Stay did not close the question"
  kill -0 "$PID" 2>/dev/null || fail "Stay ended the program"
  END=$(deadline)
  until screen_picture "$HOME/screen-after.png"; [ "$(differ "$HOME/screen-before.png" "$HOME/screen-after.png")" = 0 ]; do
    before "$END" || { cp "$HOME/screen-after.png" "$OUT/zelto-screen-after-stay.png" 2>/dev/null;
                       fail "after Stay the controller screen does not show its picture from before the quit"; }
    sleep 0.2
  done
  writable
  app_exit
  [ "$RC" -eq 0 ] || fail "exit status $RC"
  ;;

damaged)
  printf '<PROPERTIES><VALUE name="BPM" val=' > "$DIR/Zelto.xml"
  head -c 100 /dev/zero > "$DIR/Zelto.dat"
  printf 'var a = "\xff";\n' > "$DIR/Zelto.js"
  cp "$DIR/Zelto.js" "$HOME/damaged.js"
  app_start "$APP"
  question_window '^Zelto: damaged files? (was|were) put aside$'
  wait_painted "$Q" || fail "the notice was not drawn"
  command -v import >/dev/null && import -window root "$OUT/zelto-start-damaged-files.png" 2>/dev/null
  xdotool windowfocus "$Q" 2>/dev/null; sleep 0.3
  xdotool key Return
  wait_window_gone '^Zelto: damaged files? (was|were) put aside$' || fail "Return did not close the notice"
  for f in Zelto.xml Zelto.dat Zelto.js; do
    [ -f "$DIR/$f.bad" ] || fail "$f was not kept as $f.bad"
  done
  [ "$(stat -c %s "$DIR/Zelto.dat.bad")" -eq 100 ] || fail "Zelto.dat.bad is not the damaged file"
  close_window
  ended || fail "the close button did not end the program"
  [ "$(stat -c %s "$DIR/Zelto.dat")" -eq 7244 ] || fail "no fresh Zelto.dat"
  cmp -s "$HOME/damaged.js" "$DIR/Zelto.js.bad" || fail "Zelto.js.bad is not the damaged file"
  cmp -s "$HOME/damaged.js" "$DIR/Zelto.js" && fail "the damaged Zelto.js is still in place"
  ;;
resumeoff)
  # A saved sequence (notes 40 and 43 on steps 1 and 2 of track 1) and
  # "Auto resuming on startup" off.
  python3 - "$DIR/Zelto.dat" <<'PY'
import sys
img = bytearray()
for t in range(4):
    for s in range(128):
        img += bytes([255] * 6 + [95, 1, 1, 1, 1 if s % 2 == 0 else 0, 3, 0, 0])
for t in range(4):
    img += bytes([2, 0, 0, 0, 1, 255, 255, 0, 0, 0])
img += bytes(range(4)) + bytes([100] * 16) + bytes(16)
img[0] = 40
img[14] = 43
assert len(img) == 7244
open(sys.argv[1], "wb").write(img)
PY
  printf '<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES><VALUE name="Auto Resume" val="0"/></PROPERTIES>\n' \
    > "$DIR/Zelto.xml"
  cp "$DIR/Zelto.dat" "$HOME/saved.dat"
  kept() { local f; for f in "$DIR"/Zelto.dat.bak*; do cmp -s "$HOME/saved.dat" "$f" && return 0; done; return 1; }

  app_start "$APP"
  sleep 1.5
  command -v import >/dev/null && import -window "$MAIN" "$OUT/zelto-start-resume-off.png" 2>/dev/null
  close_window
  ended || fail "start 1: the close button did not end the program"
  cmp -s "$HOME/saved.dat" "$DIR/Zelto.dat" || fail "start 1 entered nothing, yet Zelto.dat was replaced"
  ls "$DIR"/Zelto.dat.bak* >/dev/null 2>&1 && fail "start 1 entered nothing, yet a .bak was made"

  app_start "$APP"
  sleep 1.5
  enter_note
  close_window
  ended || fail "start 2: the close button did not end the program"
  check_steps "$DIR/Zelto.dat" 2 'len(steps[0]) == 1 and steps[1] == []' || fail "start 2: the note entered was not saved"
  kept || fail "start 2: the saved sequence is gone"

  app_start "$APP"
  sleep 1.5
  close_window
  ended || fail "start 3: the close button did not end the program"
  kept || fail "start 3: the saved sequence is gone"
  check_steps "$DIR/Zelto.dat" 2 'len(steps[0]) == 1 and steps[1] == []' || fail "start 3 replaced the note of start 2"
  ls -l "$DIR"
  ;;
esac
echo "$CASE: PASS"
