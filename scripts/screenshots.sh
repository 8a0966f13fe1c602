#!/usr/bin/env bash
# scripts/screenshots.sh: regenerates the pictures in docs/ of both windows
# talking to a simulated unit, on a virtual X display:
#   docs/korvel-status.png  korvel's status page, filled in by a status reply
#                           while the unit runs its power-on sequence
#   docs/power-alarms.png   power's alarm page with thresholds, live
#                           currents and alarm states pushed by the unit
#   docs/traffic-log-zh.png korvel's traffic view ("工具" → "通信记录…") after
#                           the status exchange above, and the same in
#   docs/traffic-log-en.png English (korvel --lang en, "Tools" → "Traffic log…")
# Installs what it needs when missing (xvfb, xauth, xdotool, imagemagick,
# fonts-noto-cjk) and builds into build/ when the binaries are missing
# (SEQ_BUILD_DIR to use another build directory). Controls are clicked with
# xdotool at their places in the windows; every click is checked at the
# simulator, so a changed layout fails here instead of giving a wrong picture.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${SEQ_BUILD_DIR:-build}

if [ "${1:-}" != "--inside" ]; then
  packages=(xvfb xauth xdotool imagemagick fonts-noto-cjk)
  missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    echo "screenshots: installing ${missing[*]}"
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
  fi
  for f in sim/korvel-sim sim/power-sim korvel/korvel power/power; do
    if [ ! -x "$build/$f" ]; then
      scripts/build.sh "$build" Release
      break
    fi
  done
  exec xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" "$0" --inside
fi

# --- On the virtual display -------------------------------------------------
export QT_QPA_PLATFORM=xcb
# /usr/bin first: some machines put a stand-in "convert" or "import" earlier.
import=/usr/bin/import
[ -x "$import" ] || import=import
convert=/usr/bin/convert
[ -x "$convert" ] || convert=convert

# shoot WID FILE: the window's contents, with a thin frame (no window
# manager runs here, so there is no title bar to mark the edge).
shoot() {
  "$import" -window "$1" "$work/shot.png"
  "$convert" "$work/shot.png" -bordercolor '#8c8c8c' -border 1 "$2"
}

work=$(mktemp -d "${TMPDIR:-/tmp}/seq-shots.XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "screenshots: $*" >&2; exit 1; }

# start_sim NAME ARGS...: a simulator whose event lines go to $work/NAME.jsonl
start_sim() {
  local name=$1; shift
  "$build/sim/$name" --link "$work/$name.com" --ignore-eof "$@" </dev/null >"$work/$name.jsonl" 2>/dev/null &
  pids+=($!)
  for _ in $(seq 100); do [ -L "$work/$name.com" ] && return 0; sleep 0.05; done
  fail "$name did not start"
}

# wait_line FILE REGEX WHAT: waits (10 s at most) for a matching event line.
wait_line() {
  for _ in $(seq 200); do grep -qE "$2" "$1" && return 0; sleep 0.05; done
  fail "no $3 at the simulator: the window layout may have changed (update the places in $0)"
}

# start_app PROGRAM TITLE SIMULATOR [ARGS...]: sets wid once the window is shown.
start_app() {
  SEQ_COM1="$work/$3.com" "$build/$1/$1" "${@:4}" >/dev/null 2>&1 &
  pids+=($!)
  wid=""
  for _ in $(seq 200); do
    wid=$(xdotool search --onlyvisible --name "^$2\$" 2>/dev/null | head -1 || true)
    [ -n "$wid" ] && break
    sleep 0.05
  done
  [ -n "$wid" ] || fail "the $1 window did not appear"
  sleep 0.5  # first paint
}

click() { xdotool mousemove --window "$1" "$2" "$3" click 1; sleep 0.3; }

mkdir -p docs

# korvel: "设备开", then the status page's "查    看" while outlets 5..8
# still wait for their time: state "正在开机", outlets 1..4 "闭合". Then its
# traffic view: "工具" is the last menu, two to the right of "软件".
# korvel_run LANG TITLE LOG_TITLE STATUS_PICTURE LOG_PICTURE TAB_X TAB_Y READ_X READ_Y
# (the status page's tab and its button are placed apart in each language)
korvel_run() {
  start_sim korvel-sim --power-on 1,2,3,4,60,60,60,60
  start_app korvel "$2" korvel-sim --lang "$1"
  click "$wid" 50 67                                   # 设备开
  wait_line "$work/korvel-sim.jsonl" '"request":"device on"' '"设备开"'
  wait_line "$work/korvel-sim.jsonl" '"closed":1,"event":"outlet","outlet":4' 'outlet 4 closing'
  click "$wid" "$6" "$7"                               # page 设备运行状态
  click "$wid" "$8" "$9"                               # 查    看
  wait_line "$work/korvel-sim.jsonl" '"request":"query status"' '"查    看"'
  sleep 0.7
  xdotool key Return                                   # the confirmation box
  sleep 0.5
  [ -n "$4" ] && shoot "$wid" "$4"

  click "$wid" 15 9                                    # menu 软件
  xdotool key Right Right Down Return                  # 工具 → 通信记录…
  log=""
  for _ in $(seq 100); do
    log=$(xdotool search --onlyvisible --name "^$3\$" 2>/dev/null | head -1 || true)
    [ -n "$log" ] && break
    sleep 0.05
  done
  [ -n "$log" ] || fail "the traffic view did not open from the menu"
  sleep 0.7
  shoot "$log" "$5"
  kill "${pids[-1]}" "${pids[-2]}" 2>/dev/null || true
  wait "${pids[-1]}" "${pids[-2]}" 2>/dev/null || true
  rm -f "$work/korvel-sim.jsonl" "$work/korvel-sim.com"
}
korvel_run zh "Korvel软件" "通信记录" docs/korvel-status.png docs/traffic-log-zh.png 304 34 364 96
korvel_run en "Korvel" "Traffic log" "" docs/traffic-log-en.png 356 36 364 102

# power: "系统控制" → "系统开", the alarm page, its thresholds read; the unit
# pushes currents and alarm states; outlet 4 draws more than its threshold.
start_sim power-sim --push --time-scale 0.2 --loads 120,350,800,2600,230,60,900,400
start_app power "电源时序器设置软件" power-sim
click "$wid" 125 9                                   # menu 系统控制
xdotool key Down Return                              # 系统开
wait_line "$work/power-sim.jsonl" '"request":"system on"' '"系统开"'
click "$wid" 135 33                                  # page 报警参数设置
click "$wid" 562 64                                  # 查   看 (thresholds)
wait_line "$work/power-sim.jsonl" '"request":"read alarm thresholds"' '"查   看"'
sleep 0.7
xdotool key Return                                   # the confirmation box
wait_line "$work/power-sim.jsonl" '"event":"outlet","on":1,"outlet":8' 'outlet 8 switching on'
sleep 1.5                                            # a push with every outlet on
shoot "$wid" docs/power-alarms.png

echo "screenshots: docs/korvel-status.png docs/traffic-log-zh.png docs/traffic-log-en.png docs/power-alarms.png"
