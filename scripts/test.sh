#!/usr/bin/env bash
# Every test: installs what is missing, builds the presets, runs the native suites under
# AddressSanitizer and UndefinedBehaviorSanitizer, then the Win32 suites under Wine against the
# real pnx.dll, then the 64-bit build's tests on Valve's 64-bit runtimes (win64), then the clang
# build's fuzz smokes (the gateway's minute, ten seconds per parser, half a minute of the folder
# simulation) and static checks, and last a smoke run of each benchmark program (one short
# repetition; scripts/bench.sh measures).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install_deps.sh
cmake --preset native >/dev/null
cmake --build --preset native
cmake --preset win32 >/dev/null
cmake --build --preset win32
cmake --preset win64 >/dev/null
cmake --build --preset win64
ctest --preset native
ctest --preset win32
ctest --preset win64
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
ctest --preset fuzz
cmake --preset bench >/dev/null
cmake --build --preset bench
ctest --preset bench
