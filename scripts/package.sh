#!/usr/bin/env bash
# The release: builds pnx.dll (its three builds: for runtimes up to SDK 1.36, sdk-1.37/ and
# sdk-1.6x/ for today's runtimes), pnx-host and every build of the stand-in runtime (win32 preset),
# then writes dist/pnx-VERSION-win32.zip holding them, the public header, the README and
# SHA256SUMS. The archive and every binary in it come out byte for byte the same from any
# folder at any time (tests/package checks that with a second build in another folder).
#   scripts/package.sh [BUILD_DIR [OUT_DIR]]   defaults: build/win32, dist
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/win32}
out=${2:-dist}

scripts/install_deps.sh
if [ "$build" = build/win32 ]; then
  cmake --preset win32 >/dev/null
else
  cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target pnx pnx_client pnx_flat pnx-host standin standin_runtimes standin_steamclient >/dev/null
archive=$(python3 scripts/make_package.py "$build" "$out")
echo "$archive"
sha256sum "$archive"
