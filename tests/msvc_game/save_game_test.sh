#!/bin/sh
# The stand-in as a drop-in offline Steam: msvc_save_game runs twice on a fresh state folder
# named by PNX_STATE; the second run must see the first one's unlock and save file.
#   save_game_test.sh WINE_RUN BIN_DIR
set -u
wine_run=$1
bin=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# Wine sees the Linux root as drive Z:.
export PNX_STATE="Z:$work/state"
run() {
    "$wine_run" "$bin/msvc_save_game.exe" >"$work/out$1.txt" 2>"$work/err$1.txt"
    status=$?
    echo "--- run $1 (exit $status)"; cat "$work/out$1.txt" "$work/err$1.txt"
    [ "$status" -eq 0 ] || fail "run $1 exited with $status"
}
expect() { grep -qx "$2" "$work/out$1.txt" || fail "run $1 did not print '$2'"; }

# The saves under names that are not ASCII: written, read back and listed under the game's own
# bytes by every run.
expect_named_saves() {
    for label in 'UTF-8 name' 'code-page name'; do
        expect "$1" "write $label: true"
        expect "$1" "read $label: as written"
        expect "$1" "listed $label: yes"
    done
}

run 1
expect 1 'unlock 7: true'
expect 1 'read save.dat: 0 bytes'
expect 1 'write save.dat: true'
expect_named_saves 1
[ -f "$work/state/settings.txt" ] || fail "the first run did not create the state folder"
grep -q '^ACV_EVENT_06 | yes |' "$work/state/achievements.txt" ||
    fail "achievements.txt does not hold the unlock"

run 2
expect 2 'unlock 7: false'
expect 2 'read save.dat: 300 bytes, as written'
expect 2 'write save.dat: true'
expect_named_saves 2

# Two runs at once, unlocking 3 and 4: both have the folder at the same time, and each store adds
# its own unlock to what the other stored, so neither is lost.
"$wine_run" "$bin/msvc_save_game.exe" 3 >"$work/out3.txt" 2>&1 &
"$wine_run" "$bin/msvc_save_game.exe" 4 >"$work/out4.txt" 2>&1
status4=$?
wait $!
status3=$?
cat "$work/out3.txt" "$work/out4.txt"
[ "$status3" -eq 0 ] && [ "$status4" -eq 0 ] || fail "the runs at once exited with $status3 and $status4"
expect 3 'unlock 3: true'
expect 4 'unlock 4: true'
grep -q '^ACV_EVENT_02 | yes |' "$work/state/achievements.txt" &&
    grep -q '^ACV_EVENT_03 | yes |' "$work/state/achievements.txt" ||
    fail "an unlock of the two runs at once was lost: $(grep '| yes |' "$work/state/achievements.txt")"

# The save is a real file holding exactly the game's bytes.
python3 -c 'import sys; sys.stdout.buffer.write(bytes((i * 7 + 3) & 255 for i in range(300)))' \
    >"$work/expected.dat"
cmp "$work/expected.dat" "$work/state/files/save.dat" || fail "state/files/save.dat differs"
[ "$(ls -A "$work/state")" = "$(printf 'achievements.txt\nfiles\nfolder.lock\nsettings.txt')" ] ||
    fail "stray files in the state folder: $(ls -A "$work/state")"

# The names on disk: the UTF-8 name is stored as that Unicode name (on Linux, its own UTF-8
# bytes); each Shift-JIS byte that is not part of a UTF-8 sequence is stored as the character
# U+F700 + that byte (82 -> U+F782, A0 -> U+F7A0), here as their UTF-8 bytes EF 9E 82 EF 9E A0.
utf8_name=$(printf '\343\202\273\343\203\274\343\203\226.sav')
code_page_name=$(printf '\357\236\202\357\236\240.sav')
expected_names=$(printf '%s\n' "$code_page_name" save.dat "$utf8_name" | LC_ALL=C sort)
on_disk=$(ls -A "$work/state/files" | LC_ALL=C sort)
if [ "$on_disk" != "$expected_names" ]; then
    echo "files/ holds (bytes):"; ls -A "$work/state/files" | od -An -c
    fail "the saves are not stored under the expected names"
fi
[ "$(cat "$work/state/files/$utf8_name")" = 'UTF-8 name' ] &&
    [ "$(cat "$work/state/files/$code_page_name")" = 'code-page name' ] ||
    fail "a named save does not hold what the game wrote"
echo "PASS: the second run saw the first one's unlock and save file"
