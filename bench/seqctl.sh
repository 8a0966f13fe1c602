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
#   ser2net     the same round trip through ser2net (when installed) in
#               front of the simulator: RFC 2217 against raw TCP, side by
#               side, and the open of each (RFC 2217: connecting and
#               setting the line), 5 opens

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

ser2net=$(command -v ser2net || ls /usr/sbin/ser2net 2>/dev/null || true)
if [ -n "$ser2net" ]; then
  rawPort=$((20000 + RANDOM % 20000)); rfcPort=$((rawPort + 1))
  "$ser2net" -n -d -P "$work/ser2net.pid" \
    -Y 'connection: &raw' -Y "  accepter: tcp,127.0.0.1,$rawPort" -Y "  connector: serialdev,$work/bus,9600n81,local" \
    -Y 'connection: &rfc2217' -Y "  accepter: telnet(rfc2217),tcp,127.0.0.1,$rfcPort" \
    -Y "  connector: serialdev,$work/bus,9600n81,local" >"$work/ser2net.log" 2>&1 &
  s2n=$!
  sleep 1
  raw=tcp://127.0.0.1:$rawPort
  rfc=rfc2217://127.0.0.1:$rfcPort
  outRaw=$("$build/bench/seqbench_seqctl" "$raw" 200 2>/dev/null); sleep 0.5
  outRfc=$("$build/bench/seqbench_seqctl" "$rfc" 200 2>/dev/null); sleep 0.5
  rawMs=$(get rt_median_ms "$outRaw"); rfcMs=$(get rt_median_ms "$outRfc")
  line seqctl "round trip, ser2net" \
    "$(printf 'rfc2217 %.2f ms (%.2f, %.2f)' "$rfcMs" "$(get rt_min_ms "$outRfc")" "$(get rt_max_ms "$outRfc")")" \
    "$(printf 'raw tcp %.2f ms (%.2f, %.2f), x%.3f' "$rawMs" "$(get rt_min_ms "$outRaw")" "$(get rt_max_ms "$outRaw")" \
       "$(awk "BEGIN {print $rfcMs / $rawMs}")")" "<= 1.1 x raw" "$rfcMs <= 1.1 * $rawMs"
  : >"$work/open-raw"; : >"$work/open-rfc"
  for ((i = 0; i < 5; ++i)); do
    get open_ms "$("$build/bench/seqbench_seqctl" "$raw" 1 2>/dev/null)" >>"$work/open-raw"; sleep 0.5
    get open_ms "$("$build/bench/seqbench_seqctl" "$rfc" 1 2>/dev/null)" >>"$work/open-rfc"; sleep 0.5
  done
  read -r m mn mx < <(stats <"$work/open-rfc")
  read -r rm rmn rmx < <(stats <"$work/open-raw")
  printf '%-7s %-22s %s\n' seqctl "open, ser2net" \
    "$(printf 'rfc2217 %.1f ms (%.1f, %.1f); raw tcp %.1f ms (%.1f, %.1f); for reference' "$m" "$mn" "$mx" "$rm" "$rmn" "$rmx")"
  kill "$s2n" 2>/dev/null || true
  wait "$s2n" 2>/dev/null || true
else
  printf '%-7s %-22s %s\n' seqctl "round trip, ser2net" "not measured: ser2net is not installed"
fi

kill "$bus" 2>/dev/null || true
wait "$bus" 2>/dev/null || true
