#!/bin/sh
# msvc_oom_x64_game in bin/valve-1.60/ beside Valve's runtime and the 64-bit pnx.dll, on a state
# folder of its own (PNX_STATE) for the start it makes once memory is back; removed afterwards.
#   oom_x64_test.sh WINE_RUN BIN_DIR
set -u
wine_run=$1
bin=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Wine sees the Linux root as drive Z:.
export PNX_STATE="Z:$work/state"
"$wine_run" "$bin/valve-1.60/msvc_oom_x64_game.exe"
