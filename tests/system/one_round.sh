#!/usr/bin/env bash
# One round of the built runner and plug-in against the simulator on
# loopback, from a working directory laid out like the field host's: the
# runner (and the plug-in it loads) under the target's emulator when they are
# cross-built, the simulator native.
# A PLUGIN without a slash is passed on as it is, for the runner to look up.
# Usage: one_round.sh VERSION RUNNER PLUGIN [EMULATOR [ARGS...]]
set -uo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
version=${1:?version}
runner=$(realpath "${2:?runner}") plugin=${3:?plug-in}
[[ $plugin == */* ]] && plugin=$(realpath "$plugin")
shift 3
emulator=("$@")
fail() { echo "FAIL: $*"; exit 1; }

shown=$("${emulator[@]}" "$runner" --version) || fail "duzoriz-host --version failed"
[ "$shown" = "duzoriz-host $version" ] || fail "--version printed '$shown'"

. "$top/tools/simulator.sh"
work=$(mktemp -d)
trap 'stop_simulator; rm -rf "$work"' EXIT
start_simulator "$work" 60 || fail "the simulator did not start"
cp -r "$top/examples/ini" "$work/ini"
sed "s/127\.0\.0\.1:47808/$sim_address/" "$top/examples/site.json" >"$work/site.json"

cd "$work" || exit 1
"${emulator[@]}" "$runner" --plugin "$plugin" --site site.json --rounds 1 --duration 30 \
    --events events.jsonl >out.txt 2>err.txt
status=$?
[ "$status" -eq 0 ] || fail "duzoriz-host exited $status:"$'\n'"$(cat err.txt)"
grep -q '^duzoriz-host: device 42 round 1: ' err.txt || fail "no round summary:"$'\n'"$(cat err.txt)"

# One record of 47 bytes: data id 42, then nine values near those the
# simulator serves (20 + 10 k, +-2.5), in little-endian IEEE 754.
node - events.jsonl <<'JS' || fail "events:"$'\n'"$(cat events.jsonl)"
const lines = require('fs').readFileSync(process.argv[2], 'utf8').split('\n').filter(Boolean);
const sent = lines.map((line) => JSON.parse(line)).filter((e) => e.event === 'SendSP');
const check = (ok, what) => { if (!ok) { console.log('FAIL: ' + what); process.exit(1); } };
check(sent.length === 1, `${sent.length} SendSP events, not 1`);
const e = sent[0];
check(e.dataId === 42 && e.type === 5156 && e.length === 47, 'SendSP of data id 42, type 5156, 47 bytes');
const record = Buffer.from(e.data, 'hex');
check(record.length === 47, `record of ${record.length} bytes`);
check(record.readUInt32LE(0) === 42, 'data id at offset 0');
for (let k = 0; k < 9; ++k) {
  const value = record.readFloatLE(4 + 4 * k);
  check(Math.abs(value - (20 + 10 * k)) <= 2.5, `value ${k} is ${value}`);
}
check(record.readUInt16LE(40) >= 2024, 'year of the stamp at offset 40');
JS
echo "one round passed${emulator[0]:+ under ${emulator[0]}}"
