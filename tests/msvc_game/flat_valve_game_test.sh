#!/bin/sh
# msvc_flat_valve_game on Valve's genuine 64-bit flat runtime (1.60 or 1.62), beside it
# and the 64-bit pnx.dll in bin/valve-SDK/, with the stand-in steamclient64.dll as Steam, on a
# state folder of its own (PNX_STATE) that is removed afterwards. The game names the stand-in in
# the registry itself and puts the value back.
#   flat_valve_game_test.sh WINE_RUN BIN_DIR SDK
set -u
wine_run=$1
bin=$2
sdk=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# Wine sees the Linux root as drive Z:.
export PNX_STATE="Z:$work/state"
"$wine_run" "$bin/valve-$sdk/msvc_flat_valve_game.exe" >"$work/out.txt" 2>"$work/err.txt"
status=$?
echo "--- msvc_flat_valve_game.exe on Valve's $sdk runtime (exit $status)"
cat "$work/out.txt" "$work/err.txt"
[ "$status" -eq 0 ] || fail "the game exited with $status"
grep -q '^FAIL' "$work/out.txt" && fail "the game printed a failed check"
grep -qx 'msvc_flat_valve_game: [0-9]* passed, 0 failed' "$work/out.txt" ||
    fail "the game did not print its summary with nothing failed"
grep -q '^ACV_EVENT_06 | yes |' "$work/state/achievements.txt" ||
    fail "achievements.txt does not hold the unlock"
[ -z "$(ls -A "$work/state/files")" ] || fail "files/ is not empty: $(ls -A "$work/state/files")"
echo "PASS: pnx.dll ran end to end on Valve's $sdk runtime"
