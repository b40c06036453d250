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
. "$top/tools/simulator.sh"
work=$(mktemp -d)
trap 'stop_simulator; rm -rf "$work"' EXIT

start_simulator "$work" $(( seconds * 4 + 60 ))
address=$sim_address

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
    # CPU time of all the runner's threads so far, in nanoseconds.
    cpu_ns=$(cat /proc/"$runner"/task/*/schedstat 2>/dev/null | awk '{sum += $1} END {print sum + 0}')
    wait "$runner"
    rounds=$(grep -c ' round ' "$work/runner.err" || true)
    cpu_ms=$(awk -v ns="$cpu_ns" -v r="$rounds" 'BEGIN { if (r > 0) printf "%.3f", ns / 1e6 / r; else print "-" }')
    printf '%8s %8s %14s %12s\n' "$n" "$rounds" "$cpu_ms" "$peak"
done
