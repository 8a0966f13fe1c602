#!/usr/bin/env bash
# scripts/package-test.sh [--arch arm64]: checks the package in dist/.
#   amd64 (this machine): lintian without errors, the desktop entries and the
#   metainfo valid, then installed with apt-get: seqctl --version, its manual
#   page, the completion, the service unit verified; removed, nothing left.
#   arm64: under qemu, the device layer's test and seqctl's tests (against
#   this machine's simulators), and seqctl serve answering its API and
#   bridging its rack to this machine's mosquitto both ways. Needs the
#   test build in ./build (./run test makes it first).
# Installing needs root (or sudo).
set -euo pipefail
cd "$(dirname "$0")/.."
native=$(dpkg --print-architecture)
arch=$native
[ "${1:-}" = "--arch" ] && arch=$2
deb=$(ls dist/seqtools_*_"$arch".deb)
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
fail() { echo "package-test: $*" >&2; exit 1; }

[ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "$deb is not built for $arch"
echo "-- $deb: $(dpkg-deb -f "$deb" Depends)"

if [ "$arch" != "$native" ]; then
  dir=build-$arch
  emulator=(qemu-aarch64-static -L /)
  # qemu-user cannot start child processes for Qt (QProcess fails to fork
  # under it), so: the device layer's test under qemu with every case that
  # needs no simulator process; seqctl's tests are this machine's, driving
  # this machine's simulators, with the arm64 seqctl through qemu.
  echo "-- $arch: the device layer's test under qemu"
  export QT_QPA_PLATFORM=offscreen
  cases=$("${emulator[@]}" "$dir/device/tests/tst_RequestQueue" -functions | sed 's/()$//' | grep -vx queueInOrder)
  # shellcheck disable=SC2086
  "${emulator[@]}" "$dir/device/tests/tst_RequestQueue" $cases
  echo "-- $arch: seqctl's tests with the $arch seqctl under qemu"
  export SEQ_TEST_SEQCTL="$PWD/$dir/seqctl-emulated"
  for t in tst_seqctl_korvel tst_seqctl_power tst_seqctl_faults; do
    build/seqctl/tests/$t
  done
  seqctl=(qemu-aarch64-static -L / "$dir/seqctl/seqctl")
  "${seqctl[@]}" --version
  "${seqctl[@]}" serve --help >/dev/null 2>&1 || fail "the $arch seqctl has no serve"
  echo "-- seqctl serve under qemu"
  work=$(mktemp -d)
  pids=()
  trap 'kill "${pids[@]}" 2>/dev/null; rm -rf "$work"' EXIT
  build/sim/korvel-sim --link "$work/bus" --units 1 --reply-gap 0 --ignore-eof </dev/null >"$work/bus.jsonl" 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do [ -e "$work/bus" ] && break; sleep 0.1; done
  port=$((20000 + RANDOM % 20000))
  # Its MQTT bridge publishes to a mosquitto of this machine.
  # shellcheck source=scripts/broker.sh
  . scripts/broker.sh
  broker_start "$work" $((port + 1))
  pids+=("$broker_pid")
  printf '{"format": 1, "name": "Hall A", "rack_gap_seconds": 0, "racks": [{"id": "stage", "port": "%s", "protocol": "korvel", "units": [1], "poll_seconds": 1}],
           "mqtt": {"url": "mqtt://127.0.0.1:%s"}, "nut": {"listen": "127.0.0.1:%s"}}\n' "$work/bus" $((port + 1)) $((port + 2)) >"$work/hall-a.json"
  "${seqctl[@]}" serve --venue "$work/hall-a.json" --listen "127.0.0.1:$port" --token-file "$work/token" \
    >"$work/serve.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$work/token" ] && curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.2; done
  answer=$(curl -fsS -H "Authorization: Bearer $(cat "$work/token")" "http://127.0.0.1:$port/api/venue") ||
    { cat "$work/serve.log" >&2; fail "seqctl serve did not answer"; }
  echo "$answer" | grep -q '"name":"Hall A"' || fail "seqctl serve answered $answer"
  echo "-- seqctl serve answered: $answer"
  if command -v upsc >/dev/null; then
    nut=$(upsc -l "127.0.0.1:$((port + 2))" 2>/dev/null) && [ "$nut" = stage-1 ] || fail "its NUT server answered upsc -l with $nut"
    echo "-- its NUT server under qemu: upsc -l gives $nut"
  fi
  echo "-- its MQTT bridge under qemu"
  broker_bridge_check $((port + 1)) seqctl/hall-a stage 1 "$work/bus.jsonl" \
    || { cat "$work/serve.log" >&2; fail "the $arch seqctl's MQTT bridge"; }
  exit 0
fi

echo "-- lintian"
lintian --fail-on error "$deb" >/dev/null || fail "lintian found errors"
lintian --tag-display-limit 0 "$deb" || true
echo "-- desktop entries, metainfo"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work"
desktop-file-validate "$work"/usr/share/applications/*.desktop
appstreamcli validate --no-net --explain "$work"/usr/share/metainfo/*.xml

echo "-- installed"
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "./$deb" >/dev/null
seqctl --version
man -w seqctl
for page in korvel power korvel-sim power-sim; do man -w "$page" >/dev/null; done
offered=$(bash --norc -c 'source /usr/share/bash-completion/completions/seqctl
  COMP_WORDS=(seqctl k); COMP_CWORD=1; _seqctl; echo "${COMPREPLY[*]}"')
[ "$offered" = korvel ] || fail "seqctl k<TAB> offers \"$offered\""
echo "seqctl k<TAB>: $offered"
# A template is verified through an instance of it.
cp /lib/systemd/system/seqctl-serve@.service "$work/seqctl-serve@hall-a.service"
systemd-analyze verify "$work/seqctl-serve@hall-a.service"

echo "-- removed"
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }')
DEBIAN_FRONTEND=noninteractive $sudo apt-get remove -y seqtools >/dev/null
status=$(dpkg-query -W -f='${db:Status-Status}' seqtools 2>/dev/null || echo not-installed)
[ "$status" = not-installed ] || fail "seqtools is left as $status"
left=$(for f in $files; do [ -e "$f" ] && echo "$f"; done || true)
[ -z "$left" ] || fail "left behind: $left"
echo "nothing left behind"
