#!/usr/bin/env bash
# The main job: builds pnx.dll, the stand-in steam_api.dll and pnx-host, then plays a short game
# session (host/demo_session.txt) through the real DLL under Wine, on a fresh state folder that it
# keeps afterwards (build/win32/demo/, remade on each run) so that it can be looked at and edited.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install_deps.sh
cmake --preset win32 >/dev/null
cmake --build --preset win32 --target pnx standin pnx-host >/dev/null
wine_run="$PWD/build/win32/wine_run.sh"
launcher="$PWD/build/win32/pnx-host"
"$wine_run" --start
work="$PWD/build/win32/demo"
rm -rf "$work"
mkdir -p "$work"
trap '"$wine_run" --stop' EXIT
cp host/demo_session.txt "$work/session.txt"
cd "$work"
printf 'chapter=2\nhp=41\n' > save.dat
head -c 1100000 /dev/zero > big.bin

show() { printf '\n$ %s\n' "$*"; "$@"; }
# Shown as a user types it; runs build/win32/pnx-host (the launcher: pnx-host.exe under Wine).
pnx_host() { printf '\n$ pnx-host %s\n' "$*"; "$launcher" "$@"; }

echo "In $work: save.dat (16 bytes), big.bin (1100000 bytes, more than the quota set below)."
echo
echo "== 1. A first run creates the state folder with defaults"
pnx_host --state state language
echo
echo "== 2. The state is plain text: mark achievement 24 as one the player already has, and"
echo "   lower the cloud quota to 1 MiB"
echo
echo "\$ sed -i 's/^ACV_BATTLE_00 | no |/ACV_BATTLE_00 | yes |/' state/achievements.txt"
sed -i 's/^ACV_BATTLE_00 | no |/ACV_BATTLE_00 | yes |/' state/achievements.txt
echo "\$ sed -i 's/^quota_bytes = .*/quota_bytes = 1048576/' state/settings.txt"
sed -i 's/^quota_bytes = .*/quota_bytes = 1048576/' state/settings.txt
show grep -n -e ACV_BATTLE_00 -e quota_bytes state/achievements.txt state/settings.txt
echo
echo "== 3. The session: host/demo_session.txt"
pnx_host --state state script session.txt
echo
echo "== 4. StoreStats wrote the unlock back to the folder"
echo
echo "\$ grep -n -F ' | yes | ' state/achievements.txt"
grep -n -F ' | yes | ' state/achievements.txt
echo
echo "== 5. A write with --trace: each call pnx.dll makes to Steam, as it makes it"
pnx_host --state state --trace put save.dat save2.dat
show ls -l state/files
echo
echo "The state folder is kept: $work/state (settings.txt, achievements.txt, files/);"
echo "try: build/win32/pnx-host --state $work/state achievements"
