#!/usr/bin/env bash
# scripts/test-sanitized.sh [BUILD_DIR]: builds everything with ASan and UBSan
# (Debug, -DSEQ_SANITIZE=ON) in BUILD_DIR (default build-asan) and runs the
# CTest suite there but for the page's browser tests. Fails on any failing test and on any sanitizer
# report: memory errors and undefined behaviour abort the test, leaks make it
# exit non-zero, and the test output is scanned for reports as well.
# Leaks inside platform libraries are suppressed by name in
# sanitizer/lsan.supp.
# Then the serial link's tests, the request queue's and the store's (its writer thread) again, built with ThreadSanitizer
# (-DSEQ_SANITIZE_THREAD=ON) in BUILD_DIR-tsan: the link reads and times its
# port on a thread of its own, and any data race report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
dir=${1:-build-asan}
jobs=$(nproc 2>/dev/null || echo 2)

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_init_order=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$repo/sanitizer/lsan.supp:print_suppressions=0

echo "== sanitized build ($dir)"
# Unity builds: these trees are built once a run and never edited in, so
# compiling each folder's sources together saves most of the headers' cost.
# Line tables are all the reports need (-g1): full debug information costs
# the compiler a seventh more time (one unit of serve/, measured). No bench
# programs.
settings=(-DCMAKE_UNITY_BUILD=ON -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DSEQ_BENCH=OFF)
launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DSEQ_SANITIZE=ON "${settings[@]}" "${launcher[@]}" >/dev/null
cmake --build "$dir" -j "$jobs"

echo "== sanitized tests"
status=0
# The page's browser tests are left out here: they drive the page's script in
# Chromium, and the server routes they reach are the serve tests' own, which
# run here sanitized.
# Two at a time: sanitized code is slower, and leaves the waits less room.
ctest --test-dir "$dir" --output-on-failure --timeout 600 -j2 -E '^browser_' || status=$?

# A report in a test that still exited 0 (a child process, a recovered
# check) counts as a failure too.
log="$dir/Testing/Temporary/LastTest.log"
pattern='ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:|WARNING: AddressSanitizer'
if [ -f "$log" ] && grep -Eq "$pattern" "$log"; then
  echo "test-sanitized: sanitizer reports in the test output ($log):"
  grep -En -B2 -A25 "$pattern" "$log" | head -200
  status=1
fi
echo "== thread-sanitized serial tests ($dir-tsan)"
tsan="$dir-tsan"
serialTests=(tst_ChunkAssembler tst_TelnetStream tst_SerialLink tst_KorvelExchange tst_NetworkPort tst_Rfc2217Port tst_Reconnect tst_LinkThreadHeldOff tst_RequestQueue tst_Line tst_store)
cmake -S . -B "$tsan" -DCMAKE_BUILD_TYPE=Debug -DSEQ_SANITIZE_THREAD=ON "${settings[@]}" "${launcher[@]}" >/dev/null
cmake --build "$tsan" --target "${serialTests[@]}" -j "$jobs"
# A report ends the test with exit code 66 at once; the log is scanned too.
# die_after_fork=0: the request queue's test starts a simulator (fork, then
# exec at once) while link threads run, which ThreadSanitizer refuses by default.
TSAN_OPTIONS="halt_on_error=1:exitcode=66:second_deadlock_stack=1:die_after_fork=0:suppressions=$repo/sanitizer/tsan.supp" \
  ctest --test-dir "$tsan" --output-on-failure --timeout 600 -R "^($(IFS='|'; echo "${serialTests[*]}"))\$" || status=1
tlog="$tsan/Testing/Temporary/LastTest.log"
if [ -f "$tlog" ] && grep -q "WARNING: ThreadSanitizer" "$tlog"; then
  echo "test-sanitized: ThreadSanitizer reports in the serial tests ($tlog):"
  grep -n -A40 "WARNING: ThreadSanitizer" "$tlog" | head -200
  status=1
fi
exit $status
