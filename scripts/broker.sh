# Sourced by the Wine and qemu checks (scripts/windows-test.sh,
# scripts/package-test.sh): a Debian mosquitto of the check's own on
# 127.0.0.1, and what a seqctl serve built elsewhere publishes to it.
# Needs mosquitto and mosquitto-clients (scripts/install-deps.sh test).

# broker_start DIR PORT: the broker, its files in DIR, anyone may connect;
# returns once it listens. Its process id is in $broker_pid.
broker_start() {
  local dir=$1 port=$2
  # Started as root, mosquitto would become the user "mosquitto" otherwise.
  printf 'listener %s 127.0.0.1\nallow_anonymous true\nlog_dest none\nuser %s\n' "$port" "$(id -un)" >"$dir/mosquitto.conf"
  /usr/sbin/mosquitto -c "$dir/mosquitto.conf" >/dev/null 2>&1 &
  broker_pid=$!
  for _ in $(seq 50); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && return 0
    sleep 0.1
  done
  echo "broker: mosquitto did not listen on 127.0.0.1:$port" >&2
  return 1
}

# broker_retained PORT FILTER: what the broker keeps under FILTER, one
# "topic payload" line each.
broker_retained() {
  mosquitto_sub -h 127.0.0.1 -p "$1" -t "$2" -v --retained-only -W 2 2>/dev/null || true
}

# broker_bridge_check PORT BASE RACK UNIT SIMLOG: a korvel rack's bridge seen
# from the broker, then driven through it. Within a minute the server says
# it is online, the unit's state carries its firmware, and Home Assistant's
# discovery holds a switch per outlet; then ON on outlet 4's set topic must
# reach the simulator (its event lines in SIMLOG) as the close frame.
# Prints what it saw; returns non-zero with the reason on the first miss.
broker_bridge_check() {
  local port=$1 base=$2 rack=$3 unit=$4 simlog=$5 kept="" switches=0
  for _ in $(seq 60); do
    kept=$(broker_retained "$port" '#')
    switches=$(grep -c '^homeassistant/switch/.*/config {' <<<"$kept" || true)
    grep -qx "$base/status online" <<<"$kept" \
      && grep -q "^$base/$rack/$unit {.*\"firmware\":\"[0-9]" <<<"$kept" \
      && [ "$switches" -ge 8 ] && break
    switches=0
    sleep 1
  done
  if [ "$switches" -lt 8 ]; then
    echo "broker: no online status, unit state or outlet switches retained under $base; kept:" >&2
    sed 's/^/  /' <<<"$kept" | cut -c1-200 >&2
    return 1
  fi
  echo "broker: $base/status online; $(grep "^$base/$rack/$unit " <<<"$kept" | cut -c1-160); $switches outlet switches discovered"
  local frame
  frame=$(printf 'FE 01 %02X 01 04 FF' "$unit")
  mosquitto_pub -h 127.0.0.1 -p "$port" -t "$base/$rack/$unit/outlet/4/set" -m ON
  for _ in $(seq 40); do
    grep -a '"event":"request"' "$simlog" | grep -q "\"bytes\":\"$frame\"" && {
      echo "broker: ON on $base/$rack/$unit/outlet/4/set reached the unit as $frame"
      return 0
    }
    sleep 0.25
  done
  echo "broker: ON on $base/$rack/$unit/outlet/4/set never reached the unit as $frame" >&2
  return 1
}
