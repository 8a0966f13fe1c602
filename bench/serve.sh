#!/usr/bin/env bash
# bench/serve.sh: figures of seqctl serve, printed, never asserted.
#
#   run           a command through POST /api/racks/ID/run against the same
#                 command through the device layer in-process (seqbench_serve)
#   event         a reply's last byte to its event at a live-stream client
#   poll          a rack polling three units back to back against the line's
#                 floor (frame lengths at 9600 baud 8N1 plus the reply gap)
#   http          GET /api/racks/ID, 50 connections for 10 s (wrk), against
#                 nginx serving a static file of the same size on this machine:
#                 requests a second and p99 of both, and their ratio. The rack
#                 holds its full 50 frames first, as it does after a minute.
#   32 racks      32 korvel racks on tcp:// simulators, 10 live-stream clients
#                 for 10 s: the server's peak resident memory; then nobody
#                 watching, polls every 5 s: its CPU over 30 s, % of one core;
#                 then GET /metrics 200 times in turn (a scrape): median, p99
#   mqtt          a status reply's last byte to the unit's message at a
#                 subscriber on the bridge's broker (a mosquitto of the row's
#                 own), 200 changes: the bench switches outlet 1 at the unit
#                 before each, since the bridge publishes only what changed
#   mqtt-32       32 korvel racks on tcp:// simulators, outlet 1 of every rack
#                 switched once a second through POST .../run for 10 s: the
#                 changes and the bridge's messages a second, their ratio; the
#                 server's resident memory with the bridge and without it
#   mqtt-fleet    the same at 50, 100 and 200 racks on one broker, a server
#                 (hall, base of its own) for every 50: messages a second, the
#                 servers' memory and CPU, the broker's CPU (about a minute)
#   store         the venue's SQLite file (seqbench_store): Append under 1,000
#                 rows a second, the event loop's lateness beside it; Log's
#                 newest 100 over a million rows; a simulated month of one
#                 power rack recording every second: the file's size, a
#                 week's history at its default step, the raw hour
#
# bench/serve.sh [ROW...] runs only those rows (run event poll store http
# 32racks mqtt mqtt-32 mqtt-fleet); with none, all of them.
#
# wrk and nginx-light come from Debian; when missing the script installs them
# (as root, or through sudo) unless SEQ_BENCH_NO_INSTALL=1, then skips the
# http row. The mqtt rows need the mosquitto broker (Debian: mosquitto) when
# seqbench_serve is built, and are skipped without it. Run it on a quiet
# machine: other work on the cores shows in every figure.
set -euo pipefail
selected=" $* "
want() { [ "$selected" = "  " ] || [[ "$selected" == *" $1 "* ]]; }
cd "$(dirname "$0")/.."
root=$PWD
build=${SEQ_BENCH_BUILD:-$root/build}
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

cmake --build "$build" -j2 --target seqctl korvel-sim seqbench_serve seqbench_store >/dev/null
seqctl=$build/seqctl/seqctl
sim=$build/sim/korvel-sim
rows=$build/bench/seqbench_serve
get() { sed -n "s/.*\b$1=\([^ ]*\).*/\1/p" <<<"$2"; }

# --- rows with a unit on the line (seqbench_serve) ------------------------------
if want run; then
  echo "== a command through POST /api/racks/ID/run against the device layer (korvel status 1, 200 in turns, no reply gap)"
  line=$("$rows" run "$seqctl" "$sim" 200 2>/dev/null)
  echo "device layer: median $(get device_median_ms "$line") ms, p95 $(get device_p95_ms "$line") ms"
  echo "POST .../run: median $(get http_median_ms "$line") ms, p95 $(get http_p95_ms "$line") ms (a bare GET /api/venue: median $(get get_venue_median_ms "$line") ms)"
  echo "more through HTTP: median $(get extra_median_ms "$line") ms, p95 $(get extra_p95_ms "$line") ms (target <= 2 ms)"
fi
if want event; then
  echo "== a reply's last byte to its event at a live-stream client (200 status replies, one unit played on a pseudo-terminal)"
  line=$("$rows" event "$seqctl" "$sim" 200 2>/dev/null)
  echo "median $(get event_median_ms "$line") ms, p95 $(get event_p95_ms "$line") ms, p99 $(get event_p99_ms "$line") ms, max $(get event_max_ms "$line") ms (target p99 <= 50 ms)"
fi
if want poll; then
  echo "== continuous polling of three units (korvel-sim --reply-gap 20), 10 s"
  line=$("$rows" poll "$seqctl" "$sim" 10 2>/dev/null)
  echo "$(get poll_per_s "$line") readings/s; floor at 9600 baud 8N1: $(get floor9600_per_s "$line")/s ($(get request_bytes "$line") + $(get reply_bytes "$line") bytes, 10 bits a byte, + $(get gap_ms "$line") ms reply gap): $(get ratio9600 "$line")x (target >= 0.9)"
  echo "the pseudo-terminal carries bytes without wire time; against the reply gap alone ($(get floorpty_per_s "$line")/s): $(get ratiopty "$line")x"
fi

# --- the store (seqbench_store), its files in $work ------------------------------
if want store; then
  line=$("$build/bench/seqbench_store" "$work/store" 2>/dev/null)
  echo "== the venue's store: Append, 1,000 rows a second from a 10 ms timer, 10 s ($(get append_rows "$line") rows)"
  echo "per call: median $(get append_p50_us "$line") us, p99 $(get append_p99_us "$line") us, max $(get append_max_us "$line") us; the timer late: p99 $(get loop_late_p99_ms "$line") ms, max $(get loop_late_max_ms "$line") ms (target p99 <= 5 ms); the same timer idle: p99 $(get floor_late_p99_ms "$line") ms, max $(get floor_late_max_ms "$line") ms"
  echo "== Log, newest 100 of $(get log_rows "$line") rows ($(get log_mb "$line") MB, put in in $(get log_fill_s "$line") s)"
  echo "every rack: median $(get log_p50_ms "$line") ms, p99 $(get log_p99_ms "$line") ms; one rack: median $(get log_rack_p50_ms "$line") ms, p99 $(get log_rack_p99_ms "$line") ms; rack and kind: median $(get log_rack_kind_p50_ms "$line") ms, p99 $(get log_rack_kind_p99_ms "$line") ms"
  echo "== a power rack recording every second for 30 days ($(get month_readings "$line") readings fed in $(get month_s "$line") s)"
  echo "file with its WAL: $(get month_mb "$line") MB (target <= 50 MB)"
  echo "a week's history, $(get week_steps "$line") steps: median $(get week_p50_ms "$line") ms, p99 $(get week_p99_ms "$line") ms; the last hour at 10 s ($(get hour_steps "$line") steps): median $(get hour_p50_ms "$line") ms, p99 $(get hour_p99_ms "$line") ms"
fi
token=$(head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n')
echo "$token" > "$work/token"
chmod 600 "$work/token"

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# serve VENUE PORT: starts seqctl serve, waits for its address line.
serve() {
  "$seqctl" serve --venue "$1" --listen "127.0.0.1:$2" --token-file "$work/token" --data "$work/data" >"$work/serve.out" 2>&1 &
  server=$!
  pids+=("$server")
  for _ in $(seq 50); do grep -q "serving" "$work/serve.out" 2>/dev/null && return 0; sleep 0.1; done
  echo "serve did not start:"; cat "$work/serve.out"; exit 1
}
stop_server() { kill "$server"; wait "$server" 2>/dev/null || true; }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# --- http: seqctl serve against nginx ------------------------------------------
if want http; then
  have_tools() { command -v wrk >/dev/null && command -v nginx >/dev/null; }
  if ! have_tools && [ "${SEQ_BENCH_NO_INSTALL:-0}" != 1 ]; then
    sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
    echo "installing wrk nginx-light (apt-get install wrk nginx-light)"
    $sudo apt-get install -y --no-install-recommends wrk nginx-light >/dev/null || true
  fi

  "$sim" --ignore-eof --link "$work/bus" --units 1,5,12 --reply-gap 20 </dev/null >/dev/null 2>&1 &
  pids+=($!)
  sleep 0.5
  cat > "$work/venue1.json" <<J
  {"format": 1, "name": "Bench", "racks": [{"id": "bus", "port": "$work/bus", "protocol": "korvel", "units": [1, 5, 12], "poll_seconds": 5}]}
J
  port=$(free_port)
  serve "$work/venue1.json" "$port"
  sleep 1
  url="http://127.0.0.1:$port/api/racks/bus"
  # The rack's last 50 frames filled, as after a minute of polling: the answer keeps that size.
  for _ in $(seq 30); do
    curl -s -o /dev/null -H "Authorization: Bearer $token" -d '{"args": ["status", "1"]}' "$url/run"
  done
  sleep 0.5
  curl -s -H "Authorization: Bearer $token" "$url" > "$work/static.json"
  size=$(stat -c %s "$work/static.json")

  if have_tools; then
    lua=$work/auth.lua
    echo "wrk.headers[\"Authorization\"] = \"Bearer $token\"" > "$lua"
    # wrk_row NAME URL [SCRIPT]: prints the row, leaves requests a second in $rps.
    wrk_row() {
      local out p99
      out=$(wrk -t2 -c50 -d10s --latency ${3:+-s "$3"} "$2")
      rps=$(awk '/Requests\/sec/ {print $2}' <<<"$out")
      p99=$(awk '$1 == "99%" {print $2}' <<<"$out")
      printf '%-36s %12s req/s   p99 %s\n' "$1" "$rps" "$p99"
    }
    nport=$(free_port)
    mkdir -p "$work/www"; cp "$work/static.json" "$work/www/rack.json"
    cat > "$work/nginx.conf" <<N
  worker_processes 1; daemon off; pid $work/nginx.pid; error_log $work/nginx.err;
  events { worker_connections 1024; }
  http { access_log off; server { listen 127.0.0.1:$nport; root $work/www; } }
N
    nginx -c "$work/nginx.conf" -p "$work" &
    pids+=($!)
    sleep 0.5
    echo "== http: GET /api/racks/bus ($size bytes), 50 connections, 10 s, wrk -t2"
    wrk_row "seqctl serve" "$url" "$lua"; ours=$rps
    wrk_row "nginx, static file of the same size" "http://127.0.0.1:$nport/rack.json"; theirs=$rps
    awk -v a="$ours" -v b="$theirs" 'BEGIN { if (b > 0) printf "ratio %.2f of nginx (target >= 0.25)\n", a / b }'
  else
    echo "== http: skipped (wrk and nginx missing: apt-get install wrk nginx-light)"
  fi
  stop_server
fi

# --- 32 racks on tcp:// ----------------------------------------------------------
if want 32racks; then
  echo "== 32 racks on tcp:// simulators"
  racks=""
  for i in $(seq 1 32); do
    p=$(free_port)
    "$sim" --ignore-eof --units 1 --tcp "$p" --reply-gap 20 </dev/null >/dev/null 2>&1 &
    pids+=($!)
    racks+="${racks:+,}{\"id\": \"r$i\", \"port\": \"tcp://127.0.0.1:$p\", \"protocol\": \"korvel\", \"units\": [1], \"poll_seconds\": 5}"
  done
  echo "{\"format\": 1, \"name\": \"Bench 32\", \"racks\": [$racks]}" > "$work/venue32.json"
  sleep 1
  port=$(free_port)
  serve "$work/venue32.json" "$port"
  sleep 3
  clients=()
  for i in $(seq 10); do
    curl -s -N -H "Authorization: Bearer $token" "http://127.0.0.1:$port/api/events" >/dev/null &
    clients+=($!)
  done
  sleep 10
  for c in "${clients[@]}"; do kill "$c" 2>/dev/null || true; done
  hwm=$(awk '/VmHWM/ {print $2}' "/proc/$server/status")
  printf 'peak resident memory, 32 racks, 10 live clients: %.1f MB (target <= 80)\n' "$(echo "$hwm / 1024" | bc -l)"
  sleep 2
  hz=$(getconf CLK_TCK)
  t0=$(cpu_ticks "$server"); sleep 30; t1=$(cpu_ticks "$server")
  awk -v d=$((t1 - t0)) -v hz="$hz" 'BEGIN { printf "idle CPU, polls every 5 s, nobody watching: %.2f%% of a core over 30 s (target < 1%%)\n", 100 * d / hz / 30 }'
  metrics="http://127.0.0.1:$port/metrics"
  curl -s -H "Authorization: Bearer $token" "$metrics" > "$work/metrics.txt"
  for _ in $(seq 200); do
    curl -s -o /dev/null -w '%{time_total}\n' -H "Authorization: Bearer $token" "$metrics"
  done | sort -n | awk -v bytes="$(stat -c %s "$work/metrics.txt")" -v series="$(grep -vc '^#' "$work/metrics.txt")" \
    '{ t[NR] = $1 } END { printf "GET /metrics, 32 racks (%d series, %d bytes), 200 in turn: median %.2f ms, p99 %.2f ms\n", series, bytes, 1000 * t[int(NR / 2)], 1000 * t[int(NR * 0.99)] }'
  stop_server
fi

# --- the MQTT bridge (seqbench_serve, a broker of each row's own) -----------------
# mqtt_rows ROW ARGS...: the row's output, or nothing when seqbench_serve was built without the bridge.
mqtt_rows() {
  local out status=0
  out=$("$rows" "$@" 2>"$work/mqtt.err") || status=$?
  if [ "$status" -eq 3 ]; then
    echo "   skipped: $(cat "$work/mqtt.err")" >&2
    return 0
  fi
  [ "$status" -eq 0 ] || echo "   (the row ended with status $status: $(tail -n 3 "$work/mqtt.err"))" >&2
  printf '%s\n' "$out"
}
if want mqtt; then
  echo "== reply -> MQTT: a status reply's last byte to the unit's message at a subscriber on the same broker (200 changes, outlet 1 switched at the unit before each)"
  line=$(mqtt_rows mqtt "$seqctl" "$sim" 200)
  [ -z "$line" ] || echo "median $(get mqtt_median_ms "$line") ms, p95 $(get mqtt_p95_ms "$line") ms, p99 $(get mqtt_p99_ms "$line") ms, max $(get mqtt_max_ms "$line") ms over $(get mqtt_count "$line") changes (target p99 <= 20 ms); each change after a quiet spell (flushes at least $(get flush_ms "$line") ms apart); messages without the change: $(get mqtt_wrong "$line")"
fi
if want mqtt-32; then
  echo "== 32 racks bridged: outlet 1 of every rack switched once a second through POST .../run, 10 s, polls every 5 s"
  out=$(mqtt_rows racks "$seqctl" "$sim" 32 50 10 without)
  with=$(grep 'bridge=1' <<<"$out" || true); without=$(grep 'bridge=0' <<<"$out" || true)
  if [ -n "$with" ] && [ -n "$without" ]; then
    echo "$(get changes_per_s "$with") changes/s, $(get messages_per_s "$with") messages/s published: $(get ratio "$with") a change (bound <= 1); failed commands $(get failed "$with"), longest round $(get round_max_ms "$with") ms"
    awk -v a="$(get rss_mb "$with")" -v b="$(get rss_mb "$without")" -v ha="$(get server_hwm_mb "$with")" -v hb="$(get server_hwm_mb "$without")" \
      'BEGIN { printf "resident memory with the bridge %.1f MB, without %.1f MB: %+.1f MB (target <= +10 MB); peak %.1f against %.1f MB\n", a, b, a - b, ha, hb }'
    echo "CPU over the 10 s: $(get cpu_pct "$with") % of a core with the bridge, $(get cpu_pct "$without") % without; the broker $(get broker_cpu_pct "$with") %"
  fi
fi
if want mqtt-fleet; then
  echo "== racks on one broker, a server (hall) for every 50 (a venue takes 64 at most): outlet 1 of every rack switched once a second through POST .../run, 10 s, polls every 5 s"
  out=$(mqtt_rows racks "$seqctl" "$sim" 50,100,200 50 10)
  if [ -n "$out" ]; then
    printf '%6s %8s %10s %11s %6s %13s %14s %12s %12s %14s\n' racks servers changes/s messages/s ratio "RSS all (MB)" "RSS a server" "CPU servers" "CPU broker" "longest round"
    while read -r l; do
      printf '%6s %8s %10s %11s %6s %13s %14s %11s%% %11s%% %11s ms\n' "$(get racks "$l")" "$(get servers "$l")" "$(get changes_per_s "$l")" \
        "$(get messages_per_s "$l")" "$(get ratio "$l")" "$(get rss_mb "$l")" "$(get server_rss_mb "$l")" "$(get cpu_pct "$l")" \
        "$(get broker_cpu_pct "$l")" "$(get round_max_ms "$l")"
    done <<<"$out"
  fi
fi
