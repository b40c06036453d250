#!/usr/bin/env bash
# Runs the plug-in in the host runner against the bundled BACnet device
# simulator on loopback for three rounds, from a scratch working directory
# laid out like the field host's (the profile under ./ini/). The event lines
# stay in BUILD_DIR/run/events.jsonl.
# Usage: tools/run-example.sh BUILD_DIR
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?build directory}" && pwd)
. "$top/tools/simulator.sh"
work=$(mktemp -d)
trap 'stop_simulator; rm -rf "$work"' EXIT
events="$build/run/events.jsonl"
mkdir -p "$build/run"

start_simulator "$work" 60
echo "simulator listening on $sim_address" >&2
cp -r "$top/examples/ini" "$work/ini"
sed "s/127\.0\.0\.1:47808/$sim_address/" "$top/examples/site.json" >"$work/site.json"

cd "$work"
status=0
"$build/tools/duzoriz-host" --plugin "$build/src/duzoriz.so" --site site.json \
    --rounds 3 --duration 60 --events "$events" || status=$?
echo "host events: $(wc -l <"$events") lines in ${events#"$top/"}, e.g.:" >&2
grep -m 3 '"event":"SendSP"' "$events" >&2 || true
exit "$status"
