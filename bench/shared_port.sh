#!/usr/bin/env bash
# A shared local port beside a socket per device, in the same run: two host
# runners at once with N devices each, one giving every device the local port
# P ("bacnet": {"localPort": P}), the other none, each against controllers of
# its own (bench_controllers: 127.1.x.x for the shared port's devices,
# 127.2.x.x for the others), every device started over one period
# (--spread 5). Per case and runner it prints:
#
#   rounds    rounds completed between t1 and t2 (t1 once every device has
#             completed its first round, t2 a whole number k of periods
#             later: N x k when every device keeps its period); "share" the
#             shared port's over the other's, or over N x k when the other's
#             window caught a few rounds more (goal: at least 97 %, under a
#             flood at least 90 %)
#   wrong     values of any round that are not the device's controller's
#             (controller k answers k + 0.5)
#   failures  runner lines on standard error other than rounds and the stop
#             (failed reads, each with its reason)
#   cpu/rnd   the runner's CPU time (schedstat of all its threads) between t1
#             and t2 over the rounds completed then, in us; "x" the shared
#             port's over the other's (goal: at most 1.3)
#   +peers    the same with the runner's controllers' CPU time added, and its
#             ratio: on loopback the kernel wakes a device that waits on a
#             socket of its own in the sending controller's time, where on a
#             shared port the runner's reading thread wakes it
#   span      p50 and p99 over the run of a round's first request to its ninth
#             as the controllers see them, in us (one exchange short of the
#             round the device sees); "x" the ratio of the p50s (goal: at most
#             1.5); "-" where a controller serves several devices
#   drops     the kernel's drop count of the runner's sockets at t2 (on the
#             shared port it counts what its filter kept out, too)
#
# Cases:
#   honest      a controller per device, each request answered once
#   flood       the same, and a flood to the shared port from a foreign local
#               port (bench_controllers flood) for the whole run
#   stale, neighbours, mirror   misbehaving controllers, 5 devices to one
#               (see bench_controllers): the wrong values are the figure
#
# Usage: bench/shared_port.sh BUILD_DIR [SECONDS] [N] [CASE ...]
#        (default 30 s, N = 1000, every case; some 45 s a case)
# SHARED_PORT_SPREAD=0 starts every device at once instead (--spread 0).
# Exit 1 when a goal is missed: a wrong value, a share below its goal, a
# ratio above its goal.
set -euo pipefail

build=$(cd "${1:?usage: bench/shared_port.sh BUILD_DIR [SECONDS] [N] [CASE ...]}" && pwd)
seconds=${2:-30}
n=${3:-1000}
shift $(($# >= 3 ? 3 : $#))
cases=${*:-honest flood stale neighbours mirror}

runner=$build/tools/duzoriz-host
plugin=$build/src/duzoriz.so
controllers=$build/bench/bench_controllers
for file in "$runner" "$plugin" "$controllers"; do
    [ -f "$file" ] || { echo "shared_port.sh: $file is missing (build first)" >&2; exit 2; }
done
case "$seconds$n" in
'' | *[!0-9]*) echo "shared_port.sh: SECONDS and N must be whole numbers" >&2; exit 2 ;;
esac
[ "$seconds" -ge 20 ] || { echo "shared_port.sh: SECONDS must be at least 20" >&2; exit 2; }
for c in $cases; do
    case "$c" in
    honest | flood | stale | neighbours | mirror) ;;
    *) echo "shared_port.sh: unknown case $c" >&2; exit 2 ;;
    esac
done

period_us=5000000
spread=${SHARED_PORT_SPREAD:-5}
work=$(mktemp -d)
logs=$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)
pids=()
# shellcheck disable=SC2317  # called by the trap
cleanup() {
    for pid in "${pids[@]}"; do
        kill -TERM "$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work" "$logs"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

now_us() { echo "${EPOCHREALTIME//[.,]/}"; }

sleep_until() { # absolute time in us
    local left=$(($1 - $(now_us)))
    [ "$left" -le 0 ] || sleep "$((left / 1000000)).$(printf '%06d' $((left % 1000000)))"
}

round_lines() { grep -c ' round [0-9]*: ' "$1" || true; }

cpu_ns() { { cat /proc/"$1"/task/*/schedstat 2>/dev/null || true; } | awk '{ s += $1 } END { printf "%.0f\n", s }'; }

# The kernel's drop count summed over the UDP sockets of process $1.
socket_drops() {
    local inodes
    inodes=$(find /proc/"$1"/fd -mindepth 1 -maxdepth 1 -lname 'socket:*' -printf '%l\n' 2>/dev/null |
        sed 's/[^0-9]//g' | tr '\n' ' ')
    awk -v list="$inodes" 'BEGIN { n = split(list, a, " "); for (i = 1; i <= n; i++) want[a[i]] = 1 }
        NR > 1 && ($10 in want) { d += $NF } END { print d + 0 }' /proc/net/udp
}

# A UDP port nobody holds now, above the ephemeral range, so that no socket
# opened meanwhile takes it.
free_port() {
    local port low high
    read -r low high </proc/sys/net/ipv4/ip_local_port_range
    for port in $(seq $((high + 1)) 65535); do
        grep -qi ":$(printf '%04X' "$port") " /proc/net/udp || { echo "$port"; return; }
    done
    echo "shared_port.sh: no free UDP port" >&2
    exit 1
}

write_site() { # N PER ADDRESSES LOCALPORT FILE
    awk -v n="$1" -v per="$2" -v port="$4" 'NR == FNR { address[NR] = $1; next } END {
        print "{\"devices\": ["
        for (i = 1; i <= n; i++) {
            local_port = port > 0 ? sprintf(", \"localPort\": %d", port) : ""
            printf "{\"dataId\": %d, \"peer\": \"%s\", \"bacnet\": {\"timeoutMs\": 2000, \"retries\": 1%s}}%s\n",
                i, address[int((i - 1) / per) + 1], local_port, (i < n ? "," : "")
        }
        print "]}"
    }' "$3" /dev/null >"$5"
}

# Values in the round lines of $1 that are not those of the device's
# controller (device i reads controller (i - 1) / PER, which answers k + 0.5).
wrong_values() { # LOG PER
    awk -v per="$2" '/ round [0-9]+: / {
        for (f = 1; f <= NF; f++) if ($f == "device") d = $(f + 1)
        k = int((d - 1) / per) + 0.5
        for (f = 1; f <= NF; f++) if ($f == "round") break
        for (v = f + 2; v <= NF && $v != "at"; v++) if ($v + 0 != k) wrong++
    } END { print wrong + 0 }' "$1"
}

failures() { grep -v -c -e ' round [0-9]*: ' -e '^duzoriz-host: stopping ' "$1" || true; }

# Starts controllers (COUNT FIRST MODE) and waits for their addresses in FILE;
# sets started_pid.
start_controllers() { # COUNT FIRST MODE FILE
    "$controllers" serve "$1" "$2" "$3" >"$4" &
    started_pid=$!
    pids+=("$started_pid")
    for _ in $(seq 100); do
        [ "$(wc -l <"$4")" -lt "$1" ] || return 0
        sleep 0.1
    done
    echo "shared_port.sh: the controllers gave no addresses" >&2
    exit 1
}

# Stops process $1 with SIGTERM and waits for it.
stop_process() {
    kill -TERM "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}

printf '%-10s %-7s %7s %6s %6s %8s %8s %5s %7s %5s %7s %7s %5s %9s\n' \
    case runner rounds share wrong failures "cpu/rnd" x "+peers" x "span50" "span99" x drops
printf '%-10s %-7s %7s %6s %6s %8s %8s %5s %7s %5s %7s %7s %5s %9s\n' \
    "" "" t1..t2 ">=97%" "" "" us "<=1.3" us "" us us "<=1.5" ""
status=0
for c in $cases; do
    per=1 mode=$c
    case "$c" in
    honest | flood) mode=honest ;;
    *) per=5 ;;
    esac
    controller_count=$(((n + per - 1) / per))
    start_controllers "$controller_count" 127.1.0.1 "$mode" "$work/shared.addresses"
    shared_controllers=$started_pid
    start_controllers "$controller_count" 127.2.0.1 "$mode" "$work/own.addresses"
    own_controllers=$started_pid
    # The port is chosen once the controllers hold theirs, and the other
    # runner's sockets are opened once the shared port is bound.
    port=$(free_port)
    write_site "$n" "$per" "$work/shared.addresses" "$port" "$work/shared.json"
    write_site "$n" "$per" "$work/own.addresses" 0 "$work/own.json"

    start=$(now_us)
    declare -A pid=()
    for r in shared own; do
        "$runner" --plugin "$plugin" --site "$work/$r.json" --duration "$seconds" --spread "$spread" \
            >/dev/null 2>"$logs/$r.err" &
        pid[$r]=$!
        pids+=("${pid[$r]}")
        for _ in $(seq 50); do
            [ "$r" = shared ] || break
            grep -qi ":$(printf '%04X' "$port") " /proc/net/udp && break
            sleep 0.1
        done
    done
    flooder=
    if [ "$c" = flood ]; then
        "$controllers" flood "127.0.0.1:$port" >"$work/flood.out" &
        flooder=$!
        pids+=("$flooder")
    fi

    # t1: every device of both runners has completed its first round.
    t1=$((start + (8 + spread) * 1000000))
    last=$((start + (seconds - 6) * 1000000))
    sleep_until "$t1"
    while [ "$(grep -c ' round 1: ' "$logs/shared.err" || true)" -lt "$n" ] ||
        [ "$(grep -c ' round 1: ' "$logs/own.err" || true)" -lt "$n" ]; do
        [ "$(now_us)" -lt "$last" ] || break
        sleep 0.5
    done
    t1=$(now_us)
    declare -A cpu1=() rounds1=() cpu2=() rounds2=() drops=() peers1=() peers2=()
    declare -A peer_pid=([shared]=$shared_controllers [own]=$own_controllers)
    for r in shared own; do
        rounds1[$r]=$(round_lines "$logs/$r.err")
        cpu1[$r]=$(cpu_ns "${pid[$r]}")
        peers1[$r]=$(cpu_ns "${peer_pid[$r]}")
    done
    k=$(((start + (seconds - 1) * 1000000 - t1) / period_us))
    [ "$k" -ge 1 ] || k=1
    sleep_until $((t1 + k * period_us))
    for r in shared own; do
        rounds2[$r]=$(round_lines "$logs/$r.err")
        cpu2[$r]=$(cpu_ns "${pid[$r]}")
        peers2[$r]=$(cpu_ns "${peer_pid[$r]}")
        drops[$r]=$(socket_drops "${pid[$r]}")
    done
    for r in shared own; do
        wait "${pid[$r]}" || echo "        ($r runner: exit $?)"
    done
    [ -z "$flooder" ] || stop_process "$flooder"
    stop_process "$shared_controllers"
    stop_process "$own_controllers"

    declare -A rounds=() cpu=() withPeers=() wrong=() failed=() span50=() span99=()
    for r in shared own; do
        rounds[$r]=$((rounds2[$r] - rounds1[$r]))
        cpu[$r]=$(awk -v c=$((cpu2[$r] - cpu1[$r])) -v r="${rounds[$r]}" 'BEGIN { printf "%.1f", (r > 0 ? c / 1000 / r : 0) }')
        withPeers[$r]=$(awk -v c=$((cpu2[$r] - cpu1[$r] + peers2[$r] - peers1[$r])) -v r="${rounds[$r]}" \
            'BEGIN { printf "%.1f", (r > 0 ? c / 1000 / r : 0) }')
        wrong[$r]=$(wrong_values "$logs/$r.err" "$per")
        failed[$r]=$(failures "$logs/$r.err")
    done
    for r in shared own; do
        read -r _ _ s50 s99 < <(grep '^spans ' "$work/$r.addresses") || true
        span50[$r]=${s50:--}
        span99[$r]=${s99:--}
        [ "$per" -eq 1 ] || { span50[$r]=-; span99[$r]=-; }
    done
    row=$(awk -v rs="${rounds[shared]}" -v ro="${rounds[own]}" -v cs="${cpu[shared]}" -v co="${cpu[own]}" \
        -v s50="${span50[shared]}" -v o50="${span50[own]}" -v e=$((n * k)) \
        -v ps="${withPeers[shared]}" -v po="${withPeers[own]}" 'BEGIN {
        if (ro > e) ro = e
        share = ro > 0 ? 100 * rs / ro : 0
        cx = co > 0 ? cs / co : 0
        px = po > 0 ? ps / po : 0
        sx = (s50 != "-" && o50 != "-" && o50 > 0) ? sprintf("%.2f", s50 / o50) : "-"
        printf "%.1f%% %.2f %.2f %s\n", share, cx, px, sx
    }')
    read -r share cx px sx <<<"$row"
    printf '%-10s %-7s %7d %6s %6d %8d %8s %5s %7s %5s %7s %7s %5s %9d\n' "$c" shared "${rounds[shared]}" "$share" \
        "${wrong[shared]}" "${failed[shared]}" "${cpu[shared]}" "$cx" "${withPeers[shared]}" "$px" \
        "${span50[shared]}" "${span99[shared]}" "$sx" "${drops[shared]}"
    printf '%-10s %-7s %7d %6s %6d %8d %8s %5s %7s %5s %7s %7s %5s %9d\n' "" own "${rounds[own]}" "" \
        "${wrong[own]}" "${failed[own]}" "${cpu[own]}" "" "${withPeers[own]}" "" \
        "${span50[own]}" "${span99[own]}" "" "${drops[own]}"
    [ -z "$flooder" ] || echo "        (flood: $(sed 's/^flood //' "$work/flood.out") datagrams sent to the shared port)"
    for r in shared own; do
        grep -v -e ' round [0-9]*: ' -e '^duzoriz-host: stopping ' "$logs/$r.err" |
            sed -e 's/device [0-9][0-9]*/device D/g' -e 's/127\.[0-9.]*:[0-9]*/ADDRESS/g' \
                -e 's/analog-input [0-9][0-9]*/analog-input I/g' -e 's/[0-9][0-9]* datagrams/N datagrams/g' |
            sort | uniq -c | sort -rn | head -n 3 | sed "s/^ */        $r: /" || true
    done
    goal=97
    [ "$c" != flood ] || goal=90
    if ! awk -v w="${wrong[shared]}" -v share="${share%\%}" -v goal="$goal" -v cx="$cx" -v sx="$sx" -v per="$per" \
        'BEGIN { exit (w > 0 || share < goal || (per == 1 && (cx > 1.3 || (sx != "-" && sx > 1.5)))) ? 1 : 0 }'; then
        echo "        (goal missed)"
        status=1
    fi
done
exit "$status"
