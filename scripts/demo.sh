#!/usr/bin/env bash
# The main job: builds pnx.dll and the stand-in steam_api.dll and plays a short game session
# through the real DLL under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset win32 >/dev/null
cmake --build --preset win32 --target pnx standin pnx-demo >/dev/null
wine_run="$PWD/build/win32/wine-run.sh"
"$wine_run" --start
trap '"$wine_run" --stop' EXIT
cd build/win32/bin
"$wine_run" pnx-demo.exe
