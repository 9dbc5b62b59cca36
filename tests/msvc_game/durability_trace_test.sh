#!/bin/sh
# The runtime's writes, seen in Wine's relay trace: msvc_save_game makes a first run on a new
# state folder (the defaults placed), an unlock and its store, and cloud writes, while Wine
# relays the file calls the runtime makes them with. durability_trace_check.py then checks that
# every staging file was flushed and closed before it was moved into place, with a move that
# writes through.
#   durability_trace_test.sh WINE_RUN BIN_DIR
set -u
wine_run=$1
bin=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
fail() { echo "FAIL: $*"; exit 1; }

# Only these calls are relayed (Wine reads the list from the prefix's registry); what was set
# before is put back afterwards.
key='HKCU\Software\Wine\Debug'
calls='CreateFileW;WriteFile;FlushFileBuffers;CloseHandle;MoveFileExW'
previous=$("$wine_run" reg query "$key" /v RelayInclude 2>/dev/null |
    sed -n 's/^ *RelayInclude *REG_SZ *//p' | tr -d '\r')
restore() {
    if [ -n "$previous" ]; then
        "$wine_run" reg add "$key" /v RelayInclude /t REG_SZ /d "$previous" /f >/dev/null 2>&1
    else
        "$wine_run" reg delete "$key" /v RelayInclude /f >/dev/null 2>&1
    fi
    rm -rf "$work"
}
trap restore EXIT
"$wine_run" reg add "$key" /v RelayInclude /t REG_SZ /d "$calls" /f >/dev/null 2>&1 ||
    fail "cannot set RelayInclude in the Wine prefix"

# wine_run.sh sets WINEDEBUG=-all and then runs `wine`: a `wine` first on the PATH runs the real
# one with the relay on, in the same prefix.
real_wine=$(command -v wine) || fail "no wine on the PATH"
mkdir "$work/relay"
printf '#!/bin/sh\nWINEDEBUG=+relay exec "%s" "$@"\n' "$real_wine" >"$work/relay/wine"
chmod +x "$work/relay/wine"

# Wine sees the Linux root as drive Z:.
export PNX_STATE="Z:$work/state"
PATH="$work/relay:$PATH" "$wine_run" "$bin/msvc_save_game.exe" >"$work/out.txt" 2>"$work/trace.txt"
status=$?
echo "--- msvc_save_game with the relay trace (exit $status)"
cat "$work/out.txt"
[ "$status" -eq 0 ] || { tail -20 "$work/trace.txt"; fail "msvc_save_game exited with $status"; }
grep -q ':Call [A-Za-z0-9_]*\.MoveFileExW(' "$work/trace.txt" ||
    fail "the trace holds no MoveFileExW: Wine did not relay the calls"
echo "--- the moves into the state folder"
python3 "$here/durability_trace_check.py" "$work/trace.txt" "$PNX_STATE" ||
    fail "a file was put in place without being made durable first"
echo "PASS: every staged file was flushed and closed before its write-through move"
