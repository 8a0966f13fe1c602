#!/usr/bin/env bash
# scripts/fuzz.sh [--seconds N]: builds the libFuzzer harnesses (clang, ASan,
# UBSan; only the MQTT command parser's needs QtCore, and is skipped where
# QtCore is not found) in build-fuzz and runs each one for N seconds (default 60),
# starting from the seed corpus in fuzz/corpus/<harness>. N = 0 runs only the
# seeds and what earlier runs found, once each. Fails when any harness
# finds a crash, a sanitizer report, a broken property or a hang; the input
# is left in build-fuzz/artifacts and replays with
#   build-fuzz/fuzz/<harness> build-fuzz/artifacts/<file>
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=60
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds=${2:?--seconds needs a number}; shift 2 ;;
    --seconds=*) seconds=${1#*=}; shift ;;
    *) echo "usage: scripts/fuzz.sh [--seconds N]" >&2; exit 2 ;;
  esac
done
case "$seconds" in ''|*[!0-9]*) echo "fuzz: --seconds takes a whole number" >&2; exit 2 ;; esac

cxx=${SEQ_FUZZ_CXX:-clang++}
if ! command -v "$cxx" >/dev/null 2>&1; then
  echo "fuzz: $cxx not found (install clang and libclang-rt-14-dev: scripts/install-deps.sh test)" >&2
  exit 1
fi

dir=build-fuzz
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 2 ] && jobs=2
echo "== fuzz: build ($dir)"
cmake -S . -B "$dir" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSEQ_CODECS_ONLY=ON -DSEQ_FUZZ=ON >/dev/null
cmake --build "$dir" -j "$jobs" >"$dir/build.log" 2>&1 || { cat "$dir/build.log"; exit 1; }

mkdir -p "$dir/artifacts" "$dir/logs"
if [ "$seconds" -eq 0 ]; then
  bound=(-runs=0)
else
  bound=(-max_total_time="$seconds")
fi

harnesses=(fuzz_buscodec fuzz_seqcodec fuzz_chunker fuzz_replyscan fuzz_telnet fuzz_nut_session fuzz_mqtt_command)
failed=()
skipped=()
for harness in "${harnesses[@]}"; do
  if [ ! -x "$dir/fuzz/$harness" ]; then
    skipped+=("$harness")
    echo "fuzz: $harness skipped: not built (QtCore not found)"
    continue
  fi
  work="$dir/corpus/$harness"   # grows from run to run; the seeds stay as checked in
  log="$dir/logs/$harness.log"
  mkdir -p "$work"
  # halt_on_error and abort_on_error make every sanitizer report fatal.
  if ASAN_OPTIONS=abort_on_error=1:detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
     "$dir/fuzz/$harness" "${bound[@]}" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$dir/artifacts/$harness-" "$work" "fuzz/corpus/$harness" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    cov=$(grep -Eo 'cov: [0-9]+ ft: [0-9]+ corp: [0-9]+' "$log" | tail -1)
    echo "fuzz: $harness ok: ${runs:-?} runs, ${rate:-?} exec/s, $cov"
  else
    failed+=("$harness")
    echo "fuzz: $harness FAILED (full log: $log)"
    grep -E -A 30 'ERROR:|property broken|runtime error|==[0-9]+==' "$log" | head -60 || tail -40 "$log"
    sed -n 's/.*Test unit written to /  input: /p' "$log"
  fi
done

# One closing line in the usual "N passed, N failed" form.
echo "fuzz: $((${#harnesses[@]} - ${#failed[@]} - ${#skipped[@]})) passed, ${#failed[@]} failed, ${#skipped[@]} skipped"
[ ${#failed[@]} -eq 0 ] || { echo "fuzz: failed: ${failed[*]}"; exit 1; }
