#!/usr/bin/env bash
# Scale figures: the host runner with N devices polling one simulator on
# loopback. Prints, per N, the rounds completed, the runner's CPU time per
# device round and its peak resident memory.
# Usage: bench/scale.sh BUILD_DIR [SECONDS] [N ...]   (default 12 s; 1 10 50)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?build directory}" && pwd)
seconds=${2:-12}
shift $(( $# >= 2 ? 2 : $# ))
counts=${*:-1 10 50}
work=$(mktemp -d)
sim_pid=""
cleanup() {
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

mkfifo "$work/sim.out"
node "$top/sim/sim.js" --port 0 --time-limit $(( seconds * 4 + 60 )) >"$work/sim.out" &
sim_pid=$!
exec 3<"$work/sim.out"
read -r -t 10 ready <&3 || { echo "the simulator did not start" >&2; exit 1; }
cat <&3 >/dev/null &
address=${ready#ready }

printf '%8s %8s %14s %12s\n' devices rounds "cpu ms/round" "peak RSS kB"
for n in $counts; do
    {
        echo '{"devices": ['
        for ((i = 1; i <= n; i++)); do
            [ "$i" -gt 1 ] && echo ','
            echo "{\"dataId\": $i, \"peer\": \"$address\", \"bacnet\": {\"timeoutMs\": 2000, \"retries\": 1}}"
        done
        echo ']}'
    } >"$work/site.json"
    (cd "$work" && exec "$build/tools/duzoriz-host" --plugin "$build/src/duzoriz.so" \
        --site site.json --duration "$seconds" >/dev/null 2>"$work/runner.err") &
    runner=$!
    sleep $(( seconds - 1 ))
    peak=$(awk '/VmHWM/ {print $2}' "/proc/$runner/status" 2>/dev/null || echo "?")
    ticks=$(awk '{print $14 + $15}' "/proc/$runner/stat" 2>/dev/null || echo 0)
    wait "$runner"
    rounds=$(grep -c ' round ' "$work/runner.err" || true)
    hz=$(getconf CLK_TCK)
    cpu_ms=$(awk -v t="$ticks" -v hz="$hz" -v r="$rounds" 'BEGIN { if (r > 0) printf "%.3f", t * 1000 / hz / r; else print "-" }')
    printf '%8s %8s %14s %12s\n' "$n" "$rounds" "$cpu_ms" "$peak"
done
