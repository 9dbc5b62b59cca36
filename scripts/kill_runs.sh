#!/usr/bin/env bash
# The kill test at length: builds the game that saves and unlocks in a loop (msvc_kill_game) and
# the runtime, then kills it COUNT times (default 200) under Wine, new folders and first runs
# included, checking the state folder after every kill (tests/msvc_game/kill_test.sh; ctest's
# msvc_kill_game runs the same with 10 kills). With --pair two games share each folder at once,
# one or both killed (ctest's msvc_kill_game_pair, 8 kills); with --games N, N of them (2 to 4,
# --pair being 2), one, some or all killed. Prints the kills, those during
# first runs, the files and unlocks checked, the unlocks and saves lost, the staging files left
# after clean runs, the runs locked out, the failures and the time taken.
#   scripts/kill_runs.sh [COUNT [SEED]] [--pair | --games N]
#
# The programs run from a copy, in a Wine prefix of their own: a long run goes on while the
# tree is built again or ctest stops the build's Wine server.
set -euo pipefail
cd "$(dirname "$0")/.."
usage() {
    echo "usage: scripts/kill_runs.sh [COUNT [SEED]] [--pair | --games N] (N 2 to 4)" >&2
    exit 2
}
mode=()
games=1
numbers=()
while [ $# -gt 0 ]; do
    case $1 in
    --pair) games=2 ;;
    --games)
        [[ ${2:-} =~ ^[2-4]$ ]] || usage
        games=$2
        shift
        ;;
    *[!0-9]* | "") usage ;;
    *) numbers+=("$1") ;;
    esac
    shift
done
[ "$games" -gt 1 ] && mode=(--games "$games")
count=${numbers[0]:-200}
seed=${numbers[1]:-$$}

scripts/install_deps.sh
# The build's output is shown only when it fails, with the step that failed.
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
log="$copy/build.log"
for command in "cmake --preset win32" "cmake --build build/win32 --target pnx standin msvc_kill_game"; do
    if ! $command >"$log" 2>&1; then
        cat "$log" >&2
        echo "kill_runs: '$command' failed" >&2
        exit 1
    fi
done
mkdir "$copy/bin"
cp build/win32/bin/msvc_kill_game.exe build/win32/bin/pnx.dll build/win32/bin/steam_api.dll \
    "$copy/bin/"
sed "s|^export WINEPREFIX=.*|export WINEPREFIX=\"$copy/wineprefix\"|" build/win32/wine_run.sh \
    >"$copy/wine_run.sh"
chmod +x "$copy/wine_run.sh"
if ! grep -q -F "WINEPREFIX=\"$copy/wineprefix\"" "$copy/wine_run.sh"; then
    echo "kill_runs: build/win32/wine_run.sh names no WINEPREFIX to replace" >&2
    exit 1
fi
"$copy/wine_run.sh" --start
trap '"$copy/wine_run.sh" --stop; rm -rf "$copy"' EXIT
together=""
[ "$games" -gt 1 ] && together=" of $games games sharing each folder"
echo "kill_runs: $count kills$together, seed $seed"
start=$SECONDS
status=0
tests/msvc_game/kill_test.sh "$copy/wine_run.sh" "$copy/bin" "$count" "$seed" "${mode[@]}" ||
    status=$?
echo "time: $((SECONDS - start)) s"
exit $status
