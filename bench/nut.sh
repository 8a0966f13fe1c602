#!/usr/bin/env bash
# bench/nut.sh: figures of seqctl serve's NUT server, printed, never asserted.
#
#   upsc      `upsc RACK@127.0.0.1:PORT` of a power rack (power-sim, polled
#             every second), 200 times in turn: each run's wall time from
#             start to exit, median and p99; beside it `upsc -l` (one short
#             list) for the program's own start-up, and the server's part:
#             LIST VAR of the rack on one kept connection, 200 times
#   clients   100 clients, each on a connection of its own asking LIST VAR of
#             the power rack once a second, for 30 s: answers a second, the
#             answer's p99, the server's CPU (% of one core) and resident
#             memory before and at the end
#
# Needs nut-client (upsc) and python3. Run it on a quiet machine.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${SEQ_BENCH_BUILD:-$root/build}
work=$(mktemp -d)
pids=()
cleanup() {
  exec 3>&- 2>/dev/null || true
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

command -v upsc >/dev/null || { echo "nut: upsc not found (Debian: nut-client)" >&2; exit 1; }
cmake --build "$build" -j2 --target seqctl power-sim >/dev/null
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

# The simulator reads commands on its standard input: kept open on fd 3.
mkfifo "$work/sim-in"
"$build/sim/power-sim" --link "$work/amps" <"$work/sim-in" >/dev/null 2>&1 &
pids+=($!)
exec 3>"$work/sim-in"
for _ in $(seq 50); do [ -e "$work/amps" ] && break; sleep 0.1; done
cat >"$work/venue.json" <<JSON
{"format": 1, "name": "Bench", "racks": [{"id": "amps", "port": "$work/amps", "protocol": "power", "poll_seconds": 1}],
 "nut": {"listen": "127.0.0.1:$port"}}
JSON
"$build/seqctl/seqctl" serve --venue "$work/venue.json" --listen 127.0.0.1:0 --token-file "$work/token" \
  --tokens "$work/tokens" --data "$work/data" >"$work/serve.log" 2>&1 &
server=$!
pids+=($server)
for _ in $(seq 100); do upsc "amps@127.0.0.1:$port" input.current >/dev/null 2>&1 && break; sleep 0.1; done

python3 - "$port" "$server" <<'PY'
import os, socket, statistics, subprocess, sys, threading, time
port, server = int(sys.argv[1]), int(sys.argv[2])
tick = os.sysconf("SC_CLK_TCK")

def pct(xs, p):
    xs = sorted(xs)
    return xs[min(len(xs) - 1, int(round(p / 100 * (len(xs) - 1))))]

def cpu_s():
    fields = open(f"/proc/{server}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / tick

def rss_mb():
    for line in open(f"/proc/{server}/status"):
        if line.startswith("VmRSS:"):
            return int(line.split()[1]) / 1024

def run(args, n):
    times = []
    for _ in range(n):
        t = time.perf_counter()
        subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        times.append((time.perf_counter() - t) * 1000)
    return times

full = run(["upsc", f"amps@127.0.0.1:{port}"], 200)
short = run(["upsc", "-l", f"127.0.0.1:{port}"], 200)
s = socket.create_connection(("127.0.0.1", port))
f = s.makefile("rb")
kept = []
for _ in range(200):
    t = time.perf_counter()
    s.sendall(b"LIST VAR amps\n")
    while f.readline() not in (b"END LIST VAR amps\n", b""):
        pass
    kept.append((time.perf_counter() - t) * 1000)
s.close()
print("== upsc of a power rack, 200 in turn (process start to exit)")
print(f"upsc amps: median {statistics.median(full):.2f} ms, p99 {pct(full, 99):.2f} ms (target p99 <= 5 ms)")
print(f"upsc -l (the program's own cost): median {statistics.median(short):.2f} ms, p99 {pct(short, 99):.2f} ms")
print(f"the server's part, LIST VAR amps on a kept connection: median {statistics.median(kept):.2f} ms, p99 {pct(kept, 99):.2f} ms")

# 100 pollers, one connection each, LIST VAR once a second.
seconds, clients = 30, 100
answers, lock, stop = [], threading.Lock(), time.time() + seconds
def poller(offset):
    s = socket.create_connection(("127.0.0.1", port))
    f = s.makefile("rb")
    time.sleep(offset)
    while time.time() < stop:
        t = time.perf_counter()
        s.sendall(b"LIST VAR amps\n")
        while f.readline() not in (b"END LIST VAR amps\n", b""):
            pass
        with lock:
            answers.append((time.perf_counter() - t) * 1000)
        time.sleep(max(0, 1 - (time.perf_counter() - t)))
    s.close()
rss_before = rss_mb()
cpu_before, wall_before = cpu_s(), time.time()
threads = [threading.Thread(target=poller, args=(i / clients,)) for i in range(clients)]
for t in threads: t.start()
time.sleep(seconds / 2)
rss_during = rss_mb()
for t in threads: t.join()
cpu = (cpu_s() - cpu_before) / (time.time() - wall_before) * 100
print(f"== {clients} clients polling LIST VAR once a second, {seconds} s")
print(f"{len(answers) / seconds:.0f} answers/s; answer median {statistics.median(answers):.2f} ms, p99 {pct(answers, 99):.2f} ms")
print(f"server CPU {cpu:.1f} % of one core; resident memory {rss_before:.1f} MB idle, {rss_during:.1f} MB with the clients")
PY
