#!/usr/bin/env bash
# Style and static analysis; ctest runs both in the fuzz preset, and either fails on any finding.
#   scripts/lint.sh format             clang-format differences in every C++ file of the tree
#   scripts/lint.sh tidy [BUILD_DIR]   clang-tidy findings (.clang-tidy, with the relaxations of
#                                      tests/.clang-tidy and standin/.clang-tidy) in every project
#                                      source that BUILD_DIR/compile_commands.json compiles
#                                      (default build/fuzz, the clang build), two at a time
# Only what the database compiles is analysed. The clang build compiles no Windows-only source
# (src/win32/, *_win32.cpp, standin/callback_run_i386.cpp, pnx-host.exe's own files, the Win32
# suites, tests/msvc_game/ for the MSVC target), and clang-tidy cannot parse them with the
# native database: they need <windows.h> and the MinGW or MSVC headers. Of the stand-in's
# remote-storage layouts it compiles the default one (C); the other three are built on Win32.
# bench/ is compiled by the bench preset alone. All of these are formatted.
set -euo pipefail
cd "$(dirname "$0")/.."

case "${1:-}" in
  format)
    mapfile -t files < <(find src include fuzz bench tests standin host \
                              \( -name '*.cpp' -o -name '*.h' \) | sort)
    clang-format --dry-run --Werror "${files[@]}"
    echo "format: ${#files[@]} files as .clang-format lays them out"
    ;;
  tidy)
    build="${2:-build/fuzz}"
    root=$(pwd)
    # The database's files that are the project's (not GoogleTest's), as paths in the tree.
    mapfile -t files < <(python3 -c '
import json, os, sys
root = sys.argv[2] + os.sep
with open(os.path.join(sys.argv[1], "compile_commands.json"), encoding="utf-8") as database:
    entries = json.load(database)
paths = {os.path.normpath(os.path.join(e["directory"], e["file"])) for e in entries}
ours = [p for p in paths if p.startswith(root)]
# Largest first, so the two workers finish together rather than one waiting on a last big file.
print("\n".join(p[len(root):] for p in sorted(ours, key=lambda p: (-os.path.getsize(p), p))))
' "$build" "$root")
    logs=$(mktemp -d)
    trap 'rm -rf "$logs"' EXIT
    # One clang-tidy per source, two at once; each writes its own log so findings do not mix.
    printf '%s\n' "${files[@]}" | xargs -P2 -I{} sh -c \
      'clang-tidy --quiet -p "$1" "$2" >"$3/$(printf %s "$2" | tr / _).log" 2>&1 || touch "$3/failed"' \
      sh "$build" {} "$logs"
    # clang-tidy counts the warnings it suppressed in system headers; only findings are shown.
    cat "$logs"/*.log | grep -v 'warnings\? generated\.$' || true
    if [[ -e "$logs/failed" ]]; then
      exit 1
    fi
    echo "tidy: no finding in ${#files[@]} sources and the headers they include"
    ;;
  *)
    echo "usage: scripts/lint.sh format | tidy [BUILD_DIR]" >&2
    exit 2
    ;;
esac
