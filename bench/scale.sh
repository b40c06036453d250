#!/usr/bin/env bash
# Scale figures: the host runner with N devices polling one C++ responder
# (round_cost --serve: four threads on one port) on loopback, the devices
# started all at once ("step") and over one period ("spread", --spread 5).
# Per N and mode it prints:
#
#   polled    devices that completed at least one round in the run
#   rounds    rounds completed between t1 and t2, and as a share of N per
#             period in that window (missing rounds show here)
#   cpu/rnd   the runner's CPU time (schedstat of all its threads) between
#             t1 and t2 over the rounds completed between them, in us; t1
#             comes once every device has completed its first round (8 s
#             after the start, plus the spread, at the earliest), t2 a whole
#             number of periods later, so start-up and first rounds are left out
#   bare      the CPU per round of as many bare clients (round_cost --bare:
#             a thread and a connected socket each, nine plain exchanges a
#             round every period, started over one period) right after,
#             against the same responder, counted the same way; "x bare" is
#             cpu/rnd over it (goal at 1000 devices: at most 1.5). Spread
#             runs only: started in step, the bare clients (which never send
#             again) lose the requests the responder drops, and their figure
#             would count the losses, not the exchanges.
#   RSS, VmSize   VmRSS of the runner at t2, and VmRSS and VmSize at t2 less
#             those of the 1-device run of the same mode, over N - 1, in kB
#   p50 p99 max   the time between consecutive rounds of one device, from the
#             SendSP times of an events file, each device's first period left
#             out, and the share of periods outside 5.0 +- 0.1 s
#   drops     datagrams the responder's sockets dropped during the run (a
#             receive queue full: requests lost before the responder saw them)
#   errors    runner lines on standard error other than round summaries and
#             the stop (each kind, with its count, is printed below the table)
#
# The events file costs the runner CPU (four event lines written per round),
# so by default the periods come from a second run of the same N and mode
# with --events, and the CPU and memory figures from a run without it.
#
# The ratios of this table that bench/baseline.json holds a limit for, "x
# bare" at 1000 and at 20000 devices spread, fail the script (exit 1) when
# they pass it. Where the open files hard limit is below an N, as many
# devices as it allows stand in for N (19985 for 20000 where the limit is
# 20000).
#
# Usage: bench/scale.sh BUILD_DIR [SECONDS] [N ...]   (default 30 s; 1 1000 10000 20000)
# A 1-device run is added when 1 is not among the counts (the baseline of the
# per-device memory). Each run is given --duration SECONDS (at least 20; the
# runner counts it from the last device's start). By default that makes 16
# runs of about 30 s each, some 9 minutes.
#
# Environment:
#   SCALE_MODES="step spread"   the start modes to run
#   SCALE_PERIODS=separate      separate: periods from a run of their own;
#                               same: from the CPU run (with its events file);
#                               none: no periods
#   SCALE_RUNNER_BUILD=DIR      build tree of the runner and plug-in (default
#                               BUILD_DIR; the responder is always BUILD_DIR's)
#   SCALE_RUNNER_PREFIX="..."   words put before the runner, e.g. a qemu-user
#                               command line for a cross-built runner
#   SCALE_RUNNER_ARGS="..."     more runner options, e.g. --thread-stack 8192
set -euo pipefail

build=$(cd "${1:?usage: bench/scale.sh BUILD_DIR [SECONDS] [N ...]}" && pwd)
seconds=${2:-30}
shift $(($# >= 2 ? 2 : $#))
counts=${*:-1 1000 10000 20000}
modes=${SCALE_MODES:-step spread}
periods=${SCALE_PERIODS:-separate}
runner_build=$(cd "${SCALE_RUNNER_BUILD:-$build}" && pwd)
read -r -a prefix <<<"${SCALE_RUNNER_PREFIX:-}"
read -r -a extra <<<"${SCALE_RUNNER_ARGS:-}"

runner=$runner_build/tools/duzoriz-host
plugin=$runner_build/src/duzoriz.so
responder=$build/bench/round_cost
for file in "$runner" "$plugin" "$responder"; do
    [ -f "$file" ] || { echo "scale.sh: $file is missing (build first)" >&2; exit 2; }
done
case "$seconds" in
'' | *[!0-9]*) echo "scale.sh: SECONDS must be a whole number" >&2; exit 2 ;;
esac
[ "$seconds" -ge 20 ] || { echo "scale.sh: SECONDS must be at least 20" >&2; exit 2; }
case "$periods" in
separate | same | none) ;;
*) echo "scale.sh: SCALE_PERIODS must be separate, same or none" >&2; exit 2 ;;
esac
for mode in $modes; do
    case "$mode" in
    step | spread) ;;
    *) echo "scale.sh: unknown mode $mode (step, spread)" >&2; exit 2 ;;
    esac
done
case " $counts " in
*" 1 "*) ;;
*) counts="1 $counts" ;;
esac

period_us=5000000
work=$(mktemp -d)
# The runner's standard error (a summary line per device round, counted by
# this script) goes to memory where there is a tmpfs: a journalled file
# system's write of each line costs the runner more than the line itself.
logs=$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)
responder_pid=
runner_pid=
# shellcheck disable=SC2317  # called by the trap
cleanup() {
    if [ -n "$runner_pid" ] && kill -0 "$runner_pid" 2>/dev/null; then
        kill -TERM "$runner_pid" 2>/dev/null || true
        wait "$runner_pid" 2>/dev/null || true
    fi
    if [ -n "$responder_pid" ]; then
        kill -TERM "$responder_pid" 2>/dev/null || true
        wait "$responder_pid" 2>/dev/null || true
    fi
    rm -rf "$work" "$logs"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

now_us() {
    local t=${EPOCHREALTIME//[.,]/}
    echo "$t"
}

sleep_until() { # absolute time in us
    local left=$(($1 - $(now_us)))
    [ "$left" -le 0 ] || sleep "$((left / 1000000)).$(printf '%06d' $((left % 1000000)))"
}

round_lines() {
    grep -c ' round [0-9]*: ' "$1" || true
}

cpu_ns() { # CPU time of all threads of process $1 so far
    { cat /proc/"$1"/task/*/schedstat 2>/dev/null || true; } | awk '{ s += $1 } END { printf "%.0f\n", s }'
}

responder_drops() { # drops counter of the responder's sockets
    awk -v a="$(printf '0100007F:%04X' "${address##*:}")" '$2 == a { n += $NF } END { print n + 0 }' /proc/net/udp
}

status_kb() { # field $2 of /proc/$1/status, in kB
    awk -v f="$2:" '$1 == f { print $2 }' /proc/"$1"/status 2>/dev/null || echo 0
}

write_site() { # N ADDRESS FILE
    awk -v n="$1" -v a="$2" 'BEGIN {
        print "{\"devices\": ["
        for (i = 1; i <= n; i++)
            printf "{\"dataId\": %d, \"peer\": \"%s\", \"bacnet\": {\"timeoutMs\": 2000, \"retries\": 1}}%s\n", i, a, (i < n ? "," : "")
        print "]}"
    }' >"$3"
}

# Periods between consecutive SendSP events of one device, in seconds, each
# device's first period left out. Times are local ISO times with milliseconds
# and the UTC offset ("2026-12-21T12:15:39.457+00:00").
periods_of() {
    awk '
    function days(y, m, d,   era, yoe, doy) {
        y -= (m <= 2)
        era = int((y >= 0 ? y : y - 399) / 400)
        yoe = y - era * 400
        doy = int((153 * (m + (m > 2 ? -3 : 9)) + 2) / 5) + d - 1
        return era * 146097 + yoe * 365 + int(yoe / 4) - int(yoe / 100) + doy - 719468
    }
    /"event":"SendSP"/ {
        if (!match($0, /"dataId":[0-9]+/)) next
        id = substr($0, RSTART + 9, RLENGTH - 9)
        if (!match($0, /"time":"[^"]*"/)) next
        t = substr($0, RSTART + 8, RLENGTH - 9)
        s = days(substr(t, 1, 4) + 0, substr(t, 6, 2) + 0, substr(t, 9, 2) + 0) * 86400 \
            + substr(t, 12, 2) * 3600 + substr(t, 15, 2) * 60 + substr(t, 18, 6)
        off = substr(t, 25, 2) * 3600 + substr(t, 28, 2) * 60
        s -= (substr(t, 24, 1) == "-" ? -off : off)
        if (seen[id] >= 2) printf "%.3f\n", s - last[id]
        last[id] = s
        seen[id]++
    }' "$1"
}

# "p50 p99 max outside%" of the periods on standard input.
period_stats() {
    sort -n | awk '
    { v[++n] = $1; ms = int($1 * 1000 + 0.5); if (ms < 4900 || ms > 5100) out++ }
    function rank(p,   i) { i = int(p * n); if (i < p * n) i++; return v[i < 1 ? 1 : i] }
    END {
        if (n == 0) { print "- - - -"; exit }
        printf "%.3f %.3f %.3f %.2f%%\n", rank(0.5), rank(0.99), v[n], 100 * out / n
    }'
}

# One run of N devices in MODE; with EVENTS=1 it writes an events file.
# Sets run_exit, run_rounds, run_expected, run_cpu_ns, run_rss, run_vmsize,
# run_polled, run_drops, run_errors and run_note; the events file is $work/events.jsonl.
run_once() { # N MODE EVENTS
    local n=$1 mode=$2 events=$3 spread=0 args=()
    [ "$mode" = step ] || spread=5
    args=(--plugin "$plugin" --site "$work/site.json" --duration "$seconds")
    [ "$spread" -eq 0 ] || args+=(--spread "$spread")
    [ "$events" -eq 0 ] || args+=(--events "$work/events.jsonl")
    rm -f "$work/events.jsonl"
    run_note=
    local start drops
    drops=$(responder_drops)
    start=$(now_us)
    (cd "$work" && exec "${prefix[@]}" "$runner" "${args[@]}" "${extra[@]}" >/dev/null 2>"$logs/runner.err") &
    runner_pid=$!

    # t1: every device has completed its first round, 8 s plus the spread
    # after the start at the earliest; no later than one period and a second
    # before the end, so that a window of at least one period remains.
    local t1=$((start + (8 + spread) * 1000000)) last=$((start + (seconds - 6) * 1000000)) first=0
    sleep_until "$t1"
    while :; do
        first=$(grep -c ' round 1: ' "$logs/runner.err" || true)
        if [ "$first" -ge "$n" ] || [ "$(now_us)" -ge "$last" ] || ! kill -0 "$runner_pid" 2>/dev/null; then
            break
        fi
        sleep 0.5
    done
    [ "$first" -ge "$n" ] || run_note="first round of $first of $n devices by t1"
    t1=$(now_us)
    local a b cpu1 rounds1 cpu2 rounds2
    a=$(round_lines "$logs/runner.err"); cpu1=$(cpu_ns "$runner_pid"); b=$(round_lines "$logs/runner.err")
    rounds1=$(((a + b) / 2))

    # t2: a whole number of periods after t1, a second before the end.
    local k=$(((start + (seconds - 1) * 1000000 - t1) / period_us))
    [ "$k" -ge 1 ] || k=1
    ! kill -0 "$runner_pid" 2>/dev/null || sleep_until $((t1 + k * period_us))
    a=$(round_lines "$logs/runner.err"); cpu2=$(cpu_ns "$runner_pid"); b=$(round_lines "$logs/runner.err")
    rounds2=$(((a + b) / 2))
    run_rss=$(status_kb "$runner_pid" VmRSS)
    run_vmsize=$(status_kb "$runner_pid" VmSize)
    [ -n "$run_rss" ] || run_rss=0
    [ -n "$run_vmsize" ] || run_vmsize=0
    kill -0 "$runner_pid" 2>/dev/null || run_note="${run_note:+$run_note; }the runner ended before t2"

    # The runner counts its duration from the last device's start, and its
    # stop is bounded by itself; this is a last resort for a slow start-up
    # (a runner under emulation) or a stop that does not end.
    local give_up=$((start + (2 * seconds + 120) * 1000000))
    while kill -0 "$runner_pid" 2>/dev/null && [ "$(now_us)" -lt "$give_up" ]; do
        sleep 0.2
    done
    if kill -0 "$runner_pid" 2>/dev/null; then
        if grep -q '^duzoriz-host: stopping ' "$logs/runner.err"; then
            run_note="${run_note:+$run_note; }still stopping $((2 * seconds + 120)) s after its start; SIGTERM sent"
        else
            run_note="${run_note:+$run_note; }no stop begun $((2 * seconds + 120)) s after its start; SIGTERM sent"
        fi
        kill -TERM "$runner_pid" 2>/dev/null || true
        give_up=$(($(now_us) + 10000000))
        while kill -0 "$runner_pid" 2>/dev/null && [ "$(now_us)" -lt "$give_up" ]; do
            sleep 0.2
        done
        if kill -0 "$runner_pid" 2>/dev/null; then
            kill -KILL "$runner_pid" 2>/dev/null || true
            run_note="$run_note, then SIGKILL"
        fi
    fi
    run_exit=0
    wait "$runner_pid" || run_exit=$?
    runner_pid=

    run_polled=$({ grep -o 'device [0-9]* round ' "$logs/runner.err" || true; } | sort -u | wc -l)
    run_rounds=$((rounds2 - rounds1))
    run_expected=$((n * k))
    run_cpu_ns=$((cpu2 - cpu1))
    run_drops=$(($(responder_drops) - drops))
    grep -v -e ' round [0-9]*: ' -e '^duzoriz-host: stopping ' "$logs/runner.err" >"$work/errors" || true
    run_errors=$(wc -l <"$work/errors")
    # Each kind of line once, device numbers and the address left out.
    sed -e 's/device [0-9][0-9]*/device D/g' -e 's/127\.0\.0\.1:[0-9][0-9]*/ADDRESS/g' \
        -e 's/analog-input [0-9][0-9]*/analog-input I/g' "$work/errors" | sort | uniq -c | sort -rn |
        head -n 5 | sed "s/^ */  N=$n $mode: /" >>"$work/error-lines" || true
}

# The C++ responder, started once for all runs.
"$responder" --serve >"$work/address" &
responder_pid=$!
for _ in $(seq 50); do
    [ -s "$work/address" ] && break
    sleep 0.1
done
address=$(head -n 1 "$work/address")
case "$address" in
127.0.0.1:*) ;;
*) echo "scale.sh: the responder gave no address" >&2; exit 1 ;;
esac

# Each device has a socket and a thread of its own.
hard_files=$(ulimit -Hn)
hard_procs=$(ulimit -Hu)
pid_max=$(cat /proc/sys/kernel/pid_max)
open_now=$(find /proc/$$/fd -mindepth 1 -maxdepth 1 | wc -l)

echo "runner: ${prefix[*]:+${prefix[*]} }$(basename "$runner") ${extra[*]:-}; responder round_cost --serve at $address"
echo "$(nproc) processors; $seconds s a run; open files hard limit $hard_files; periods: $periods"
[ "$periods" != separate ] || echo "(CPU and memory from runs without --events, periods from runs with it)"
[ "$periods" != same ] || echo "(CPU figures include writing the events file)"
printf '%7s %6s %4s %7s %8s %5s %8s %7s %6s %7s %7s %8s %6s %6s %6s %7s %6s %6s\n' \
    devices mode exit polled rounds %exp "cpu/rnd" bare "x bare" "RSS" "RSS/dev" "VmSz/dev" p50 p99 max outside drops errors
printf '%7s %6s %4s %7s %8s %5s %8s %7s %6s %7s %7s %8s %6s %6s %6s %7s %6s %6s\n' \
    "" "" "" "" "t1..t2" "" us us "<=1.5" MB kB kB s s s "5+-0.1" "" ""

declare -A base_rss base_vmsize
# The stored limit of "x bare" at N devices spread, empty when none is stored.
stored_limit() {
    sed -n "s/^ *\"runner CPU per device round \\/ bare clients, $1 spread, limit\": *\\([0-9.]*\\).*/\\1/p" \
        "$(dirname "${BASH_SOURCE[0]}")/baseline.json"
}
status=0
for asked in $counts; do
    n=$asked
    need=$((n + open_now + 8))
    if [ "$hard_files" != unlimited ] && [ "$hard_files" -lt "$need" ]; then
        # As many devices as the limit allows stand in for N.
        n=$((hard_files - open_now - 8))
        [ "$n" -gt 1000 ] || { echo "N=$asked skipped: the open files hard limit ($hard_files) is too low (ulimit -Hn)"; continue; }
        echo "N=$asked: the open files hard limit ($hard_files) allows $n devices, which stand in for it"
    fi
    if { [ "$hard_procs" != unlimited ] && [ "$hard_procs" -lt $((n + 16)) ]; } || [ "$pid_max" -lt $((n + 1000)) ]; then
        echo "N=$n skipped: too few threads allowed (ulimit -Hu $hard_procs, pid_max $pid_max)"
        continue
    fi
    write_site "$n" "$address" "$work/site.json"
    for mode in $modes; do
        run_once "$n" "$mode" "$([ "$periods" = same ] && echo 1 || echo 0)"
        exit_code=$run_exit polled=$run_polled rounds=$run_rounds expected=$run_expected cpu=$run_cpu_ns
        rss=$run_rss vmsize=$run_vmsize drops=$run_drops errors=$run_errors note=$run_note
        bare=-
        [ "$mode" = step ] || bare=$("$responder" --bare "$n" "$address" 2>>"$work/bare.err" || echo -)
        stats="- - - -"
        if [ "$periods" = separate ]; then
            run_once "$n" "$mode" 1
            [ "$run_exit" -eq 0 ] || exit_code="$exit_code/$run_exit"
            errors=$((errors + run_errors)) drops=$((drops + run_drops))
            [ -z "$run_note" ] || note="${note:+$note; }periods run: $run_note"
        fi
        if [ "$periods" != none ] && [ -f "$work/events.jsonl" ]; then
            stats=$(periods_of "$work/events.jsonl" | period_stats)
        fi
        rm -f "$work/events.jsonl"
        [ "$n" -ne 1 ] || { base_rss[$mode]=$rss; base_vmsize[$mode]=$vmsize; }
        read -r p50 p99 pmax outside <<<"$stats"
        awk -v n="$n" -v mode="$mode" -v ex="$exit_code" -v polled="$polled" -v r="$rounds" -v e="$expected" -v cpu="$cpu" -v bare="$bare" \
            -v rss="$rss" -v vm="$vmsize" -v brss="${base_rss[$mode]:-}" -v bvm="${base_vmsize[$mode]:-}" \
            -v p50="$p50" -v p99="$p99" -v pmax="$pmax" -v out="$outside" -v drops="$drops" -v err="$errors" 'BEGIN {
            per = (r > 0) ? sprintf("%.1f", cpu / 1000 / r) : "-"
            ratio = (r > 0 && bare != "-" && bare > 0) ? sprintf("%.2f", cpu / 1000 / r / bare) : "-"
            share = (e > 0) ? sprintf("%.0f", 100 * r / e) : "-"
            drss = (n > 1 && brss != "" && rss > 0) ? sprintf("%.1f", (rss - brss) / (n - 1)) : "-"
            dvm = (n > 1 && bvm != "" && vm > 0) ? sprintf("%.0f", (vm - bvm) / (n - 1)) : "-"
            printf "%7d %6s %4s %7d %8d %5s %8s %7s %6s %7.1f %7s %8s %6s %6s %6s %7s %6d %6d\n",
                n, mode, ex, polled, r, share, per, bare, ratio, rss / 1024, drss, dvm, p50, p99, pmax, out, drops, err
        }'
        [ -z "$note" ] || echo "        ($note)"
        [ "$exit_code" = 0 ] || status=1
        limit=$(stored_limit "$asked")
        if [ "$mode" = spread ] && [ -n "$limit" ] && [ "$rounds" -gt 0 ] && [ "$bare" != - ]; then
            if ! awk -v cpu="$cpu" -v r="$rounds" -v bare="$bare" -v limit="$limit" \
                'BEGIN { exit (cpu / 1000 / r / bare > limit) ? 1 : 0 }'; then
                echo "        (x bare PASSED THE LIMIT $limit)"
                status=1
            fi
        fi
    done
done
if [ -s "$work/bare.err" ]; then
    echo "bare clients:"
    sort "$work/bare.err" | uniq -c | sed 's/^ */  /'
fi
if [ -s "$work/error-lines" ]; then
    echo "error lines (count, then the line; D a device, I an instance):"
    cat "$work/error-lines"
fi
exit "$status"
