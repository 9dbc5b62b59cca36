#!/usr/bin/env bash
# The release: builds pnx.dll (its three 32-bit builds: for runtimes up to SDK 1.36, sdk-1.37/
# and sdk-1.6x/, the flat build), pnx-host and every build of the stand-in runtime (win32
# preset), and the 64-bit pnx.dll and stand-in steamclient64.dll (win64 preset), then writes
# dist/pnx-VERSION-win32.zip holding them, the public header, the README and every page and file
# it links (followed from page to page, at their paths in the tree) and SHA256SUMS. The
# archive and every binary in it come out byte for byte the same from any folder at any time
# (tests/package checks that with a second build in other folders).
#   scripts/package.sh [BUILD_DIR [BUILD64_DIR [OUT_DIR]]]   defaults: build/win32, build/win64, dist
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/win32}
build64=${2:-build/win64}
out=${3:-dist}

scripts/install_deps.sh
# configure DIR PRESET TOOLCHAIN: the preset's own folder, or another folder configured alike.
configure() {
  if [ "$1" = "build/$2" ]; then
    cmake --preset "$2" >/dev/null
  else
    cmake -S . -B "$1" -G Ninja -DCMAKE_TOOLCHAIN_FILE="cmake/$3.cmake" \
      -DCMAKE_BUILD_TYPE=Release >/dev/null
  fi
}
configure "$build" win32 mingw-i686
configure "$build64" win64 mingw-x86_64
cmake --build "$build" --target pnx pnx_client pnx_flat pnx-host standin standin_runtimes standin_steamclient >/dev/null
cmake --build "$build64" --target pnx standin_steamclient >/dev/null
archive=$(python3 scripts/make_package.py "$build" "$build64" "$out")
echo "$archive"
sha256sum "$archive"
