#!/usr/bin/env bash
# bench/run.sh: builds korvel, power and the bench programs in Release mode
# (in build-bench) and prints one line per figure: the figure, an anchor
# measured in the same run, the target and PASS or MISS; then a summary.
#
#   start-up      process start to first painted frame, offscreen and (when
#                 xvfb-run is there) under Xvfb; anchor: bench/floor.cpp, a
#                 bare Qt window with a tab widget and sixty child widgets
#   memory        peak resident memory at start-up; anchor: the same floor
#   idle          CPU time over 10 s with COM1 open on a pseudo-terminal and
#                 nothing happening; anchors: the floor, and the floor woken
#                 by an empty 1 s timer (what one wake-up a second costs)
#   click→wire    a button click to the frame's first byte readable on the
#                 unit's side; anchor: the pseudo-terminal's own latency
#   reply→screen  a reply's last byte written to the window's fields set
#                 (the chunk rule waits 100 ms first), idle and with the other
#                 core busy; anchor: the pseudo-terminal's own latency
#   chunks        silences of 90/98 ms never split a chunk, 102/110 ms always do;
#                 98/102 ms again with both cores busy
#   waiting       CPU per second and memory over a minute while the link
#                 waits for a lost device (it tries to open it once a second)
#   flood         2000 replies that each open a box, fed as fast as taken;
#                 then ten clicks; anchor: the floor's memory
#   traffic view  (own section below) idle with the traffic window closed and
#                 open, against a bare event loop; 3000 replies with it open,
#                 clicks within the flood, memory against the box flood
#
# Start-up, memory and idle are the median of several runs (SEQ_BENCH_RUNS,
# default 7 for start-up, 3 for idle) with min and max; the in-process
# figures are the median, min and max of their samples. About 2-3 minutes
# on 2 cores once built. Run it on a quiet machine: other work on the cores
# shows in every figure. bench/README.md tells how each figure is taken.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build-bench
runs=${SEQ_BENCH_RUNS:-7}
idleRuns=${SEQ_BENCH_IDLE_RUNS:-3}

launch=$build/bench/seqbench_launch
inproc=$build/bench/seqbench_inproc
floor=$build/bench/seqbench_floor
declare -A program=([floor]=$floor [korvel]=$build/korvel/korvel [power]=$build/power/power)

# Internal: start-up samples on one platform, "name startup_ms maxrss_kb" a line.
if [ "${1:-}" = "--startup-samples" ]; then
  export QT_QPA_PLATFORM=$2
  for ((i = 0; i < runs; ++i)); do
    for name in floor korvel power; do
      line=$("$launch" startup "${program[$name]}" 2>/dev/null) || { echo "$name failed" >&2; exit 1; }
      ms=${line#startup_ms=}; ms=${ms%% *}
      kb=${line##*maxrss_kb=}
      echo "$name $ms $kb"
    done
  done
  exit 0
fi

echo "== build (Release, $build)"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
for target in korvel power seqbench_floor seqbench_launch seqbench_inproc; do
  cmake --build "$build" --target "$target" -j2 >/dev/null
done

work=$(mktemp -d)
busy=
cleanup() {
  if [ -n "$busy" ]; then kill "$busy" "${busy2:-}" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
export QT_QPA_PLATFORM=offscreen
pass=0
miss=0

# median min max of the numbers on stdin
stats() { sort -g | awk '{v[NR]=$1} END {m = NR % 2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2; printf "%s %s %s\n", m, v[1], v[NR]}'; }
# value of key in a line of key=value pairs
get() { sed -n "s/.*\b$1=\([^ ]*\).*/\1/p" <<<"$2"; }
# awk-true test of an expression, e.g. ok "3 < 4"
ok() { awk "BEGIN {exit !($1)}"; }
mb() { awk "BEGIN {printf \"%.1f\", $1 / 1024}"; }
# line PROGRAM FIGURE VALUE ANCHOR TARGET CONDITION: one figure, judged by CONDITION
line() {
  local v=MISS
  if ok "$6"; then v=PASS; pass=$((pass + 1)); else miss=$((miss + 1)); fi
  printf '%-7s %-22s %-46s | %-50s | %-22s %s\n' "$1" "$2" "$3" "$4" "$5" "$v"
}

echo "== $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), Qt $(qtpaths6 --qt-version 2>/dev/null || echo 6)"
printf '%-7s %-22s %-46s | %-50s | %-22s %s\n' program figure "median (min, max)" anchor target result

# --- start-up and memory -------------------------------------------------------
platforms=(offscreen)
"$0" --startup-samples offscreen >"$work/offscreen"
if command -v xvfb-run >/dev/null; then
  platforms+=(xcb)
  xvfb-run -a -s "-screen 0 1280x1024x24" "$0" --startup-samples xcb >"$work/xcb"
fi
# Start-up is judged against the floor plus a fixed 15 ms, not a ratio: what the
# windows add beyond the floor is a fixed amount of work, most of it Qt's own
# making of their 18 editable lists (about 35 M instructions), which a ratio to
# a fast machine's 20 ms floor would weigh ever heavier.
for platform in "${platforms[@]}"; do
  read -r f fmin fmax < <(awk '$1=="floor" {print $2}' "$work/$platform" | stats)
  for name in korvel power; do
    read -r m mn mx < <(awk -v n=$name '$1==n {print $2}' "$work/$platform" | stats)
    line "$name" "start-up ($platform)" "$(printf '%.1f ms (%.1f, %.1f)' "$m" "$mn" "$mx")" \
      "$(printf 'floor %.1f ms (%.1f, %.1f), %+.1f ms' "$f" "$fmin" "$fmax" "$(awk "BEGIN {print $m - $f}")")" \
      "<= floor + 15 ms" "$m <= $f + 15"
  done
done
read -r floorKb fkmin fkmax < <(awk '$1=="floor" {print $3}' "$work/offscreen" | stats)
for name in korvel power; do
  read -r m mn mx < <(awk -v n=$name '$1==n {print $3}' "$work/offscreen" | stats)
  line "$name" "peak memory" "$(printf '%s MB (%s, %s)' "$(mb "$m")" "$(mb "$mn")" "$(mb "$mx")")" \
    "$(printf 'floor %s MB (%s, %s), x%.3f' "$(mb "$floorKb")" "$(mb "$fkmin")" "$(mb "$fkmax")" "$(awk "BEGIN {print $m / $floorKb}")")" \
    "<= 1.25 x floor" "$m <= 1.25 * $floorKb"
done

# --- idle ------------------------------------------------------------------------
for ((i = 0; i < idleRuns; ++i)); do
  "$launch" idle 10 "$floor" >"$work/idle-floor-$i" 2>/dev/null &
  SEQ_BENCH_TICK_MS=1000 "$launch" idle 10 "$floor" >"$work/idle-tick-$i" 2>/dev/null &
  "$launch" idle 10 "${program[korvel]}" >"$work/idle-korvel-$i" 2>/dev/null &
  "$launch" idle 10 "${program[power]}" >"$work/idle-power-$i" 2>/dev/null &
  wait
done
idleOf() { cat "$work"/idle-"$1"-* | sed -n "s/.*\b$2=\([^ ]*\).*/\1/p" | stats; }
read -r fi0 _ _ < <(idleOf floor idle_cpu_ms)
read -r ti0 _ _ < <(idleOf tick idle_cpu_ms)
read -r tw0 _ _ < <(idleOf tick wakeups)
for name in korvel power; do
  read -r m mn mx < <(idleOf $name idle_cpu_ms)
  read -r w _ _ < <(idleOf $name wakeups)
  line "$name" "idle CPU per 10 s" "$(printf '%.2f ms (%.2f, %.2f), %s wake-ups' "$m" "$mn" "$mx" "$w")" \
    "$(printf 'floor %.2f ms; floor + 1 s timer %.2f ms/%s' "$fi0" "$ti0" "$tw0")" "< 1 ms" "$m < 1"
done

# --- click to wire ---------------------------------------------------------------
for name in korvel power; do
  out=$("$inproc" click $name 200 2>/dev/null)
  m=$(get click_median_us "$out"); mn=$(get click_min_us "$out"); mx=$(get click_max_us "$out")
  line "$name" "click to wire" "$(printf '%.3f ms (%.3f, %.3f)' "$(awk "BEGIN{print $m/1000}")" "$(awk "BEGIN{print $mn/1000}")" "$(awk "BEGIN{print $mx/1000}")")" \
    "$(printf 'line alone %.3f ms' "$(awk "BEGIN{print $(get line_median_us "$out")/1000}")")" "median < 1 ms" "$m < 1000"
done

# --- reply to screen -------------------------------------------------------------
for name in korvel power; do
  out=$("$inproc" reply $name 40 2>/dev/null)
  line "$name" "reply to screen" \
    "$(printf '%.2f ms (%.2f, %.2f)' "$(get reply_median_ms "$out")" "$(get reply_min_ms "$out")" "$(get reply_max_ms "$out")")" \
    "$(printf 'line alone %.3f ms + 100 ms silence' "$(get line_median_ms "$out")")" "median < 102 ms" "$(get reply_median_ms "$out") < 102"
done
( while :; do :; done ) &
busy=$!
for name in korvel power; do
  out=$("$inproc" reply $name 40 2>/dev/null)
  line "$name" "reply, other core busy" \
    "$(printf 'p95 %.2f ms, median %.2f (%.2f, %.2f)' "$(get reply_p95_ms "$out")" "$(get reply_median_ms "$out")" "$(get reply_min_ms "$out")" "$(get reply_max_ms "$out")")" \
    "$(printf 'line alone %.3f ms + 100 ms silence' "$(get line_median_ms "$out")")" "p95 < 110 ms" "$(get reply_p95_ms "$out") < 110"
done
kill "$busy"
wait "$busy" 2>/dev/null || true
busy=

# --- chunk accuracy ---------------------------------------------------------------
"$inproc" chunks 20 2>/dev/null >"$work/chunks"
for gap in 90 98 102 110; do
  out=$(grep "^gap=$gap " "$work/chunks")
  one=$(get one_chunk "$out"); two=$(get two_chunks "$out"); tries=$(get tries "$out")
  if [ "$gap" -lt 100 ]; then want="one chunk in $tries/$tries"; good=$one; else want="two chunks in $tries/$tries"; good=$two; fi
  line link "chunks, ${gap} ms silence" "one chunk $one, two chunks $two of $tries ($(get retried "$out") redone)" \
    "$(printf 'silence as written %.2f..%.2f ms' "$(get written_gap_min_ms "$out")" "$(get written_gap_max_ms "$out")")" "$want" "$good == $tries && $tries == 20"
done

# --- chunk accuracy with both cores busy -------------------------------------------
# The link times silences on a thread of its own; two busy loops keep both
# cores loaded while the same tries run.
( while :; do :; done ) &
busy=$!
( while :; do :; done ) &
busy2=$!
"$inproc" chunks 20 2>/dev/null >"$work/chunks-busy"
kill "$busy" "$busy2"
wait "$busy" "$busy2" 2>/dev/null || true
busy=
for gap in 98 102; do
  out=$(grep "^gap=$gap " "$work/chunks-busy")
  one=$(get one_chunk "$out"); two=$(get two_chunks "$out"); tries=$(get tries "$out")
  if [ "$gap" -lt 100 ]; then want="one chunk in $tries/$tries"; good=$one; else want="two chunks in $tries/$tries"; good=$two; fi
  line link "chunks ${gap} ms, 2 busy" "one chunk $one, two chunks $two of $tries ($(get retried "$out") redone)" \
    "$(printf 'silence as written %.2f..%.2f ms' "$(get written_gap_min_ms "$out")" "$(get written_gap_max_ms "$out")")" "$want" "$good == $tries && $tries == 20"
done

# --- waiting for a lost device ------------------------------------------------------
out=$("$inproc" waiting 60 2>/dev/null)
line link "waiting for lost port" \
  "$(printf '%.3f ms CPU/s (%.3f, %.3f), %s s' "$(get cpu_per_s_median_ms "$out")" "$(get cpu_per_s_min_ms "$out")" "$(get cpu_per_s_max_ms "$out")" "$(get seconds "$out")")" \
  "$(printf 'floor + 1 s timer %.2f ms/10 s' "$ti0")" "<= 5 ms CPU per s" "$(get cpu_per_s_max_ms "$out") <= 5"
line link "waiting, a minute on" \
  "$(printf 'RSS %s -> %s kB; CPU %.3f -> %.3f ms/s' "$(get rss_first_kb "$out")" "$(get rss_last_kb "$out")" "$(get first_slice_ms_per_s "$out")" "$(get last_slice_ms_per_s "$out")")" \
  "" "no growth" "$(get rss_last_kb "$out") <= $(get rss_first_kb "$out") + 256"

# --- flood ---------------------------------------------------------------------------
for name in korvel power; do
  if out=$("$inproc" flood $name 2000 2>/dev/null); then
    kb=$(get maxrss_kb "$out"); click=$(get click_after_max_ms "$out")
    line "$name" "flood of 2000 boxes" \
      "$(printf '%s boxes, %s left out, %s s; peak %s MB' "$(get boxes_opened "$out")" "$(get left_out "$out")" "$(get seconds "$out")" "$(mb "$kb")")" \
      "$(printf 'floor %s MB' "$(mb "$floorKb")")" "<= floor + 50 MB" "$kb <= $floorKb + 51200"
    line "$name" "click after the flood" "$(printf 'max %.2f ms, median %.2f' "$click" "$(get click_after_median_ms "$out")")" "" "< 100 ms" "$click < 100"
  else
    line "$name" "flood of 2000 boxes" "crashed or stuck" "" "no crash" 0
  fi
done

# --- traffic view ----------------------------------------------------------------------
# The record of the line costs nothing while idle, whether its window is closed or
# open, and a flood of replies with the window open leaves the main window
# answering clicks; its memory is judged against the box flood of the same run.
for name in korvel power; do
  out=$("$inproc" traffic-idle $name 10 2>/dev/null) || out=
  fc=$(get floor_cpu_ms "$out"); fw=$(get floor_wakeups "$out")
  for state in closed open; do
    c=$(get ${state}_cpu_ms "$out"); w=$(get ${state}_wakeups "$out")
    line "$name" "idle, traffic $state" "$(printf '%.2f ms per 10 s, %s wake-ups' "${c:-0}" "${w:-?}")" \
      "$(printf 'bare event loop %.2f ms, %s wake-ups' "${fc:-0}" "${fw:-?}")" "<= anchor wake-ups, +1 ms" \
      "${w:--1} >= 0 && ${w:--1} <= ${fw:-0} && ${c:-99} < ${fc:-0} + 1"
  done
done
for name in korvel power; do
  ref=$("$inproc" flood $name 2000 2>/dev/null) || ref=
  refKb=$(get maxrss_kb "$ref")
  if out=$("$inproc" traffic-flood $name 3000 2>/dev/null) && [ -n "$refKb" ]; then
    kb=$(get maxrss_kb "$out"); click=$(get click_within_max_ms "$out")
    line "$name" "flood, traffic open" \
      "$(printf '%s replies, %s rows, %s s; peak %s MB' "$(get replies "$out")" "$(get rows "$out")" "$(get seconds "$out")" "$(mb "$kb")")" \
      "$(printf 'box flood %s MB' "$(mb "$refKb")")" "<= box flood + 20 MB" "$kb <= $refKb + 20480"
    line "$name" "click within the flood" \
      "$(printf 'max %.2f ms, median %.2f (%s clicks)' "$click" "$(get click_within_median_ms "$out")" "$(get clicks "$out")")" \
      "" "< 100 ms" "$click < 100"
  else
    line "$name" "flood, traffic open" "crashed or stuck" "" "no crash" 0
  fi
done
# --- seqctl ------------------------------------------------------------------------
source "$root/bench/seqctl.sh"

echo "== summary: $((pass + miss)) figures, $pass PASS, $miss MISS"
