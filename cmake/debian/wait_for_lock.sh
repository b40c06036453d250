#!/usr/bin/env bash
# Runs an apt-get or dpkg command; while it fails because another package
# manager holds the dpkg or apt lock (automatic upgrades on a fresh machine,
# say), waits and runs it again, for at most DUZORIZ_LOCK_WAIT seconds
# (default 600, trying again every DUZORIZ_LOCK_POLL seconds, default 5),
# then gives up with a message that says so.
# Usage: wait_for_lock.sh COMMAND [ARGS...]
set -uo pipefail
limit=${DUZORIZ_LOCK_WAIT:-600}
poll=${DUZORIZ_LOCK_POLL:-5}
start=$SECONDS
said=""
while :; do
    output=$(mktemp)
    "$@" 2>&1 | tee "$output"
    status=${PIPESTATUS[0]}
    if [ "$status" -eq 0 ] || ! grep -qE 'Could not get lock|lock was locked by another process|dpkg status database is locked' "$output"; then
        rm -f "$output"
        exit "$status"
    fi
    holder=$(grep -oE 'held by process [0-9]+( \([^)]*\))?' "$output" | head -n 1)
    rm -f "$output"
    waited=$((SECONDS - start))
    if [ "$waited" -ge "$limit" ]; then
        echo "the package manager's lock is still held${holder:+ ($holder)} after ${limit} s; giving up on: $*" >&2
        echo "wait for it to finish (automatic upgrades: systemctl status unattended-upgrades), then run this again; DUZORIZ_LOCK_WAIT=SECONDS waits longer" >&2
        exit "$status"
    fi
    [ -n "$said" ] || echo "another package manager holds the lock${holder:+ ($holder)}; waiting up to ${limit} s for it" >&2
    said=1
    sleep "$poll"
done
