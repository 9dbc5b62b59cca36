#!/bin/sh
# msvc_valve_game on Valve's genuine steam_api.dll of SDK 1.37, launched as a player launches it:
# by pnx-host play on a fresh state folder, which sets the registry values Valve's runtime reads
# (pid, SteamClientDll of the stand-in steamclient.dll beside pnx-host.exe) and PNX_STATE, waits
# for the game and exits with its status. Then once on a state folder that is a file, which the
# stand-in steamclient.dll refuses, telling the player why under its own name.
#   valve_game_test.sh WINE_RUN BIN_DIR
set -u
wine_run=$1
bin=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$wine_run" "$bin/pnx-host.exe" --state "$work/state" play "$bin/valve-1.37/msvc_valve_game.exe" \
    >"$work/out.txt" 2>"$work/err.txt"
status=$?
echo "--- pnx-host play msvc_valve_game.exe (exit $status)"
cat "$work/out.txt" "$work/err.txt"
[ "$status" -eq 0 ] || fail "pnx-host play exited with $status"
grep -q '^FAIL' "$work/out.txt" && fail "the game printed a failed check"
grep -qx 'msvc_valve_game: [0-9]* passed, 0 failed' "$work/out.txt" ||
    fail "the game did not print its summary with nothing failed"
grep -q '^ACV_EVENT_06 | yes |' "$work/state/achievements.txt" ||
    fail "achievements.txt does not hold the unlock"
[ -z "$(ls -A "$work/state/files")" ] || fail "files/ is not empty: $(ls -A "$work/state/files")"
echo "PASS: the game ran on Valve's runtime through pnx-host play"

# A state folder that is a file: Steam cannot start, and tells the player why under the name of
# the DLL the stand-in is here.
: >"$work/not-a-folder"
"$wine_run" "$bin/pnx-host.exe" --state "$work/not-a-folder" play \
    "$bin/valve-1.37/msvc_valve_game.exe" >"$work/refused.out" 2>"$work/refused.err"
echo "--- pnx-host play msvc_valve_game.exe on a state folder that is a file (exit $?)"
cat "$work/refused.err"
tr -d '\r' <"$work/refused.err" |
    grep -q '^steamclient (stand-in): .*not-a-folder is a file, not a state folder$' ||
    fail "steamclient.dll did not tell, under its own name, why it could not start"
echo "PASS: steamclient.dll tells the player under its own name"
