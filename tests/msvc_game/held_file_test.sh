#!/bin/sh
# Files of the state folder held by another program (a virus scanner, a sync client: opened with
# no sharing right after they change). msvc_held_file_game starts hold_file.exe on a file, waits
# until it holds it, then starts Steam, unlocks, rewrites or reads a save. A hold of 300 ms is
# waited out: every answer is the one an unheld file gives. A hold of 10 s is not: the runtime
# answers false or 0 with its reason (for a delete too) before the hold ends, and the next call
# after it works.
#   held_file_test.sh WINE_RUN BIN_DIR
set -u
wine_run=$1
bin=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# Wine sees the Linux root as drive Z:.
export PNX_STATE="Z:$work/state"
state=$work/state
run() {
    name=$1
    shift
    "$wine_run" "$bin/msvc_held_file_game.exe" "$@" >"$work/$name.out" 2>"$work/$name.err"
    status=$?
    echo "--- $name: msvc_held_file_game $* (exit $status)"
    cat "$work/$name.out" "$work/$name.err"
    [ "$status" -eq 0 ] || fail "$name exited with $status"
}
expect() { grep -qxF "$2" "$work/$1.out" || fail "$1 did not print '$2'"; }
# The indented line starting with $3 that follows the answer line $2 of run $1.
detail() {
    ANSWER=$2 KEY="  $3" awk '
        BEGIN { answer = ENVIRON["ANSWER"]; key = ENVIRON["KEY"] }
        $0 == answer { found = 1; next }
        found && substr($0, 1, 2) != "  " { exit }
        found && index($0, key) == 1 { print substr($0, length(key) + 1); exit }
    ' "$work/$1.out"
}
# A refused call: the runtime said why, it answered while the file was still held, and it waited
# no longer than its short retry (about 1.4 s) and some slack for a loaded machine.
expect_given_up() {
    expect "$1" "$2"
    reason=$(detail "$1" "$2" "reason: ")
    case $reason in
        *"$3"*) ;;
        *) fail "$1: after '$2' the reason is '$reason', expected one with '$3'" ;;
    esac
    [ "$(detail "$1" "$2" "answered while the hold was on: ")" = yes ] ||
        fail "$1: '$2' was answered only after the hold ended"
    took=$(detail "$1" "$2" "took ")
    [ "${took% ms}" -lt 4000 ] || fail "$1: '$2' took $took"
}
# held.sav on disk: 300 bytes, byte i = i * 7 + version.
expect_save_version() {
    python3 -c 'import sys; v = int(sys.argv[1]); sys.stdout.buffer.write(bytes((i * 7 + v) & 255 for i in range(300)))' \
        "$1" >"$work/expected.sav"
    cmp "$work/expected.sav" "$state/files/held.sav" ||
        fail "files/held.sav does not hold version $1"
}
unlocked() { grep -q "^$1 | yes |" "$state/achievements.txt"; }

run first start 0
expect first 'start: gateway'

# Brief holds: each answer is the one an unheld file gives.
run brief_session session 300
expect brief_session 'write held.sav version 1: true'
expect brief_session 'unlock 7 while achievements.txt is held 300 ms: true'
expect brief_session 'write held.sav version 2 while files\held.sav is held 300 ms: true'
expect brief_session 'read held.sav while files\held.sav is held 300 ms: 300 bytes, version 2'
unlocked ACV_EVENT_06 || fail "achievements.txt does not hold the unlock made while it was held"
expect_save_version 2

run brief_start start 300
expect brief_start 'start while settings.txt is held 300 ms: gateway'

# Long holds: refused with the reason, before the hold ends; the next call after it works.
run long_start start 10000
expect long_start 'start while settings.txt is held 10000 ms: null'
[ "$(detail long_start 'start while settings.txt is held 10000 ms: null' \
    'answered while the hold was on: ')" = yes ] ||
    fail "the start was answered only after the hold ended"
took=$(detail long_start 'start while settings.txt is held 10000 ms: null' 'took ')
[ "${took% ms}" -lt 4000 ] || fail "the refused start took $took"
grep -qF "steam_api (stand-in): cannot hold the state folder $PNX_STATE: " "$work/long_start.err" ||
    fail "the runtime did not say on its standard error why it did not start"
run after_long_start start 0
expect after_long_start 'start: gateway'

run long_session session 10000
expect_given_up long_session 'unlock 8 while achievements.txt is held 10000 ms: false' \
    'StoreStats: cannot write achievements.txt: the disk refused: '
expect_given_up long_session 'write held.sav version 2 while files\held.sav is held 10000 ms: false' \
    'FileWrite(held.sav): the disk refused: '
expect_given_up long_session 'read held.sav while files\held.sav is held 10000 ms: 0 bytes' \
    'FileRead(held.sav): the disk refused: '
# The delete's reason is Windows' own words for the hold, not a generic failure.
expect_given_up long_session 'delete held.sav while files\held.sav is held 10000 ms: false' \
    'FileDelete(held.sav): the disk refused: Sharing violation'
expect long_session 'unlock 8 after the hold on achievements.txt: true'
expect long_session 'write held.sav version 3 after the hold on files\held.sav: true'
expect long_session 'read held.sav after the hold on files\held.sav: 300 bytes, version 3'
unlocked ACV_EVENT_07 || fail "achievements.txt does not hold the unlock made after the hold"
unlocked ACV_EVENT_06 || fail "achievements.txt lost the earlier unlock"
expect_save_version 3

# Nothing the waits or the refusals staged is left behind.
[ "$(ls -A "$state")" = "$(printf 'achievements.txt\nfiles\nfolder.lock\nsettings.txt')" ] ||
    fail "stray files in the state folder: $(ls -A "$state")"
[ "$(ls -A "$state/files")" = held.sav ] || fail "stray files in files/: $(ls -A "$state/files")"
echo "PASS: brief holds were waited out, long ones refused with the reason and then recovered"
