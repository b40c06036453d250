#!/usr/bin/env bash
# Runs the plug-in in the host runner against the bundled BACnet device
# simulator on loopback for three rounds, from a scratch working directory
# laid out like the field host's (the profile under ./ini/).
# Usage: tools/run-example.sh BUILD_DIR
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?build directory}" && pwd)
work=$(mktemp -d)
sim_pid=""
cleanup() {
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

cp -r "$top/examples/ini" "$work/ini"
mkfifo "$work/sim.out"
node "$top/sim/sim.js" --port 0 --time-limit 60 >"$work/sim.out" &
sim_pid=$!
exec 3<"$work/sim.out"
read -r -t 10 ready <&3 || { echo "the simulator did not start" >&2; exit 1; }
# Keep draining the simulator's output so that it never blocks on a full pipe.
cat <&3 >"$work/sim.log" &
address=${ready#ready }
echo "simulator listening on $address" >&2
sed "s/127\.0\.0\.1:47808/$address/" "$top/examples/site.json" >"$work/site.json"

cd "$work"
"$build/tools/duzoriz-host" --plugin "$build/src/duzoriz.so" --site site.json \
    --rounds 3 --duration 60 --events events.jsonl
echo "host events: $(wc -l <events.jsonl) lines, e.g.:" >&2
grep -m 3 '"event":"SendSP"\|"event":"CheckThreshold"\|"event":"CheckAOReport"' events.jsonl >&2 || true
