#!/bin/sh
# A state folder as the earlier release left it, opened by this one. That release stored cloud
# names through the ANSI file calls: each byte of a name's UTF-8 became the character the
# system's code page gives it (Wine's default is 1252), which Linux stores as that character's
# UTF-8, so the game's "ü-save.dat" (C3 BC) is "Ã¼-save.dat" (C3 83 C2 BC) on disk. It also left
# its staging files (cloud-write.PID.N.tmp and the like) in the state folder. msvc_upgrade_game
# asks for every save by the name it uses; each must be found and renamed on disk to that name,
# except where the name does not turn back into UTF-8 or where the UTF-8 name is taken.
#   upgrade_test.sh WINE_RUN BIN_DIR
set -u
wine_run=$1
bin=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
# Wine names files in UTF-8 under a UTF-8 locale (under plain C it cannot name these at all); the
# names are compared as bytes.
export LC_ALL=C.UTF-8

# Wine sees the Linux root as drive Z:.
export PNX_STATE="Z:$work/state"
state=$work/state
files=$state/files
mkdir -p "$files"

# --- The folder the earlier release left ---

cat >"$state/settings.txt" <<'EOF'
# The stand-in Steam runtime's settings, read when pnx-host starts.
# One 'key = value' per line; lines starting with # are comments.

# The game language Steam reports.
language = english
# The app id Steam reports; the stats payloads carry it as their game id.
app_id = 480
# yes: the player is logged on (the game asks for the player's stats only then).
logged_on = yes
# yes: SteamAPI_Init succeeds; no: Steam is not running.
init_succeeds = yes
# The two cloud switches: for this game, and for the player's account.
cloud_enabled_for_app = yes
cloud_enabled_for_account = yes
# Cloud quota in bytes; the files in files/ spend it.
quota_bytes = 1048576
EOF
{
    echo "# The player's achievements as the stand-in Steam runtime knows them."
    echo "# One per line: IDENTIFIER | achieved (yes or no) | display name | description"
    echo "# StoreStats writes the achieved column back; the texts are yours to edit."
    number=0
    for id in ACV_NOT_USED ACV_EVENT_00 ACV_EVENT_01 ACV_EVENT_02 ACV_EVENT_03 ACV_EVENT_04 \
        ACV_EVENT_05 ACV_EVENT_06 ACV_EVENT_07 ACV_EVENT_08 ACV_EVENT_09 ACV_EVENT_10 \
        ACV_EVENT_11 ACV_EVENT_12 ACV_FIELD_00 ACV_FIELD_02 ACV_FIELD_03 ACV_FIELD_04 \
        ACV_FIELD_05 ACV_FIELD_06 ACV_FIELD_07 ACV_FIELD_08 ACV_FIELD_09 ACV_FIELD_10 \
        ACV_BATTLE_00 ACV_BATTLE_01 ACV_BATTLE_02 ACV_BATTLE_03 ACV_BATTLE_04 ACV_BATTLE_05 \
        ACV_BATTLE_06 ACV_BATTLE_07 ACV_BATTLE_08 ACV_BATTLE_09 ACV_BATTLE_10 ACV_BATTLE_11; do
        achieved=no
        [ "$id" = ACV_BATTLE_00 ] && achieved=yes
        echo "$id | $achieved | Achievement $number | Placeholder description of $id."
        number=$((number + 1))
    done
} >"$state/achievements.txt"

# The saves. Each row: whether the game asks for it ("asks") or only finds it in the listing
# ("-"), the name the game asks for and lists it by, the name on disk before the run, the name on
# disk after it, and the content. Every file is dated 2020-01-02 03:04:05 UTC; a rename keeps
# that date.
date=1577934245
: >"$work/rows"
row() {
    printf '%s|%s|%s|%s|%s\n' "$1" "$2" "$3" "$4" "$5" >>"$work/rows"
    mkdir -p "$(dirname "$files/$3")"
    printf '%s' "$5" >"$files/$3"
    touch -d "@$date" "$files/$3"
}
# An ASCII name: the same in both releases.
row asks slot1.sav slot1.sav slot1.sav 'ascii save'
# u with diaeresis: C3 BC, on disk as A-tilde (C3) and the quarter sign (BC).
row asks "$(printf '\303\274-save.dat')" "$(printf '\303\203\302\274-save.dat')" \
    "$(printf '\303\274-save.dat')" 'u-umlaut save'
# Katakana: bytes 80-9F are where code page 1252 differs from Latin-1 (82 is U+201A, 83 U+0192,
# 96 U+2013).
row asks "$(printf '\343\202\273\343\203\274\343\203\226.sav')" \
    "$(printf '\303\243\342\200\232\302\273\303\243\306\222\302\274\303\243\306\222\342\200\223.sav')" \
    "$(printf '\343\202\273\343\203\274\343\203\226.sav')" 'katakana save'
# A with acute: C3 81; 1252 has no character for 81 and the system gives U+0081.
row asks "$(printf '\303\201-save.dat')" "$(printf '\303\203\302\201-save.dat')" \
    "$(printf '\303\201-save.dat')" 'a-acute save'
# o with diaeresis, in a folder.
row asks "$(printf 'profiles/\303\266-slot.sav')" "$(printf 'profiles/\303\203\302\266-slot.sav')" \
    "$(printf 'profiles/\303\266-slot.sav')" 'subfolder save'
# a with diaeresis in a folder's name: the folder is renamed, the file in it keeps its name.
row asks "$(printf 'spielst\303\244nde/slot2.sav')" "$(printf 'spielst\303\203\302\244nde/slot2.sav')" \
    "$(printf 'spielst\303\244nde/slot2.sav')" 'folder save'
# e with acute, on disk both under its UTF-8 name and as the earlier release wrote it: the
# earlier file is not renamed over the other, and both stay listed.
row asks "$(printf '\303\251.dat')" "$(printf '\303\251.dat')" "$(printf '\303\251.dat')" \
    'utf-8 e-acute save'
row - "$(printf '\303\203\302\251.dat')" "$(printf '\303\203\302\251.dat')" \
    "$(printf '\303\203\302\251.dat')" 'earlier e-acute save'
# E with circumflex (C3 8A, written as A-tilde and S-caron) whose UTF-8 name is the existing
# e-with-circumflex file's in another case: for the cloud they are one name, so no rename.
row asks "$(printf '\303\252.dat')" "$(printf '\303\252.dat')" "$(printf '\303\252.dat')" \
    'utf-8 e-circumflex save'
row - "$(printf '\303\203\305\240.dat')" "$(printf '\303\203\305\240.dat')" \
    "$(printf '\303\203\305\240.dat')" 'earlier E-circumflex save'
# A-tilde and "(": turned back into bytes, C3 28, which is not UTF-8; it stays as it is.
row - "$(printf '\303\203(.dat')" "$(printf '\303\203(.dat')" "$(printf '\303\203(.dat')" \
    'undecodable save'
# Shift-JIS bytes 82 A0 as this release stores them (U+F782 U+F7A0): not the earlier release's.
row asks "$(printf '\202\240.sav')" "$(printf '\357\236\202\357\236\240.sav')" \
    "$(printf '\357\236\202\357\236\240.sav')" 'shift-jis save'

# The earlier release's staging files, left by killed sessions.
for staging in cloud-write.4242.7.tmp achievements.txt.4242.8.tmp settings.txt.4242.9.tmp; do
    printf 'half a write' >"$state/$staging"
done

# --- The run ---

"$wine_run" "$bin/msvc_upgrade_game.exe" >"$work/out.txt" 2>"$work/err.txt"
status=$?
echo "--- msvc_upgrade_game (exit $status)"
cat "$work/out.txt" "$work/err.txt"
[ "$status" -eq 0 ] || fail "msvc_upgrade_game exited with $status"
expect() { LC_ALL=C grep -qxF "$1" "$work/out.txt" || fail "the game did not print '$1'"; }

# The unlock the earlier release stored is still there, and a new one is stored beside it.
expect 'unlock 5: true'
expect 'unlock 24: false'
grep -q '^ACV_BATTLE_00 | yes |' "$state/achievements.txt" || fail "the earlier unlock is lost"
grep -q '^ACV_EVENT_04 | yes |' "$state/achievements.txt" || fail "the new unlock is not stored"

# Every save the game asks for is found under its name, with its content and date: for the
# e-with-acute and e-with-circumflex names, the file that already had the UTF-8 name.
while IFS='|' read -r asks name before after content; do
    [ "$asks" = asks ] || continue
    expect "read $name: \"$content\""
    expect "timestamp $name: $date"
done <"$work/rows"

# The listing: every save under the name the game uses, and the three that keep the earlier
# release's names (two whose UTF-8 names are taken, one that does not turn back into UTF-8).
while IFS='|' read -r asks name before after content; do
    printf 'listed "%s" %s\n' "$name" "${#content}"
done <"$work/rows" | LC_ALL=C sort >"$work/listing.expected"
LC_ALL=C grep '^listed ' "$work/out.txt" | LC_ALL=C sort >"$work/listing.got"
if ! cmp -s "$work/listing.expected" "$work/listing.got"; then
    echo "listing expected:"; cat "$work/listing.expected"
    echo "listing got:"; cat "$work/listing.got"
    fail "the listing is not the game's names"
fi

# The disk: each save under its name after the run, with its content and date, in the folders
# the game names; nothing else.
cut -d'|' -f4 "$work/rows" | LC_ALL=C sort >"$work/disk.expected"
(cd "$files" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) >"$work/disk.got"
if ! cmp -s "$work/disk.expected" "$work/disk.got"; then
    echo "files/ expected (bytes):"; od -An -c "$work/disk.expected"
    echo "files/ holds (bytes):"; od -An -c "$work/disk.got"
    fail "files/ does not hold the saves under the expected names"
fi
(cd "$files" && find . -mindepth 1 -type d | sed 's|^\./||' | LC_ALL=C sort) >"$work/folders.got"
[ "$(cat "$work/folders.got")" = "$(printf 'profiles\nspielst\303\244nde')" ] ||
    fail "files/ holds the folders $(tr '\n' ' ' <"$work/folders.got")"
while IFS='|' read -r asks name before after content; do
    [ "$(cat "$files/$after")" = "$content" ] || fail "files/$after does not hold '$content'"
    [ "$(stat -c %Y "$files/$after")" = "$date" ] || fail "files/$after lost its date"
done <"$work/rows"

# The staging files are gone.
[ "$(ls -A "$state")" = "$(printf 'achievements.txt\nfiles\nfolder.lock\nsettings.txt')" ] ||
    fail "the state folder holds more than its four entries: $(ls -A "$state")"
echo "PASS: the earlier release's folder opened, its saves found under the game's names"
