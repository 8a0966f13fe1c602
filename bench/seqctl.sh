# bench/seqctl.sh: seqctl's figures, sourced by bench/run.sh (uses its
# $build, $work, line, get, ok and stats).
#
#   scan        seqctl korvel scan 1-255 against korvel-sim with 3 units
#               (--reply-gap 0), --timeout 60 --retries 0, wall time of the
#               whole command; anchor: the line's floor at 9600 baud,
#               255 x 6.25 ms of requests + 252 x 60 ms of silent addresses
#               + 3 x 18.75 ms of replies
#   round trip  a status request handed to the link to the whole reply in
#               hand, through seqctl's engine (seqbench_seqctl), 200 times

for target in seqctl korvel-sim seqbench_seqctl; do
  cmake --build "$build" --target "$target" -j2 >/dev/null
done
seqctl=$build/seqctl/seqctl

"$build/sim/korvel-sim" --link "$work/bus" --units 1,128,255 --reply-gap 0 --ignore-eof \
  </dev/null >"$work/bus.log" 2>/dev/null &
bus=$!
for ((i = 0; i < 100; ++i)); do [ -e "$work/bus" ] && break; sleep 0.05; done

floorMs=$(awk 'BEGIN {print 255 * 6.25 + 252 * 60 + 3 * 18.75}')
: >"$work/scan"
for ((i = 0; i < 3; ++i)); do
  start=$(date +%s%N)
  "$seqctl" --json --port "$work/bus" --timeout 60 --retries 0 korvel scan 1-255 >"$work/scan-out"
  end=$(date +%s%N)
  awk -v s="$start" -v e="$end" 'BEGIN {printf "%.1f\n", (e - s) / 1e6}' >>"$work/scan"
done
found=$(tail -1 "$work/scan-out")
read -r m mn mx < <(stats <"$work/scan")
line seqctl "scan 1-255, 3 units" "$(printf '%.0f ms (%.0f, %.0f); %s' "$m" "$mn" "$mx" "$found")" \
  "$(printf 'floor %.0f ms, x%.3f; %.2f ms a silent address over 60' "$floorMs" "$(awk "BEGIN {print $m / $floorMs}")" \
     "$(awk "BEGIN {print ($m - 252 * 60) / 252}")")" "<= 1.10 x floor" "$m <= 1.10 * $floorMs"

out=$("$build/bench/seqbench_seqctl" "$work/bus" 200 2>/dev/null)
line seqctl "status round trip" \
  "$(printf '%.2f ms (%.2f, %.2f)' "$(get rt_median_ms "$out")" "$(get rt_min_ms "$out")" "$(get rt_max_ms "$out")")" \
  "windows: 100 ms silence + line" "median < 35 ms" "$(get rt_median_ms "$out") < 35"

for ((i = 0; i < 7; ++i)); do
  start=$(date +%s%N)
  "$seqctl" --port "$work/bus" korvel status 1 >/dev/null
  end=$(date +%s%N)
  awk -v s="$start" -v e="$end" 'BEGIN {printf "%.1f\n", (e - s) / 1e6}'
done >"$work/status"
read -r m mn mx < <(stats <"$work/status")
printf '%-7s %-22s %s\n' seqctl "whole status command" "$(printf '%.1f ms (%.1f, %.1f), process start to exit, for reference' "$m" "$mn" "$mx")"

kill "$bus" 2>/dev/null || true
wait "$bus" 2>/dev/null || true
