#!/usr/bin/env bash
# The release comes out the same from two folders: packages the builds at hand, then a second
# build of the same sources in other folders (32- and 64-bit), and compares the archives and each
# binary byte for byte.
#   check_reproducible.sh SOURCE_DIR BUILD_DIR BUILD64_DIR TWIN_BUILD_DIR
set -uo pipefail
source=$1 build=$2 build64=$3 twin=$4
twin64=$twin-64
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

first=$(python3 "$source/scripts/make_package.py" "$build" "$build64" "$work/first") || exit 1
cmake -S "$source" -B "$twin" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$source/cmake/mingw-i686.cmake" \
  -DCMAKE_BUILD_TYPE=Release >/dev/null || exit 1
cmake --build "$twin" --target pnx pnx_client pnx_flat pnx-host standin standin_runtimes standin_steamclient >/dev/null || exit 1
cmake -S "$source" -B "$twin64" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$source/cmake/mingw-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release >/dev/null || exit 1
cmake --build "$twin64" --target pnx standin_steamclient >/dev/null || exit 1
second=$(python3 "$source/scripts/make_package.py" "$twin" "$twin64" "$work/second") || exit 1

status=0
for name in pnx.dll sdk-1.37/pnx.dll sdk-1.6x/pnx.dll pnx-host.exe steam_api.dll runtimes/layout-a/steam_api.dll \
  runtimes/layout-b/steam_api.dll runtimes/layout-c/steam_api.dll \
  runtimes/layout-d/steam_api.dll runtimes/unversioned/steam_api.dll \
  runtimes/steamclient/steamclient.dll; do
  if ! cmp -s "$build/bin/$name" "$twin/bin/$name"; then
    echo "FAIL: bin/$name differs between $build and $twin"
    status=1
  fi
done
for name in pnx.dll runtimes/steamclient64/steamclient64.dll; do
  if ! cmp -s "$build64/bin/$name" "$twin64/bin/$name"; then
    echo "FAIL: bin/$name differs between $build64 and $twin64"
    status=1
  fi
done
# What the archive holds, one folder at its top: the README and the pages and files it links, at
# their paths in the tree (the player's guide among them, in docs/).
expected="README.md SHA256SUMS docs/architecture.md docs/compatibility.md docs/gateway.md
docs/naming.md docs/offline_guide.md docs/offline_steam.md docs/pnx_host.md docs/testing.md
host/demo_session.txt include/pnx/steam_gateway.h pnx-host.exe pnx.dll
runtimes/layout-a/steam_api.dll runtimes/layout-b/steam_api.dll runtimes/layout-c/steam_api.dll
runtimes/layout-d/steam_api.dll runtimes/steamclient/steamclient.dll
runtimes/steamclient64/steamclient64.dll runtimes/unversioned/steam_api.dll sdk-1.37/pnx.dll
sdk-1.6x-x64/pnx.dll sdk-1.6x/pnx.dll tests/host/trace_session_valve.expected"
listed=$(python3 -c 'import sys, zipfile
names = zipfile.ZipFile(sys.argv[1]).namelist()
print(" ".join(name.split("/", 1)[1] for name in names))' "$first")
if [ "$listed" != "$(echo $expected)" ]; then
  echo "FAIL: the archive holds: $listed"
  status=1
fi
if cmp -s "$first" "$second"; then
  echo "same archive from both folders: $(sha256sum "$first" | cut -d' ' -f1)  $(basename "$first")"
else
  echo "FAIL: the archives differ"
  status=1
fi
exit $status
