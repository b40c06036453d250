#!/usr/bin/env bash
# System calls per exchange of a device round through the real client: the
# device's calls over 120 rounds less those over 20 (start-up cancels out),
# per round and per read. A round writes two log lines besides its nine
# value lines ("duzoriz::RefreshStatus", "rvSize is N"); they are counted
# per round, not per exchange. Counted with strace, so the figure does not vary with the
# machine's load. Prints the figure with its goal; exits 1 when it is above
# LIMIT (default: the goal, 3).
# Usage: bench/syscalls.sh BUILD_DIR [LIMIT]
set -euo pipefail
build=$(cd "${1:?build directory}" && pwd)
limit=${2:-3}
tool="$build/bench/round_cost"
work=$(mktemp -d)
responder=
trap '[ -n "$responder" ] && kill "$responder" 2>/dev/null; rm -rf "$work"' EXIT

mkfifo "$work/address"
"$tool" --serve >"$work/address" &
responder=$!
read -r -t 10 address <"$work/address"

# Calls of all the device's threads over N rounds, from strace's summary.
calls() {
    strace -f -c -o "$work/summary" "$tool" --rounds "$1" "$address" >/dev/null
    awk '$NF == "total" { print $4 }' "$work/summary"
}
few=$(calls 20)
many=$(calls 120)
awk -v a="$few" -v b="$many" -v limit="$limit" 'BEGIN {
    round = (b - a) / 100
    per = (round - 2) / 9
    printf "%-36s %10.3f\n", "system calls per round", round
    printf "%-36s %10.3f       goal <= 3%s\n", "system calls per exchange", per, per <= 3 ? "" : "  (not met)"
    exit per > limit ? 1 : 0
}'
