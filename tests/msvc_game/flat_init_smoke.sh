#!/bin/sh
# msvc_flat_init_game on Valve's genuine 64-bit runtime of SDK 1.60 (or 1.62) with the stand-in
# steamclient64.dll as Steam: the game points SteamClientDll64 at the stand-in, calls
# SteamInternal_SteamAPI_Init itself and must be answered 0. The stand-in opens a state folder of
# this run's own (PNX_STATE), removed afterwards. Then once on a state folder that is a file, which
# the stand-in refuses, telling the player why under its own name (steamclient64).
#   flat_init_smoke.sh BUILD_DIR [SDK]    BUILD_DIR: a win64 build (build/win64); SDK: 1.60 or 1.62
set -u
build=$1
sdk=${2:-1.60}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

[ -f "$build/bin/runtimes/steamclient64/steamclient64.dll" ] || fail "no stand-in steamclient64.dll in $build"
[ -f "$build/bin/valve-$sdk/msvc_flat_init_game.exe" ] || fail "no msvc_flat_init_game.exe in $build/bin/valve-$sdk"
"$here/../../scripts/fetch_valve_runtime.sh" --runtime "$sdk-x64" "$build/bin/valve-$sdk" >/dev/null ||
    fail "Valve's $sdk runtime could not be fetched"
"$build/wine_run.sh" --start || fail "the Wine prefix did not start"
# Wine sees the Linux root as drive Z:.
export PNX_STATE="Z:$work/state"
"$build/wine_run.sh" "$build/bin/valve-$sdk/msvc_flat_init_game.exe" stand-in
status=$?
echo "--- msvc_flat_init_game.exe stand-in on Valve's $sdk runtime: exit $status"
[ -f "$work/state/settings.txt" ] || fail "the stand-in did not open the state folder PNX_STATE names"
[ "$status" -eq 0 ] || exit $status

# A state folder that is a file: the start is refused, and the stand-in tells the player why under
# the name of the DLL it is here.
: >"$work/not-a-folder"
PNX_STATE="Z:$work/not-a-folder" "$build/wine_run.sh" \
    "$build/bin/valve-$sdk/msvc_flat_init_game.exe" stand-in >"$work/refused.out" 2>"$work/refused.err"
echo "--- msvc_flat_init_game.exe stand-in on a state folder that is a file: exit $?"
cat "$work/refused.err"
tr -d '\r' <"$work/refused.err" |
    grep -q '^steamclient64 (stand-in): .*not-a-folder is a file, not a state folder$' ||
    fail "steamclient64.dll did not tell, under its own name, why it could not start"
