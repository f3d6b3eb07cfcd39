#!/usr/bin/env bash
# However the real application ends, each run in a fresh home:
#  nodisplay    DISPLAY unset, or naming a display nobody runs: one line on
#               stderr that says what was tried, status 1, and the settings
#               folder as it was (not even made when missing).
#  sighup       the terminal closes (SIGHUP) after a note was entered: the
#               exit files are written, with the note, status 0.
#  nohup        started with SIGHUP ignored (as nohup starts it): SIGHUP
#               stays ignored, the program runs on, and EXIT saves the note
#               entered after the signal, status 0.
#  unwritable   Zelto.xml is a directory: the start tells it cannot be read;
#               SIGTERM ends the program at once, the other files written,
#               stderr naming Zelto.xml and why, status 1.
#  question     Zelto.dat leads into a missing folder: EXIT asks "Zelto could
#               not save"; SIGTERM ends the program without waiting for an
#               answer, stderr naming Zelto.dat and why, status 1.
#  displaylost  the X server the program shows its windows on ends: the exit
#               files are written (the note entered included; a file in the
#               way told on stderr), status 1.
set -u
. "$(dirname "$0")/xvfb_lib.sh"
if [ "${1:-}" != --inner ]; then
  xvfb_need xdotool python3 Xvfb
  xvfb_fresh_home
  APP="$1"
  # END_CASES runs only the cases it names.
  for CASE in ${END_CASES:-nodisplay sighup nohup unwritable question displaylost}; do
    RUN_HOME="$XVFB_HOME/$CASE"
    mkdir -p "$RUN_HOME"
    echo "== $CASE"
    case "$CASE" in
      # These start (or do without) a display of their own.
      nodisplay|displaylost) run=(env) ;;
      *) run=(xvfb-run -a -s "$XVFB_SCREEN") ;;
    esac
    HOME="$RUN_HOME" XDG_CONFIG_HOME="$RUN_HOME/.config" "${run[@]}" "$0" --inner "$CASE" "$APP" || exit 1
  done
  echo "PASS"
  exit 0
fi
shift
CASE="$1"; APP="$2"
DIR="$XDG_CONFIG_HOME/Zelto"

# Start the program without waiting for a window (sets PID).
app_run() {  # env-assignments... (passed to env)
  env "$@" "$APP" > "$HOME/app.log" 2>&1 &
  PID=$!
}

# The program has ended (after what the words say) with the status given, or
# any but 0 for "non-zero", its stderr holding the line (a fixed string).
ended_telling() {  # after status line
  app_ended || fail "$1: the program did not end"
  cat "$HOME/app.log"
  if [ "$2" = non-zero ]; then
    [ "$RC" -ne 0 ] || fail "$1: exit status 0"
  else
    [ "$RC" -eq "$2" ] || fail "$1: exit status $RC, not $2"
  fi
  grep -qF -- "$3" "$HOME/app.log" || fail "$1: stderr does not say \"$3\""
}

# Every file in the settings folder with its size, mode, time and bytes.
folder_state() {
  [ -d "$DIR" ] || { echo "no folder"; return; }
  (cd "$DIR" && find . -printf '%p %s %m %T@\n' | sort && find . -type f -exec md5sum {} + | sort)
}

# A display number nobody runs.
unused_display() {
  local n
  for n in $(seq 90 199); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { echo "$n"; return; }
  done
}

case "$CASE" in
nodisplay)
  N=$(unused_display)
  [ -n "$N" ] || fail "no free display number"
  for TRY in unset dead; do
    for FOLDER in kept missing; do
      rm -rf "$DIR"
      if [ "$FOLDER" = kept ]; then
        mkdir -p "$DIR"
        printf '<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES><VALUE name="BPM" val="100"/></PROPERTIES>\n' > "$DIR/Zelto.xml"
        printf '// mine\n' > "$DIR/Zelto.js"
        head -c 7244 /dev/zero > "$DIR/Zelto.dat"
      fi
      BEFORE=$(folder_state)
      if [ "$TRY" = unset ]; then
        app_run -u DISPLAY
        LINE="Zelto needs a graphical display: DISPLAY is not set"
      else
        app_run DISPLAY=":$N"
        LINE="Zelto needs a graphical display: cannot open display \":$N\""
      fi
      app_ended || fail "$TRY DISPLAY, folder $FOLDER: the program did not end"
      cat "$HOME/app.log"
      [ "$RC" -eq 1 ] || fail "$TRY DISPLAY, folder $FOLDER: exit status $RC, not 1"
      [ "$(grep -cF -- "$LINE" "$HOME/app.log")" -eq 1 ] || fail "$TRY DISPLAY: not one line \"$LINE\""
      [ "$(folder_state)" = "$BEFORE" ] || fail "$TRY DISPLAY, folder $FOLDER: the settings folder changed"
      echo "$TRY DISPLAY, folder $FOLDER: told, ended with 1"
    done
  done
  ;;

sighup)
  # However the tests were started (under nohup, say): SIGHUP as a terminal
  # gives it.
  app_start env --default-signal=HUP "$APP"
  enter_note
  kill -s HUP "$PID"
  app_ended || fail "SIGHUP did not end the program"
  [ "$RC" -eq 0 ] || fail "SIGHUP: exit status $RC"
  [ -f "$DIR/Zelto.xml" ] || fail "SIGHUP: Zelto.xml not written"
  [ -f "$DIR/Zelto.js" ] || fail "SIGHUP: Zelto.js not written"
  saved_steps_hold 1 'len(steps[0]) == 1' "SIGHUP: Zelto.dat does not hold the entered note"
  ;;

nohup)
  # Bit 1 of the ignored signals in /proc/PID/status: SIGHUP.
  hup_ignored() { [ $(( 0x$(awk '/^SigIgn:/ { print $2 }' "/proc/$PID/status") & 1 )) -eq 1 ]; }
  app_start env --ignore-signal=HUP "$APP"
  hup_ignored || fail "SIGHUP is no longer ignored"
  kill -s HUP "$PID"
  enter_note
  kill -0 "$PID" 2>/dev/null || fail "SIGHUP ended the program"
  hup_ignored || fail "SIGHUP is no longer ignored"
  app_exit
  [ "$RC" -eq 0 ] || fail "exit status $RC"
  saved_steps_hold 1 'len(steps[0]) == 1' "Zelto.dat does not hold the note entered after SIGHUP"
  ;;

unwritable)
  mkdir -p "$DIR/Zelto.xml"
  app_start "$APP"
  Q=$(wait_window '^Zelto: a file cannot be read$')
  [ -n "$Q" ] || fail "no window told that Zelto.xml cannot be read"
  kill -s TERM "$PID"
  ended_telling SIGTERM 1 "Zelto could not save Zelto.xml in $DIR: it could not be read (Is a directory)"
  [ -d "$DIR/Zelto.xml" ] || fail "the directory Zelto.xml is gone"
  [ -f "$DIR/Zelto.dat" ] || fail "Zelto.dat not written"
  [ -f "$DIR/Zelto.js" ] || fail "Zelto.js not written"
  ;;

question)
  GONE="$HOME/drive"
  mkdir -p "$DIR"
  ln -s "$GONE/Zelto.dat" "$DIR/Zelto.dat"
  app_start "$APP"
  click "$MAIN" 287 183
  Q=$(wait_window '^Zelto could not save$')
  [ -n "$Q" ] || fail "EXIT did not ask"
  kill -s TERM "$PID"
  ended_telling "SIGTERM while the question shows" 1 "Zelto could not save Zelto.dat in $GONE: the folder does not exist"
  [ -L "$DIR/Zelto.dat" ] || fail "the link was replaced"
  [ -e "$GONE" ] && fail "the missing folder was made"
  [ -f "$DIR/Zelto.xml" ] || fail "Zelto.xml not written"
  ;;

displaylost)
  # A display of this test's own, so that it can end under the program.
  XVFB=""
  trap 'kill $XVFB 2>/dev/null' EXIT
  start_display() {
    local number="$HOME/display" end
    rm -f "$number"
    Xvfb -displayfd 3 $XVFB_SCREEN -nolisten tcp 3> "$number" 2> "$HOME/xvfb.log" &
    XVFB=$!
    end=$(deadline)
    until grep -q '^[0-9]' "$number" 2>/dev/null; do
      before "$end" || fail "Xvfb did not start"
      sleep 0.1
    done
    export DISPLAY=":$(head -1 "$number")"
  }
  end_display() {
    kill -s TERM "$XVFB"
    wait "$XVFB" 2>/dev/null
    XVFB=""
  }

  start_display
  app_start "$APP"
  enter_note
  end_display
  ended_telling "the display gone" non-zero "Zelto lost its display"
  [ -f "$DIR/Zelto.xml" ] || fail "Zelto.xml not written"
  [ -f "$DIR/Zelto.js" ] || fail "Zelto.js not written"
  saved_steps_hold 1 'len(steps[0]) == 1' "Zelto.dat does not hold the entered note"
  ls "$DIR"/*.tmp >/dev/null 2>&1 && fail "a temporary file was left"
  echo "the display gone: exit files written"

  rm -rf "$DIR"
  mkdir -p "$DIR/Zelto.js"
  start_display
  app_start "$APP"
  end_display
  ended_telling "the display gone" non-zero "Zelto could not save Zelto.js in $DIR: it could not be read (Is a directory)"
  [ -d "$DIR/Zelto.js" ] || fail "the directory Zelto.js is gone"
  [ -f "$DIR/Zelto.xml" ] || fail "Zelto.xml not written"
  [ -f "$DIR/Zelto.dat" ] || fail "Zelto.dat not written"
  ;;
esac
echo "$CASE: PASS"
