# Sourced by the scripts that need the BACnet device simulator: starts it on
# a free loopback port and stops it again.

# start_simulator WORK_DIR TIME_LIMIT: sets sim_pid and sim_address.
start_simulator() {
    local work=$1 limit=$2 ready
    mkfifo "$work/sim.out"
    node "$top/sim/sim.js" --port 0 --time-limit "$limit" >"$work/sim.out" &
    sim_pid=$!
    exec 3<"$work/sim.out"
    read -r -t 10 ready <&3 || { echo "the simulator did not start" >&2; return 1; }
    # Keep draining its output so that it never blocks on a full pipe.
    cat <&3 >"$work/sim.log" &
    sim_address=${ready#ready }
}

# stop_simulator: ends the simulator this script started, if any.
stop_simulator() {
    if [ -n "${sim_pid:-}" ]; then
        kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
    fi
    return 0
}
