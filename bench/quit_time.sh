#!/usr/bin/env bash
# How long the real application takes to quit: from the click on the main
# window's EXIT button (the same quit request as the window's close button)
# to the end of the process, on a virtual display, for each controller type
# (the paced General Controller with its pacing off, as by default).
#
#   bench/quit_time.sh <Zelto binary> [runs per type] [types]
#
# Prints one line per run and the median per type. A run starts the program
# on a fresh home, lets it settle for two seconds, then quits.
set -u
APP="$1"; RUNS="${2:-5}"; TYPES="${3:-0 1 2 3 4}"
if [ "${4:-}" != --inner ]; then
  for tool in xvfb-run xdotool python3; do
    command -v "$tool" >/dev/null || { echo "$tool missing"; exit 1; }
  done
  exec flock /tmp/zelto-app.lock xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$APP" "$RUNS" "$TYPES" --inner
fi

now() { date +%s.%N; }
for type in $TYPES; do
  times=()
  for run in $(seq 1 "$RUNS"); do
    HOME=$(mktemp -d); export HOME XDG_CONFIG_HOME="$HOME/.config"
    mkdir -p "$XDG_CONFIG_HOME/Zelto"
    printf '<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n  <VALUE name="Controller Type" val="%s"/>\n</PROPERTIES>\n' \
      "$type" > "$XDG_CONFIG_HOME/Zelto/Zelto.xml"
    "$APP" > "$HOME/app.log" 2>&1 &
    PID=$!
    MAIN=""
    for i in $(seq 1 300); do
      MAIN=$(xdotool search --name '^Zelto$' 2>/dev/null | tail -1)
      [ -n "$MAIN" ] && break
      sleep 0.1
    done
    [ -n "$MAIN" ] || { echo "no window"; kill "$PID"; exit 1; }
    sleep 2
    MAIN=$(xdotool search --name '^Zelto$' 2>/dev/null | tail -1)
    xdotool windowraise "$MAIN"; sleep 0.2
    xdotool mousemove --window "$MAIN" 287 183; sleep 0.3
    xdotool mousedown 1; sleep 0.05
    T0=$(now); xdotool mouseup 1
    wait "$PID"
    T1=$(now)
    t=$(python3 -c "print(f'{$T1 - $T0:.3f}')")
    times+=("$t")
    echo "type $type run $run: $t s"
    rm -rf "$HOME"
  done
  python3 -c "import statistics,sys; v=sorted(map(float,sys.argv[2:])); print(f'type {sys.argv[1]}: median {statistics.median(v):.3f} s, min {v[0]:.3f}, max {v[-1]:.3f}')" "$type" "${times[@]}"
done
