#!/usr/bin/env bash
# Style and static analysis; ctest runs both in the fuzz preset, and either fails on any finding.
#   scripts/lint.sh format             clang-format differences in the library and the proof code
#   scripts/lint.sh tidy [BUILD_DIR]   clang-tidy findings in the library's sources (.clang-tidy),
#                                      compiled as BUILD_DIR/compile_commands.json says
#                                      (default build/fuzz, the clang build)
# The stand-in, the GoogleTest suites and the hosts keep their own layout and are not checked:
# they are test doubles and drivers, not what ships in pnx.dll. src/win32/ and *_win32.cpp
# (Windows only) are formatted but not analysed, since no native build compiles them.
set -euo pipefail
cd "$(dirname "$0")/.."

case "${1:-}" in
  format)
    mapfile -t files < <(find src include fuzz bench tests/lifetime -name '*.cpp' -o -name '*.h' | sort)
    clang-format --dry-run --Werror "${files[@]}"
    echo "format: ${#files[@]} files as .clang-format lays them out"
    ;;
  tidy)
    build="${2:-build/fuzz}"
    mapfile -t files < <(find src -name '*.cpp' ! -path 'src/win32/*' ! -name '*_win32.cpp' | sort)
    # clang-tidy counts the warnings it suppressed in system headers; only findings are shown.
    status=0
    findings=$(clang-tidy --quiet -p "$build" "${files[@]}" 2>&1) || status=$?
    grep -v 'warnings generated\.$' <<<"$findings" || true
    if ((status != 0)); then
      exit "$status"
    fi
    echo "tidy: no finding in ${#files[@]} sources and the headers they include"
    ;;
  *)
    echo "usage: scripts/lint.sh format | tidy [BUILD_DIR]" >&2
    exit 2
    ;;
esac
