#!/usr/bin/env bash
# One state folder used by several real processes at once under Wine: msvc_shared_game (a game on
# the stand-in as its offline Steam, driven by the steps on its command line) and pnx-host.
#   shared_folder_test.sh CASE WINE_RUN BIN_DIR
# CASE: launcher, turns, host_commands, read_only_game, app_id.
# Processes wait for files this script creates, never for a time: each start under emulation
# takes a second or more.
set -uo pipefail

case_name=$1
wine_run=$2
bin=$3
game="$bin/msvc_shared_game.exe"
host="$bin/pnx-host.exe"

work=$(mktemp -d)
cleanups=()
cleanup() {
    local step
    for step in "${cleanups[@]}"; do eval "$step"; done
    rm -rf "$work"
}
trap cleanup EXIT
cd "$work" || exit 1
unset PNX_STATE

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# Runs a game: play NAME EXE LABEL STEPS...; its output in NAME.out and NAME.err, its exit status
# in $status.
play() {
    local name=$1
    shift
    "$wine_run" "$@" >"$name.out" 2>"$name.err"
    status=$?
    echo "--- $name (exit $status)"
    cat "$name.out" "$name.err"
}

# Starts a game as play does and goes on; its process id in $playing.
play_on() {
    local name=$1
    shift
    "$wine_run" "$@" >"$name.out" 2>"$name.err" &
    playing=$!
}

# Waits until the game writing NAME.out has printed LINE (it prints it before it waits).
await_line() {
    local _
    for _ in $(seq 1 600); do
        grep -qxF -- "$2" "$1.out" && return 0
        sleep 0.2
    done
    fail "$1 never printed '$2': $(cat "$1.out" "$1.err")"
    return 1
}

# Runs pnx-host; its output in host.out and host.err, its exit status in $status.
run_host() {
    "$wine_run" "$host" "$@" >host.out 2>host.err
    status=$?
}

expect_status() { # EXPECTED WHAT
    [ "$status" = "$1" ] || fail "$2: exit status $status, expected $1"
}

# NAME.out against the transcript on standard input. Every start must have had its gateway at
# once: a session that waited for another's claim takes at least the 3 s the runtime waits.
expect_transcript() {
    local name=$1 took
    for took in $(sed -nE 's/^[^:]+: start: gateway in ([0-9]+) ms$/\1/p' "$name.out"); do
        ((took < 3000)) || fail "$name: a start took $took ms, as long as a wait for the folder"
    done
    sed -E 's/^([^:]+: start: gateway) in [0-9]+ ms$/\1/' "$name.out" >"$name.normalised"
    diff -u - "$name.normalised" >"$name.diff" || {
        fail "$name printed other answers than expected:"
        cat "$name.diff"
    }
}

# The lines of NAME.err that the stand-in wrote (its C runtime ends them with CR LF).
standin_lines() { tr -d '\r' <"$1.err" | grep '^steam_api (stand-in): '; }

# SIZE bytes of the game's pattern SEED (msvc_shared_game.cpp's fillPattern).
pattern() {
    python3 -c 'import sys
size, seed = int(sys.argv[1]), int(sys.argv[2])
sys.stdout.buffer.write(bytes((i * 7 + seed * 29 + (i >> 8) * 13) & 255 for i in range(size)))' "$1" "$2"
}

# The save NAME in the state folder FOLDER holds exactly SIZE bytes of the pattern SEED.
expect_save() { # FOLDER NAME SIZE SEED
    pattern "$3" "$4" >expected.bin
    cmp -s expected.bin "$1/files/$2" || fail "$1/files/$2 is not the $3 bytes written"
}

# achievements.txt of FOLDER shows exactly the identifiers given as achieved.
expect_achieved() { # FOLDER IDENTIFIER...
    local folder=$1
    shift
    local achieved
    achieved=$(sed -nE 's/^([A-Z0-9_]+) \| yes \|.*/\1/p' "$folder/achievements.txt" | sort | tr '\n' ' ')
    local expected=""
    [ $# -eq 0 ] || expected=$(printf '%s\n' "$@" | sort | tr '\n' ' ')
    [ "$achieved" = "$expected" ] ||
        fail "achievements.txt shows achieved: ${achieved:-nothing}; expected: $*"
}

# Everything about a folder that a change would touch: names, sizes, times and contents.
snapshot() {
    (cd "$1" && find . -printf '%p %y %s %T@\n' | sort && find . -type f -print0 | sort -z |
        xargs -0 -r sha256sum)
}

# A game's own folder: the game, pnx.dll and the stand-in steam_api.dll, and steam_appid.txt
# holding APP_ID when one is given.
make_game_folder() { # FOLDER [APP_ID]
    mkdir -p "$1"
    cp "$game" "$bin/pnx.dll" "$bin/steam_api.dll" "$1/" || fail "cannot copy the game to $1"
    [ $# -lt 2 ] || printf '%s\r\n' "$2" >"$1/steam_appid.txt"
}

case_launcher() {
    # A launcher starts Steam, unlocks and saves, then starts the game and keeps its own session
    # open while the game plays: the game gets Steam at once, sees the launcher's unlock (its
    # second unlock of it answers false) and save, and stores its own; the launcher then sees the
    # game's save and unlocks after it. Nothing either stored is lost.
    export PNX_STATE="Z:$work/state"
    play launcher "$game" launcher start unlock 3 write launcher.sav 3000 5 \
        spawn "game start unlock 3 unlock 4 read launcher.sav 3000 5 write game.sav 2000 6 release" \
        unlock 5 read game.sav 2000 6 list release
    expect_status 0 "the launcher"
    expect_transcript launcher <<'EOF'
launcher: start: gateway
launcher: unlock 3: true
launcher: write launcher.sav: true
game: start: gateway
game: unlock 3: false
game: unlock 4: true
game: read launcher.sav: 3000 bytes, as written
game: write game.sav: true
game: released
launcher: child exited with 0
launcher: unlock 5: true
launcher: read game.sav: 2000 bytes, as written
launcher: files: 2, 5000 bytes used
launcher: file "game.sav" 2000 bytes
launcher: file "launcher.sav" 3000 bytes
launcher: released
EOF
    expect_achieved state ACV_EVENT_02 ACV_EVENT_03 ACV_EVENT_04
    expect_save state launcher.sav 3000 5
    expect_save state game.sav 2000 6
}

case_turns() {
    # Two instances of a game on one folder. The first starts, saves and waits; the second
    # starts meanwhile, deletes the first one's save, saves and unlocks; then the first lists
    # (the listing and the quota follow the second's delete and write) and reads. Its repeated
    # start asks for the stats again, which now show the second's unlock; it unlocks and stores
    # after that.
    export PNX_STATE="Z:$work/state"
    play_on first "$game" first start write shared.sav 900 1 wait "Z:$work/go" list \
        read shared.sav 900 1 read second.sav 700 4 start unlock 4 unlock 3 write first.sav 500 3 \
        list release
    local first=$playing
    await_line first "first: waiting for Z:$work/go" || return 0
    play second "$game" second start delete shared.sav unlock 4 write second.sav 700 4 release
    expect_status 0 "the second instance"
    : >go
    wait "$first"
    status=$?
    echo "--- first (exit $status)"
    cat first.out first.err
    expect_status 0 "the first instance"
    expect_transcript second <<'EOF'
second: start: gateway
second: delete shared.sav: true
second: unlock 4: true
second: write second.sav: true
second: released
EOF
    expect_transcript first <<EOF
first: start: gateway
first: write shared.sav: true
first: waiting for Z:$work/go
first: files: 1, 700 bytes used
first: file "second.sav" 700 bytes
first: read shared.sav: 0 bytes, not as written
first: read second.sav: 700 bytes, as written
first: start: gateway
first: unlock 4: false
first: unlock 3: true
first: write first.sav: true
first: files: 2, 1200 bytes used
first: file "first.sav" 500 bytes
first: file "second.sav" 700 bytes
first: released
EOF
    expect_achieved state ACV_EVENT_02 ACV_EVENT_03
    expect_save state first.sav 500 3
    expect_save state second.sav 700 4
    [ ! -e state/files/shared.sav ] || fail "the deleted save is still on disk"
}

case_host_commands() {
    # pnx-host beside a running game: settings is shown; reset is refused and changes no byte;
    # the game goes on storing, and once it has released Steam (its process still running) the
    # reset empties the folder.
    export PNX_STATE="Z:$work/state"
    play_on game "$game" game start unlock 3 write before.sav 1000 1 wait "Z:$work/go" \
        unlock 4 write after.sav 1200 2 list release wait "Z:$work/end"
    local running=$playing
    await_line game "game: waiting for Z:$work/go" || return 0

    run_host --state "Z:$work/state" settings
    expect_status 0 "settings while a game runs"
    grep -qxF "settings of Z:$work/state (effective):" host.out && grep -qx '  app_id = 480' host.out &&
        grep -qx '  language = english' host.out || fail "settings: $(cat host.out host.err)"

    local before
    before=$(snapshot state)
    run_host --state "Z:$work/state" --yes reset
    expect_status 1 "reset while a game runs"
    [ "$(cat host.err)" = "pnx-host: reset: the state folder Z:$work/state is in use by a running game or pnx-host; nothing was changed (close them and reset again)" ] ||
        fail "the refused reset says: $(cat host.out host.err)"
    [ "$(snapshot state)" = "$before" ] || fail "the refused reset changed the state folder"

    : >go
    await_line game "game: waiting for Z:$work/end" || return 0
    run_host --state "Z:$work/state" --yes reset
    expect_status 0 "reset once the game has released Steam"
    grep -qxF "pnx-host: emptied Z:$work/state" host.out || fail "reset: $(cat host.out host.err)"
    : >end
    wait "$running"
    status=$?
    echo "--- game (exit $status)"
    cat game.out game.err
    expect_status 0 "the game"
    expect_transcript game <<EOF
game: start: gateway
game: unlock 3: true
game: write before.sav: true
game: waiting for Z:$work/go
game: unlock 4: true
game: write after.sav: true
game: files: 2, 2200 bytes used
game: file "after.sav" 1200 bytes
game: file "before.sav" 1000 bytes
game: released
game: waiting for Z:$work/end
EOF
    expect_achieved state
    [ -z "$(ls -A state/files)" ] || fail "the reset kept saves: $(ls -A state/files)"
}

case_read_only_game() {
    # A game installed where it cannot write (a read-only disk), PNX_STATE unset: it keeps its
    # state in its per-user folder under %LOCALAPPDATA%, says so once per run, finds it again on
    # the next run, and pnx-host where names it before and after.
    local name="game-${work##*.}" # the per-user folder takes this name: unique to this run
    local folder="$work/$name"
    mkdir "$folder"
    if ! mount -t tmpfs -o size=16m tmpfs "$folder" 2>/dev/null; then
        echo "SKIP: this machine does not let the test mount a file system (it needs root)"
        return 0
    fi
    cleanups+=("umount '$folder'")
    make_game_folder "$folder"
    mount -o remount,ro "$folder" || { fail "cannot remount $folder read-only"; return 0; }
    local exe="Z:$folder/msvc_shared_game.exe"

    run_host where "$exe"
    expect_status 0 "where, before the game ran"
    local pattern="^  (C:\\\\users\\\\[^\\\\]+\\\\AppData\\\\Local\\\\pnx-state\\\\$name-[0-9a-f]{16}) \\(the game's per-user folder\\)$"
    local per_user
    per_user=$(sed -nE "s/$pattern/\\1/p" host.out)
    [ -n "$per_user" ] || { fail "where does not name a per-user folder: $(cat host.out host.err)"; return 0; }
    local on_disk
    on_disk=$("$wine_run" winepath -u "$per_user" 2>/dev/null)
    [ -n "$on_disk" ] || { fail "winepath cannot find $per_user"; return 0; }
    cleanups+=("rm -rf '$on_disk'")

    play first "$folder/msvc_shared_game.exe" first start unlock 6 write solo.sav 400 7 release
    expect_status 0 "the first run"
    expect_transcript first <<'EOF'
first: start: gateway
first: unlock 6: true
first: write solo.sav: true
first: released
EOF
    # The runtime joins Windows paths with either separator; the words are what counts.
    local said
    said=$(standin_lines first | tr '/' '\\')
    [ "$(printf '%s\n' "$said" | wc -l)" = 1 ] &&
        [[ $said == "steam_api (stand-in): cannot create the state folder Z:"*"\\$name\\pnx-state: "*"; this game's state is kept in $per_user instead (set PNX_STATE to choose another folder)" ]] ||
        fail "the first run did not say once where its state is: $(cat first.err)"
    expect_achieved "$on_disk" ACV_EVENT_05
    expect_save "$on_disk" solo.sav 400 7

    play second "$folder/msvc_shared_game.exe" second start unlock 6 read solo.sav 400 7 release
    expect_status 0 "the second run"
    expect_transcript second <<'EOF'
second: start: gateway
second: unlock 6: false
second: read solo.sav: 400 bytes, as written
second: released
EOF
    said=$(standin_lines second | tr '/' '\\')
    [ "$(printf '%s\n' "$said" | wc -l)" = 1 ] &&
        [[ $said == "steam_api (stand-in): this game's state is kept in $per_user (its own folder "*"\\$name\\pnx-state could not be made)" ]] ||
        fail "the second run did not say once where its state is: $(cat second.err)"

    run_host where "$exe"
    expect_status 0 "where, after the game ran"
    [ "$(sed -n 2p host.out)" = "  $per_user (the game's per-user folder: its own folder could not be written)" ] &&
        [ "$(wc -l <host.out)" = 2 ] || fail "where, after the game ran: $(cat host.out host.err)"
}

case_app_id() {
    # steam_appid.txt: a new folder takes the game's app id and is that app's alone; a game of
    # another app is refused it and changes nothing; a folder whose settings.txt lacks the key
    # (an earlier release's) takes any game.
    make_game_folder game440 440
    make_game_folder game570 570
    play first game440/msvc_shared_game.exe first start unlock 2 write app.sav 300 8 release
    expect_status 0 "the game of app 440"
    expect_transcript first <<'EOF'
first: start: gateway
first: unlock 2: true
first: write app.sav: true
first: released
EOF
    local state=game440/pnx-state
    grep -qx 'app_id = 440' "$state/settings.txt" &&
        grep -qx 'refuse_other_app_ids = yes' "$state/settings.txt" ||
        fail "the new folder's settings: $(cat "$state/settings.txt")"

    local before
    before=$(snapshot "$state")
    PNX_STATE="Z:$work/$state" play other game570/msvc_shared_game.exe other start unlock 3
    expect_status 1 "the game of app 570"
    expect_transcript other <<<'other: start: no gateway'
    [ "$(standin_lines other)" = "steam_api (stand-in): the state folder Z:$work/$state is app 440's, but this game's steam_appid.txt names app 570: give each game a state folder of its own (PNX_STATE names one game's)" ] ||
        fail "the refusal says: $(cat other.err)"
    [ "$(snapshot "$state")" = "$before" ] || fail "the refused game changed the state folder"

    sed -i '/^refuse_other_app_ids = /d' "$state/settings.txt"
    PNX_STATE="Z:$work/$state" play earlier game570/msvc_shared_game.exe earlier start unlock 3 release
    expect_status 0 "the game of app 570 on a folder without the key"
    expect_transcript earlier <<'EOF'
earlier: start: gateway
earlier: unlock 3: true
earlier: released
EOF
    expect_achieved "$state" ACV_EVENT_01 ACV_EVENT_02
}

"case_$case_name"
if ((failures > 0)); then
    echo "$case_name: $failures failure(s)"
    exit 1
fi
echo "$case_name: passed"
