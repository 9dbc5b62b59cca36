#!/usr/bin/env bash
# The kill test at length: builds the game that saves and unlocks in a loop (msvc_kill_game) and
# the runtime, then kills it COUNT times (default 200) under Wine, new folders and first runs
# included, checking the state folder after every kill (tests/msvc_game/kill_test.sh; ctest's
# msvc_kill_game runs the same with 10 kills). Prints the kills, those during first runs, the
# files and unlocks checked, the staging files left after clean runs and the failures.
#   scripts/kill_runs.sh [COUNT [SEED]]
set -euo pipefail
cd "$(dirname "$0")/.."
count=${1:-200}
seed=${2:-$$}

scripts/install_deps.sh
# The build's output is shown only when it fails, with the step that failed.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
for command in "cmake --preset win32" "cmake --build build/win32 --target pnx standin msvc_kill_game"; do
    if ! $command >"$log" 2>&1; then
        cat "$log" >&2
        echo "kill_runs: '$command' failed" >&2
        exit 1
    fi
done
build/win32/wine_run.sh --start
trap 'build/win32/wine_run.sh --stop; rm -f "$log"' EXIT
echo "kill_runs: $count kills, seed $seed"
start=$SECONDS
status=0
tests/msvc_game/kill_test.sh "$PWD/build/win32/wine_run.sh" "$PWD/build/win32/bin" "$count" "$seed" ||
    status=$?
echo "time: $((SECONDS - start)) s"
exit $status
