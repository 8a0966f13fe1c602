#!/usr/bin/env bash
# scripts/windows-test.sh [--screenshots]: checks the Windows build under
# Wine on a virtual X display. Needs `scripts/windows.sh --tests` (build-win/
# and dist/) and the Linux simulators (build/sim; SEQ_BUILD_DIR for another
# build directory). The checks:
#   1. every Windows test program (build-win/tst_*.exe) passes;
#   2. the send path: each window, on a COM port that Wine maps to a
#      simulator's pseudo-terminal, sends frames the simulator hears byte for
#      byte (Wine 8 delivers nothing from a pseudo-terminal back to the
#      program, so replies are checked over a network port instead);
#   2b. seqctl.exe reads a unit through ser2net over RFC 2217 (rfc2217://),
#      which escapes korvel's 0xFF end byte both ways;
#   3. korvel.exe and power.exe, unpacked from the zip, start and show their
#      windows (--screenshots also copies their pictures into docs/);
#   4. seqctl.exe serve from the zip serves a tcp:// rack (korvel-sim on
#      127.0.0.1): curl on the Linux side reads the unit and runs a command
#      the simulator hears, finds it in the event log, and reads a power
#      rack's current history (SQLite in its --data folder); its MQTT bridge
#      publishes the rack and its discovery to a mosquitto on the Linux side
#      and switches an outlet from there;
#   5. the installer's script makes Start-menu entries for both programs and
#      an uninstaller (the installer itself is 32-bit: see below).
# Wine runs in a prefix of its own (build-win/wine), made once.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/${SEQ_WIN_BUILD_DIR:-build-win}
linux=$root/${SEQ_BUILD_DIR:-build}

if [ "${1:-}" != "--inside" ]; then
  for f in "$linux/sim/korvel-sim" "$linux/sim/power-sim" "$build/drive_window.exe" "$build/korvel.exe"; do
    [ -e "$f" ] || { echo "windows-test: $f is missing (scripts/build.sh build RelWithDebInfo; scripts/windows.sh --tests)" >&2; exit 1; }
  done
  exec xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" "$0" --inside "$@"
fi
shift
screenshots=0
[ "${1:-}" = "--screenshots" ] && screenshots=1

# --- Wine -------------------------------------------------------------------
# Wine passes no QT_* variable on to Windows programs: Qt options go on their
# command lines.
wine=$(command -v wine64 || true)
[ -n "$wine" ] || wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine)
export WINEPREFIX=$build/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
qt=$(scripts/windows-qt.sh | tail -1)
gcc_dlls=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
winpthread=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libwinpthread-1.dll)")
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "== wine: making the prefix (once)"
  "$wine" wineboot -i >/dev/null 2>&1
  wineserver -w
fi
winpath() { "$wine" winepath -w "$1" 2>/dev/null; }
# The test programs run from the build tree, with Qt's and mingw's DLLs on
# the path; the programs themselves run from the zip, with only what ships.
# (libmosquitto: seqctl.exe's MQTT bridge, from the kit beside the Qt.)
test_path="$(winpath "$qt/bin");$(winpath "$gcc_dlls");$(winpath "$winpthread");$(winpath "$qt/mqtt-sqlite-mingw/mosquitto/bin")"

work=$(mktemp -d "${TMPDIR:-/tmp}/seq-wine.XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# --- 1. Test programs -------------------------------------------------------
echo "== wine: test programs"
for exe in "$build"/tst_*.exe; do
  name=$(basename "$exe" .exe)
  out=$work/$name.txt
  rc=0
  # QtTest's output reaches no pipe under Wine: it goes to a file.
  WINEPATH="$test_path" timeout 300 "$wine" "$exe" -o "$(winpath "$out"),txt" >/dev/null 2>&1 || rc=$?
  totals=$(grep -a '^Totals:' "$out" 2>/dev/null || true)
  if [ $rc -ne 0 ] || [ -z "$totals" ] || grep -aq '^FAIL!' "$out"; then
    fail "$name (exit $rc)"
    [ -f "$out" ] && grep -a -A1 -E '^(FAIL!|QFATAL)' "$out" | sed 's/^/  /' >&2
  else
    echo "$name: $totals"
  fi
done

# --- 2. Send path -----------------------------------------------------------
# start_sim NAME ARGS...: a simulator on a pseudo-terminal; its event lines
# go to $work/NAME.jsonl.
start_sim() {
  local name=$1; shift
  "$linux/sim/$name" --link "$work/$name.com" --ignore-eof "$@" </dev/null >"$work/$name.jsonl" 2>/dev/null &
  pids+=($!)
  for _ in $(seq 100); do [ -L "$work/$name.com" ] && return 0; sleep 0.05; done
  echo "windows-test: $name did not start" >&2
  exit 1
}
# map_port COMn PATH: Wine's COMn opens PATH (a pseudo-terminal).
map_port() {
  "$wine" reg add 'HKLM\Software\Wine\Ports' /v "$1" /d "$(readlink -f "$2")" /f >/dev/null 2>&1
}
# heard NAME: the request frames the simulator heard, one hex line each.
heard() {
  { grep -a '"event":"request"' "$work/$1.jsonl" || true; } | sed -n 's/.*"bytes":"\([^"]*\)".*/\1/p'
}
# check_sent NAME EXPECTED...: what the simulator heard, in order.
check_sent() {
  local name=$1; shift
  local expected got
  expected=$(printf '%s\n' "$@")
  got=$(heard "$name")
  if [ "$got" = "$expected" ]; then
    echo "$name heard $# frames byte for byte"
  else
    fail "$name heard other bytes than sent"
    diff <(echo "$expected") <(echo "$got") | sed 's/^/  /' >&2 || true
  fi
}

echo "== wine: send path (COM5 -> korvel-sim, COM6 -> power-sim)"
start_sim korvel-sim --units 1,7,11
start_sim power-sim
map_port COM5 "$work/korvel-sim.com"
map_port COM6 "$work/power-sim.com"
wineserver -k 2>/dev/null || true  # the port map is read when Wine starts
wineserver -w 2>/dev/null || true

# Frames as the window tests' command tables give them.
# The window's echo in the status bar is checked on the way.
SEQ_COM1=COM5 WINEPATH="$test_path" timeout 120 "$wine" "$build/drive_window.exe" korvel \
  Button23 "expect=SB1: FE 01 00 02 01 FF " Button24 \
  SpinEdit4=11 Button7 SpinEdit6=7 Button26 "expect=SB1: FE 01 07 00 00 FF " 2>"$work/drive.err" >/dev/null \
  || { fail "drive_window korvel"; cat "$work/drive.err" >&2; }
sleep 0.5
check_sent korvel-sim "FE 01 00 02 01 FF" "FE 01 00 02 00 FF" "FE 01 0B 01 01 FF" "FE 01 07 00 00 FF"

SEQ_COM1=COM6 WINEPATH="$test_path" timeout 120 "$wine" "$build/drive_window.exe" power \
  N13 N41 Button20 N14 "expect=SB1:A0 01 A9 90 00 B1 " 2>"$work/drive.err" >/dev/null \
  || { fail "drive_window power"; cat "$work/drive.err" >&2; }
sleep 0.5
check_sent power-sim "A0 01 A9 90 01 B1" "A0 01 A9 92 01 B1" "A0 01 A9 95 00 0A B1" "A0 01 A9 90 00 B1"

# Replies: Wine 8 passes nothing from a pseudo-terminal back to a Windows
# program, so the reply path is checked over a network port (tcp://), which
# Wine serves as Windows does: each simulator also serves its unit on
# 127.0.0.1, and the window built for Windows opens it as COM1, asks, and
# must show the decoded reply in its fields.
echo "== wine: reply path over tcp:// (korvel-sim, power-sim on 127.0.0.1)"
tcp_base=$((20000 + $$ % 20000))
start_sim korvel-sim --units 7 --firmware 2.4.0.9 --tcp "$tcp_base"
start_sim power-sim --thresholds 1500,2,3,4,5,6,7,8,9,10 --tcp "$((tcp_base + 1))"
SEQ_COM1=tcp://127.0.0.1:$tcp_base WINEPATH="$test_path" timeout 120 "$wine" "$build/drive_window.exe" korvel \
  wait=1500 SpinEdit6=7 Button26 "expect=Edit1:2.4.0.9" 2>"$work/drive.err" >/dev/null \
  || { fail "korvel.exe: no status reply over tcp://"; cat "$work/drive.err" >&2; }
SEQ_COM1=tcp://127.0.0.1:$((tcp_base + 1)) WINEPATH="$test_path" timeout 120 "$wine" "$build/drive_window.exe" power \
  wait=1500 Button1 "expect=Edit1:1500" "expect=Edit10:10" 2>"$work/drive.err" >/dev/null \
  || { fail "power.exe: no thresholds reply over tcp://"; cat "$work/drive.err" >&2; }
[ $failures -eq 0 ] && echo "replies over tcp:// decoded and shown by both Windows windows"

# --- 2b. seqctl.exe over RFC 2217 ---------------------------------------------
# ser2net (Linux) in front of a simulator's pseudo-terminal, its Telnet
# accepter on 127.0.0.1; seqctl.exe sets the line, asks unit 255 (0xFF in
# the request) and reads a report whose version holds 0xFF.
echo "== wine: seqctl.exe through ser2net over rfc2217://"
ser2net=$(command -v ser2net || echo /usr/sbin/ser2net)
if [ ! -x "$ser2net" ]; then
  fail "ser2net is not installed (scripts/install-deps.sh test)"
elif [ ! -f "$build/seqctl.exe" ]; then
  fail "$build/seqctl.exe is missing (scripts/windows.sh --tests)"
else
  "$linux/sim/korvel-sim" --link "$work/rfc-unit.com" --ignore-eof --units 255 --firmware 10.0.255.12 \
    </dev/null >"$work/rfc-unit.jsonl" 2>/dev/null &
  pids+=($!)
  for _ in $(seq 100); do [ -L "$work/rfc-unit.com" ] && break; sleep 0.05; done
  rfc_port=$((tcp_base + 2))
  "$ser2net" -n -d -P "$work/ser2net.pid" -Y 'connection: &rfc2217' \
    -Y "  accepter: telnet(rfc2217),tcp,127.0.0.1,$rfc_port" \
    -Y "  connector: serialdev,$(readlink -f "$work/rfc-unit.com"),9600n81,local" >"$work/ser2net.log" 2>&1 &
  pids+=($!)
  sleep 1
  got=$(WINEPATH="$test_path" timeout 120 "$wine" "$build/seqctl.exe" --json --port "rfc2217://127.0.0.1:$rfc_port" \
          korvel status 255 2>"$work/seqctl.err" | tr -d '\r') || true
  want='{"firmware":"10.0.255.12","outlets":[0,0,0,0,0,0,0,0],"state":0,"unit":255}'
  if [ "$got" = "$want" ]; then
    echo "seqctl.exe read unit 255 through ser2net over RFC 2217: $got"
  else
    fail "seqctl.exe over rfc2217://: printed '$got', wanted '$want'"
    cat "$work/seqctl.err" >&2
  fi
fi

# --- 3. The programs from the zip ---------------------------------------------
echo "== wine: the programs from the zip start"
# /usr/bin first: some machines put a stand-in "convert" or "import" earlier.
import=/usr/bin/import
[ -x "$import" ] || import=import
convert=/usr/bin/convert
[ -x "$convert" ] || convert=convert
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
zip=$root/dist/seqtools-$version-win64.zip
mkdir -p "$work/zip" "$build/shots"
unzip -q "$zip" -d "$work/zip"
app=$work/zip/seqtools-$version-win64
# Both are Windows GUI programs (no console beside them) with their
# version information.
for program in korvel power; do
  headers=$(x86_64-w64-mingw32-objdump -p "$app/$program.exe")
  grep -q 'Subsystem.*(Windows GUI)' <<<"$headers" || fail "$program.exe is not a GUI program"
  texts=$(strings -el "$app/$program.exe")
  grep -qx "$version" <<<"$texts" || fail "$program.exe carries no version information $version"
done
# show PROGRAM TITLE COMn: starts the program, waits for its window, takes
# its picture into build-win/shots/PROGRAM.png.
show() {
  local program=$1 title=$2 port=$3 wid=""
  (cd "$app" && SEQ_COM1=$port exec "$wine" "$program.exe" >/dev/null 2>&1) &
  local pid=$!
  for _ in $(seq 240); do
    wid=$(xwininfo -root -tree 2>/dev/null | grep -F "\"$title\"" | awk '{print $1; exit}' || true)
    if [ -n "$wid" ] && xwininfo -id "$wid" 2>/dev/null | grep -q IsViewable; then break; fi
    wid=""
    sleep 0.5
  done
  if [ -z "$wid" ]; then
    fail "$program.exe showed no window \"$title\" within 2 minutes; windows there:"
    xwininfo -root -tree 2>/dev/null | grep -E '^ +0x' | grep -v 'has no name' | sed 's/^ */  /' >&2 || true
  else
    sleep 2  # first paint
    "$import" -window "$wid" "$work/shot.png"
    "$convert" "$work/shot.png" -bordercolor '#8c8c8c' -border 1 "$build/shots/$program.png"
    echo "$program.exe shows \"$title\" ($(xwininfo -id "$wid" | sed -n 's/.*-geometry \([0-9x]*\).*/\1/p'))"
  fi
  kill "$pid" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
# korvel on a port Wine does not map (a pseudo-terminal behind the port has
# been seen to block its thread in Wine's serial wait before the window
# showed); power on its simulator, since a port that fails to open makes it
# open a message box before its window.
show korvel "Korvel软件" COM9
show power "电源时序器设置软件" COM6

# --- 4. seqctl.exe serve --------------------------------------------------------
# From the zip: a venue of one network rack (korvel-sim on 127.0.0.1), its API
# asked with curl from the Linux side.
echo "== wine: seqctl.exe serve, a tcp:// rack, the API from Linux"
serve_unit=$((tcp_base + 4))  # +2 and +3 are the RFC 2217 check's
serve_port=$((tcp_base + 5))
"$linux/sim/korvel-sim" --link "$work/serve-unit.com" --ignore-eof --units 3 --reply-gap 20 --tcp "$serve_unit" \
  </dev/null >"$work/serve-sim.jsonl" 2>/dev/null &
pids+=($!)
serve_power=$((tcp_base + 6))
"$linux/sim/power-sim" --link "$work/serve-power.com" --ignore-eof --tcp "$serve_power" \
  </dev/null >/dev/null 2>/dev/null &
pids+=($!)
# The venue's MQTT bridge publishes to a mosquitto on the Linux side.
# shellcheck source=scripts/broker.sh
. "$root/scripts/broker.sh"
serve_broker=$((tcp_base + 7))
broker_start "$work" "$serve_broker"
pids+=("$broker_pid")
serve_token=$(head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n')
echo "$serve_token" >"$work/serve-token"
cat >"$work/venue.json" <<J
{"format": 1, "name": "Wine", "racks": [{"id": "net", "name": "network", "port": "tcp://127.0.0.1:$serve_unit", "protocol": "korvel", "units": [3], "poll_seconds": 1},
                                        {"id": "amps", "port": "tcp://127.0.0.1:$serve_power", "protocol": "power", "poll_seconds": 1}],
 "mqtt": {"url": "mqtt://127.0.0.1:$serve_broker"}, "nut": {"listen": "127.0.0.1:$((tcp_base + 8))"}}
J
# The kit's libmosquitto has no TLS: a venue asking for mqtts:// is refused
# at once, saying why, not served without its bridge.
sed 's|"mqtt://127.0.0.1:[0-9]*"|"mqtts://127.0.0.1:8883"|' "$work/venue.json" >"$work/venue-tls.json"
tls_rc=0
tls_out=$(cd "$app" && "$wine" seqctl.exe serve --venue "$(winpath "$work/venue-tls.json")" --token-file "$(winpath "$work/serve-token")" \
  --listen "127.0.0.1:$serve_port" 2>&1 | tr -d '\r') || tls_rc=$?
if [ $tls_rc -eq 2 ] && grep -q 'mqtts:// (TLS) is not supported by this seqctl' <<<"$tls_out"; then
  echo "a venue with mqtts:// refused: $tls_out"
else
  fail "seqctl.exe serve with mqtts:// (no TLS in the kit's libmosquitto): exit $tls_rc, $tls_out"
fi
(cd "$app" && exec "$wine" seqctl.exe serve --venue "$(winpath "$work/venue.json")" --token-file "$(winpath "$work/serve-token")" \
  --listen "127.0.0.1:$serve_port" --data "$(winpath "$work/serve-data")" >"$work/serve.out" 2>&1) &
serve_pid=$!
api() { curl -s -m 10 -H "Authorization: Bearer $serve_token" "$@"; }
rack=""
for _ in $(seq 120); do
  rack=$(api "http://127.0.0.1:$serve_port/api/racks/net" || true)
  python3 -c 'import json,sys; u=json.loads(sys.argv[1])["units"][0]; sys.exit(0 if u["answering"] and u["firmware"] else 1)' \
    "$rack" 2>/dev/null && break
  rack=""
  sleep 0.5
done
if [ -z "$rack" ]; then
  fail "seqctl.exe serve: GET /api/racks/net never showed unit 3 answering"
  sed 's/^/  /' "$work/serve.out" >&2
else
  echo "GET /api/racks/net: $(python3 -c 'import json,sys; r=json.loads(sys.argv[1]); u=r["units"][0]; print("link", r["link"], "unit", u["unit"], "firmware", u["firmware"])' "$rack")"
  status=$(api -o "$work/run.json" -w '%{http_code}' -d '{"args": ["outlet", "3", "close", "2"]}' \
    "http://127.0.0.1:$serve_port/api/racks/net/run" || true)
  sleep 0.5
  if [ "$status" = 200 ] && grep -q '"acknowledged":true' "$work/run.json" \
     && grep -a '"event":"request"' "$work/serve-sim.jsonl" | grep -q '"bytes":"FE 01 03 01 02 FF"'; then
    echo "POST /api/racks/net/run outlet 3 close 2: $(cat "$work/run.json"), the simulator heard FE 01 03 01 02 FF"
  else
    fail "seqctl.exe serve: POST run answered $status $(cat "$work/run.json" 2>/dev/null) or did not reach the simulator"
  fi
  # The switch is in the event log (SQLite under Wine), and the power rack's
  # readings in its history.
  log=$(api "http://127.0.0.1:$serve_port/api/log?rack=net&kind=switch" || true)
  if python3 -c 'import json,sys; e=json.loads(sys.argv[1])["entries"]; sys.exit(0 if e and e[0]["outcome"] == "acknowledged" and (e[0]["unit"], e[0]["outlet"]) == (3, 2) else 1)' "$log" 2>/dev/null; then
    echo "GET /api/log: $(python3 -c 'import json,sys; e=json.loads(sys.argv[1])["entries"][0]; print(e["action"], "unit", e["unit"], "outlet", e["outlet"], "by", e["who"], "from", e["origin"], e["outcome"])' "$log")"
  else
    fail "seqctl.exe serve: the switch is not in GET /api/log: $log"
  fi
  # The NUT server, asked by NUT's own client from the Linux side.
  if command -v upsc >/dev/null; then
    nut_devices=$(upsc -l "127.0.0.1:$((tcp_base + 8))" 2>/dev/null || true)
    nut_count=$(upsc "amps@127.0.0.1:$((tcp_base + 8))" outlet.count 2>/dev/null || true)
    if echo "$nut_devices" | grep -qx 'net-3' && [ "$nut_count" = 8 ]; then
      echo "upsc -l: $(echo "$nut_devices" | tr '\n' ' '); upsc amps outlet.count: $nut_count"
    else
      fail "seqctl.exe serve: upsc answered $nut_devices / $nut_count"
    fi
  fi
  history=""
  for _ in $(seq 40); do
    history=$(api "http://127.0.0.1:$serve_port/api/racks/amps/history" || true)
    python3 -c 'import json,sys; c=json.loads(sys.argv[1])["channels"]; sys.exit(0 if c[9] else 1)' "$history" 2>/dev/null && break
    history=""
    sleep 0.5
  done
  if [ -n "$history" ]; then
    echo "GET /api/racks/amps/history: $(python3 -c 'import json,sys; c=json.loads(sys.argv[1])["channels"]; print(len(c[9]), "steps of the total, the last", c[9][-1])' "$history")"
  else
    fail "seqctl.exe serve: no current history for the power rack"
  fi
  # The bridge (the kit's libmosquitto on Qt's event loop under Wine): the
  # rack in the broker and in Home Assistant's discovery, and a switch from
  # MQTT reaching the unit and the log as the bridge's.
  if broker_bridge_check "$serve_broker" seqctl/wine net 3 "$work/serve-sim.jsonl"; then
    logged=0
    for _ in $(seq 20); do  # the row is stored once the unit has acknowledged
      log=$(api "http://127.0.0.1:$serve_port/api/log?rack=net&kind=switch" || true)
      python3 -c 'import json,sys; e=json.loads(sys.argv[1])["entries"][0]; sys.exit(0 if (e["who"], e["outlet"], e["outcome"]) == ("mqtt", 4, "acknowledged") else 1)' \
        "$log" 2>/dev/null && { logged=1; break; }
      sleep 0.25
    done
    [ $logged -eq 1 ] && echo "GET /api/log: the switch from MQTT, by mqtt, acknowledged" \
      || fail "seqctl.exe serve: the switch from MQTT is not in GET /api/log as the bridge's: $log"
  else
    fail "seqctl.exe serve: the MQTT bridge"
    sed 's/^/  /' "$work/serve.out" >&2
  fi
  [ -s "$work/serve-data/venue.db" ] || fail "seqctl.exe serve: no venue.db in its --data folder"
  [ "$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$serve_port/api/venue")" = 401 ] \
    || fail "seqctl.exe serve: a request without the token was not refused"
  # A 200 MB upload without a token: refused once its head is read, its body
  # never held (the server's memory read from /proc while the bytes stream).
  serve_os_pid=$(pgrep -f 'seqctl.exe serve' | head -1 || true)
  if upload=$(python3 - "$serve_port" "${serve_os_pid:-0}" <<'PY'
import socket, sys
port, pid = int(sys.argv[1]), int(sys.argv[2])
def rss():
    try:
        with open(f"/proc/{pid}/status") as f:
            return next(int(l.split()[1]) for l in f if l.startswith("VmRSS"))
    except (OSError, StopIteration):
        return 0
before = rss()
s = socket.create_connection(("127.0.0.1", port), timeout=30)
s.sendall(f"POST /api/venue/on HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nContent-Type: application/json\r\n"
          f"Content-Length: {200 * 1024 * 1024}\r\n\r\n".encode())
chunk, sent, peak, measured = b"0" * 65536, 0, before, 0
s.settimeout(0.001)
answer = b""
while sent < 200 * 1024 * 1024:
    try:
        s.sendall(chunk)
        sent += len(chunk)
    except (BrokenPipeError, ConnectionResetError):
        break
    except socket.timeout:
        pass
    try:
        got = s.recv(4096)
        if got:
            answer += got
        if b"\r\n" in answer or not got:
            break
    except socket.timeout:
        pass
    if sent - measured >= 8 * 1024 * 1024:
        peak, measured = max(peak, rss()), sent
s.settimeout(10)
try:
    while b"\r\n" not in answer:
        got = s.recv(4096)
        if not got:
            break
        answer += got
except OSError:
    pass
peak = max(peak, rss())
status = answer.split(b" ")[1].decode() if answer.startswith(b"HTTP/") else "none"
print(f"{status} after {sent // (1024 * 1024)} MB sent, memory {before} -> {peak} kB")
sys.exit(0 if status == "413" and peak - before < 40 * 1024 else 1)
PY
  ); then
    echo "a 200 MB upload without a token: $upload"
  else
    fail "seqctl.exe serve: a 200 MB upload: $upload"
  fi
fi
kill "$serve_pid" 2>/dev/null || true
wineserver -k 2>/dev/null || true
wait "$serve_pid" 2>/dev/null || true

if [ $screenshots -eq 1 ]; then
  cp "$build/shots/korvel.png" docs/windows-korvel.png
  cp "$build/shots/power.png" docs/windows-power.png
fi

# --- 5. The installer ---------------------------------------------------------
# The installer is a 32-bit program (Debian's NSIS has only the x86 stubs),
# which a 64-bit-only Wine cannot start: its script is checked instead.
echo "== installer script"
nsi=$build/cpack/_CPack_Packages/win64/NSIS/project.nsi
if [ ! -f "$nsi" ]; then
  fail "no installer script ($nsi): run scripts/windows.sh first"
else
  ok=1
  for line in 'CreateShortCut "$SMPROGRAMS\$STARTMENU_FOLDER\korvel.lnk" "$INSTDIR\.\korvel.exe"' \
              'CreateShortCut "$SMPROGRAMS\$STARTMENU_FOLDER\power.lnk" "$INSTDIR\.\power.exe"' \
              'WriteUninstaller "$INSTDIR\Uninstall.exe"'; do
    grep -qF "$line" "$nsi" || { fail "the installer script lacks: $line"; ok=0; }
  done
  file "$root/dist/seqtools-$version-win64-setup.exe" | grep -q 'Nullsoft Installer' \
    || { fail "dist/seqtools-$version-win64-setup.exe is no NSIS installer"; ok=0; }
  [ $ok -eq 1 ] && echo "installer: Start-menu entries for korvel and power, an uninstaller"
fi

if [ $failures -ne 0 ]; then
  echo "windows-test: $failures failed" >&2
  exit 1
fi
echo "windows-test: all passed"
