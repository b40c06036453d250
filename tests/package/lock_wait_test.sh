#!/usr/bin/env bash
# cmake/debian/wait_for_lock.sh against a stand-in apt-get that reports a
# held lock a given number of times: it waits and succeeds, gives up with its
# message once the wait is over, and passes any other failure on at once.
set -uo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The stand-in: locked for the first $LOCKED_CALLS calls, then exits with
# $FINAL_STATUS; every call is counted in $work/calls.
cat >"$work/apt-get" <<'SH'
#!/usr/bin/env bash
calls=$(( $(cat "$WORK/calls" 2>/dev/null || echo 0) + 1 ))
echo "$calls" >"$WORK/calls"
if [ "$calls" -le "$LOCKED_CALLS" ]; then
    echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (unattended-upgr)" >&2
    exit 100
fi
[ "$FINAL_STATUS" -eq 0 ] || echo "E: Unable to locate package nosuchpackage" >&2
exit "$FINAL_STATUS"
SH
chmod +x "$work/apt-get"

# run LOCKED_CALLS FINAL_STATUS WAIT: the wrapper's status; its output in
# $work/out, the stand-in's calls in $work/calls.
run() {
    rm -f "$work/calls"
    WORK=$work LOCKED_CALLS=$1 FINAL_STATUS=$2 DUZORIZ_LOCK_WAIT=$3 DUZORIZ_LOCK_POLL=0.1 \
        PATH="$work:$PATH" bash "$top/cmake/debian/wait_for_lock.sh" apt-get install -y x >"$work/out" 2>&1
}

run 3 0 30
status=$?
[ "$status" -eq 0 ] || fail "a lock released after 3 tries: exit $status"$'\n'"$(cat "$work/out")"
[ "$(cat "$work/calls")" -eq 4 ] || fail "a lock released after 3 tries: $(cat "$work/calls") calls, not 4"
[ "$(grep -c 'waiting up to 30 s' "$work/out")" -eq 1 ] ||
    fail "the wait is not announced once:"$'\n'"$(cat "$work/out")"
grep -q 'held by process 4242 (unattended-upgr)' "$work/out" || fail "the lock's holder is not named"

run 1000 0 1
status=$?
[ "$status" -eq 100 ] || fail "a lock held for good: exit $status, not apt-get's 100"
grep -q 'lock is still held (held by process 4242 (unattended-upgr)) after 1 s; giving up on: apt-get install -y x' "$work/out" ||
    fail "no clear message after the wait:"$'\n'"$(cat "$work/out")"

run 0 100 30
status=$?
[ "$status" -eq 100 ] || fail "another failure: exit $status, not 100"
[ "$(cat "$work/calls")" -eq 1 ] || fail "another failure was tried again ($(cat "$work/calls") calls)"
! grep -q waiting "$work/out" || fail "another failure was taken for a held lock"

[ "$failures" -eq 0 ] || exit 1
echo "the lock wait passed"
