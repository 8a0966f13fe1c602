#!/usr/bin/env bash
# scripts/demo.sh korvel|power [simulator options...]
#
# Starts a simulated unit on a pseudo-terminal, then the program with its
# COM1 pointed at it (SEQ_COM1), so the program can be tried without a
# sequencer. Closing the program stops the simulator.
#
#   korvel: korvel-sim, one unit at address 1 (e.g. --units 1,5,12 for a bus)
#   power:  power-sim, pushing currents and alarm states every second
#
# Simulator options go after the program's name (korvel-sim --help,
# power-sim --help). When started from a terminal, lines typed there go to
# the simulator: "help", "split", "garbage", "flood 20", "hangup", "state".
# The binaries are taken from build/ (SEQ_BUILD_DIR to use another one).
set -euo pipefail
cd "$(dirname "$0")/.."

usage() { sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 2; }
[ $# -ge 1 ] || usage
program=$1; shift
case "$program" in
  korvel) defaults=() ;;
  power)  defaults=(--push) ;;
  *) usage ;;
esac

build=${SEQ_BUILD_DIR:-build}
simulator="$build/sim/$program-sim"
app="$build/$program/$program"
for f in "$simulator" "$app"; do
  if [ ! -x "$f" ]; then
    echo "demo: $f is missing; build first (./run $program --demo builds everything)" >&2
    exit 1
  fi
done

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "demo: no display to show the window on (run it on a desktop, or set QT_QPA_PLATFORM=offscreen)" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/seq-demo.XXXXXX")
link="$work/com1"
sim_pid=""
app_pid=""
cleanup() {
  trap - EXIT INT TERM HUP
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
  [ -n "$sim_pid" ] && wait "$sim_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# The simulator's event lines on this terminal (the requests it hears and
# what the unit does; not its state lines, writes and pushes, which would
# scroll by every second); typed lines reach it when there is a terminal.
quiet='"event":"(state|write|push)"'
if [ -t 0 ]; then
  exec 3<&0
  "$simulator" --link "$link" "${defaults[@]}" "$@" <&3 \
    > >(grep --line-buffered -Ev "$quiet") &
else
  "$simulator" --link "$link" --ignore-eof "${defaults[@]}" "$@" </dev/null \
    > >(grep --line-buffered -Ev "$quiet") &
fi
sim_pid=$!

for _ in $(seq 100); do
  [ -L "$link" ] && break
  if ! kill -0 "$sim_pid" 2>/dev/null; then
    echo "demo: the simulator did not start" >&2
    exit 1
  fi
  sleep 0.05
done
[ -L "$link" ] || { echo "demo: the simulator did not make $link" >&2; exit 1; }

case "$program" in
  korvel) hint='Try "设备开", then page "设备运行状态" → "查    看".' ;;
  power)  hint='Try "系统控制" → "系统开", then page "报警参数设置" for the live currents.' ;;
esac
echo "demo: $program talks to a simulated unit on COM1 ($link). $hint"

SEQ_COM1="$link" "$app" &
app_pid=$!
status=0
wait "$app_pid" || status=$?
app_pid=""
exit "$status"
