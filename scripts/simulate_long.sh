#!/usr/bin/env bash
# The state folder's simulation at length (fuzz/folder_simulator): RUNS random runs (default
# 100000) from SEED at full speed (preset bench), printing the runs, steps, kills and steps per
# second; with --fuzz SECONDS, the libFuzzer target (preset fuzz) besides, for that long. A failing
# random run leaves its input as simulator-failure-PID.bin in the working folder, replayed with
#   build/bench/fuzz/folder_simulator/folder_simulator_run simulator-failure-PID.bin
#   scripts/simulate_long.sh [RUNS [SEED]] [--fuzz SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
numbers=()
fuzz_seconds=0
while (($#)); do
    case $1 in
    --fuzz)
        fuzz_seconds=${2:?--fuzz needs SECONDS}
        shift 2
        ;;
    *[!0-9]* | "")
        echo "usage: scripts/simulate_long.sh [RUNS [SEED]] [--fuzz SECONDS]" >&2
        exit 2
        ;;
    *)
        numbers+=("$1")
        shift
        ;;
    esac
done
runs=${numbers[0]:-100000}
seed=${numbers[1]:-$$}

scripts/install_deps.sh
cmake --preset bench >/dev/null
cmake --build build/bench --target folder_simulator_run >/dev/null
echo "simulate_long: $runs random runs, seed $seed"
build/bench/fuzz/folder_simulator/folder_simulator_run --random "$runs" "$seed"
if ((fuzz_seconds > 0)); then
    cmake --preset fuzz >/dev/null
    cmake --build build/fuzz --target folder_simulator >/dev/null
    mkdir -p build/fuzz/fuzz/folder_simulator/corpus
    build/fuzz/fuzz/folder_simulator/folder_simulator -max_total_time="$fuzz_seconds" \
        -max_len=4096 -timeout=60 -print_final_stats=1 build/fuzz/fuzz/folder_simulator/corpus \
        fuzz/folder_simulator/corpus 2>&1 | grep -E '^(stat::|#[0-9]+ *DONE|folder simulation)'
fi
