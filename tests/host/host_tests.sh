#!/usr/bin/env bash
# End-to-end tests of pnx-host under Wine, through the real pnx.dll and the stand-in
# steam_api.dll beside it.
#   host_tests.sh CASE WINE_RUN BIN_DIR SOURCE_DIR [HOST]
# CASE: session, client_build, flat_build, valve_runtime, round_trip, persistence, errors, cloud_names, read_only, inspect, load_errors,
# sizes, edges, encodings, commands; play64, run by the 64-bit build with BIN_DIR its bin/ and
# HOST the 32-bit build's pnx-host.exe. HOST is otherwise BIN_DIR/pnx-host.exe.
set -uo pipefail

case_name=$1
wine_run=$2
bin=$3
source=$4
host=${5:-"$bin/pnx-host.exe"}
expected_dir="$source/tests/host"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# Runs pnx-host; its output in out.txt and err.txt, its exit status in $status.
run_host() {
    "$wine_run" "$host" "$@" >out.txt 2>err.txt
    status=$?
}

# Everything about a folder that a damaged or rewritten file would change: names, sizes,
# modification times and contents.
snapshot() {
    (cd "$1" && find . -printf '%p %y %s %T@\n' | sort && find . -type f -print0 | sort -z |
        xargs -0 -r sha256sum)
}

# Real modification times differ from run to run: the listing shows them as <mtime>, after
# checking that each lies within the test's own run.
normalise_times() {
    local from=$1 to=$2
    local pattern='[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} UTC \(([0-9]+)\)'
    grep -oE "$pattern" out.txt | sed -E 's/.*\(([0-9]+)\)/\1/' | while read -r seconds; do
        if ((seconds < from - 2 || seconds > to + 2)); then
            echo "FAIL: timestamp $seconds is not the time of the write ($from..$to)"
        fi
    done >>time-check.txt
    sed -E "s/$pattern/<mtime>/" out.txt >normalised.txt
}

expect_output() { # FILE: the expected output
    if ! diff -u "$1" "$2" >diff.txt; then
        fail "output differs from $(basename "$1"):"
        cat diff.txt
    fi
}

expect_status() {
    if [ "$status" != "$1" ]; then
        fail "$2: exit status $status, expected $1; stderr: $(cat err.txt)"
    fi
}

# A new state folder, made by a first run (which must say so).
make_state() {
    run_host --state state language
    expect_status 0 "first run"
    grep -qx 'pnx-host: created the state folder state with defaults: settings.txt, achievements.txt, files/' out.txt ||
        fail "the first run did not say it created the folder: $(cat out.txt)"
}

case_session() {
    # The README's session: a first run creates the folder, the user marks achievement 24, the
    # script runs. The expected output is the whole of what the user sees.
    printf 'chapter=2\nhp=41\n' >save.dat
    head -c 1100000 /dev/zero >big.bin
    make_state
    sed -i 's/^ACV_BATTLE_00 | no |/ACV_BATTLE_00 | yes |/' state/achievements.txt
    sed -i 's/^quota_bytes = .*/quota_bytes = 1048576/' state/settings.txt
    local from to
    from=$(date +%s)
    run_host --state state script "$source/host/demo_session.txt"
    to=$(date +%s)
    expect_status 0 "session"
    normalise_times "$from" "$to"
    expect_output "$expected_dir/demo_session.expected" normalised.txt
    [ -s err.txt ] && fail "the session wrote to stderr: $(cat err.txt)"
    # The refused write left nothing behind, half-written or staged.
    [ "$(ls -A state/files)" = "" ] || fail "files/ is not empty: $(ls -A state/files)"
    [ "$(ls -A state)" = "$(printf 'achievements.txt\nfiles\nfolder.lock\nsettings.txt')" ] ||
        fail "stray files in the state folder: $(ls -A state)"
    grep -qx 'ACV_EVENT_06 | yes | Achievement 7 | Placeholder description of ACV_EVENT_06.' \
        state/achievements.txt || fail "StoreStats did not persist ACV_EVENT_06"

    # --trace, a script from standard input, and the debugger line of a failed read, in order.
    printf '# from standard input\nunlock 24\nput save.dat "my save.dat"\nget missing.dat out.dat\n' |
        "$wine_run" "$host" --state state --trace script - >out.txt 2>err.txt
    status=$?
    expect_status 0 "traced session"
    expect_output "$expected_dir/trace_session.expected" out.txt
    [ -e out.dat ] && fail "get wrote a local file although nothing was read"
    cmp -s save.dat "state/files/my save.dat" || fail "the cloud file is not the real file"
    cat time-check.txt 2>/dev/null | grep . && failures=$((failures + 1))
}

# A later build of pnx.dll, run with --dll on the stand-in copied beside it: the README's session
# and the traced one read exactly as through pnx.dll, call for call.
#   build_session FOLDER   the build in $bin/FOLDER
build_session() {
    local dll="$bin/$1/pnx.dll"
    printf 'chapter=2\nhp=41\n' >save.dat
    head -c 1100000 /dev/zero >big.bin
    run_host --dll "$dll" --state state language
    expect_status 0 "first run"
    sed -i 's/^ACV_BATTLE_00 | no |/ACV_BATTLE_00 | yes |/' state/achievements.txt
    sed -i 's/^quota_bytes = .*/quota_bytes = 1048576/' state/settings.txt
    local from to
    from=$(date +%s)
    run_host --dll "$dll" --state state script "$source/host/demo_session.txt"
    to=$(date +%s)
    expect_status 0 "session"
    normalise_times "$from" "$to"
    expect_output "$expected_dir/demo_session.expected" normalised.txt
    printf '# from standard input\nunlock 24\nput save.dat "my save.dat"\nget missing.dat out.dat\n' |
        "$wine_run" "$host" --dll "$dll" --state state --trace script - >out.txt 2>err.txt
    status=$?
    expect_status 0 "traced session"
    expect_output "$expected_dir/trace_session.expected" out.txt
    cat time-check.txt 2>/dev/null | grep . && failures=$((failures + 1))
}

# The build for runtimes of SDK 1.37, which reaches the interfaces through the runtime's client.
case_client_build() { build_session sdk-1.37; }

# The flat build, which starts with its versions and fetches through the getter.
case_flat_build() { build_session sdk-1.6x; }

# HKEY_CURRENT_USER\Software\Valve as it stands: every key and value below it, or "absent".
valve_registry() {
    if "$wine_run" reg query 'HKCU\Software\Valve' /s >registry.txt 2>/dev/null; then
        tr -d '\r' <registry.txt | grep .
    else
        echo absent
    fi
}

windows_path() { "$wine_run" winepath -w "$1" 2>/dev/null | tr -d '\r'; }

case_valve_runtime() {
    # Valve's genuine runtime of SDK 1.37 hosts the build for it, with the stand-in steamclient.dll
    # behind it: the README's session reads exactly as on the stand-in; the traced one shows
    # Valve's runtime at work. Each run leaves HKEY_CURRENT_USER\Software\Valve as it was.
    local valve="$bin/valve-1.37/steam_api.dll" game="$bin/play/launched_game.exe"
    printf 'chapter=2\nhp=41\n' >save.dat
    head -c 1100000 /dev/zero >big.bin
    # A machine where Steam never ran: no key at all, and none left behind.
    "$wine_run" reg delete 'HKCU\Software\Valve' /f >/dev/null 2>&1
    run_host --steam-api "$valve" --state state language
    expect_status 0 "first run on Valve's runtime"
    [ "$(valve_registry)" = absent ] || fail "a run left values or keys behind: $(valve_registry)"
    sed -i 's/^ACV_BATTLE_00 | no |/ACV_BATTLE_00 | yes |/' state/achievements.txt
    sed -i 's/^quota_bytes = .*/quota_bytes = 1048576/' state/settings.txt
    local from to
    from=$(date +%s)
    run_host --steam-api "$valve" --state state script "$source/host/demo_session.txt"
    to=$(date +%s)
    expect_status 0 "session on Valve's runtime"
    normalise_times "$from" "$to"
    expect_output "$expected_dir/demo_session.expected" normalised.txt
    grep -qx 'ACV_EVENT_06 | yes | Achievement 7 | Placeholder description of ACV_EVENT_06.' \
        state/achievements.txt || fail "StoreStats did not persist ACV_EVENT_06"

    # Values a player's earlier Steam left (its process has ended) are put back as they were.
    "$wine_run" reg add 'HKCU\Software\Valve\Steam\ActiveProcess' /v pid /t REG_DWORD /d 4000000 /f >/dev/null
    "$wine_run" reg add 'HKCU\Software\Valve\Steam\ActiveProcess' /v SteamClientDll /d 'C:\Program Files\Steam\steamclient.dll' /f >/dev/null
    "$wine_run" reg add 'HKCU\Software\Valve\Steam' /v Language /d english /f >/dev/null
    local earlier
    earlier=$(valve_registry)
    printf '# from standard input\nunlock 24\nput save.dat "my save.dat"\nget missing.dat out.dat\n' |
        "$wine_run" "$host" --steam-api "$valve" --state state --trace script - >out.txt 2>err.txt
    status=$?
    expect_status 0 "traced session on Valve's runtime"
    expect_output "$expected_dir/trace_session_valve.expected" out.txt
    cmp -s save.dat "state/files/my save.dat" || fail "the cloud file is not the real file"
    [ "$(valve_registry)" = "$earlier" ] || fail "the earlier values were not put back: $(valve_registry)"

    # The stand-in in Valve's place, or a file that is no runtime, is named so; nothing is left.
    run_host --steam-api "$bin/sdk-1.37/steam_api.dll" --state state language
    expect_status 1 "the stand-in given as Valve's runtime"
    grep -q "^pnx-host: --steam-api: .*steam_api.dll is the stand-in runtime, not Valve's" err.txt ||
        fail "the stand-in in Valve's place is not named: $(cat err.txt)"
    run_host --steam-api save.dat --state state language
    expect_status 1 "a file that is no runtime"
    grep -q "^pnx-host: --steam-api: save.dat: " err.txt || fail "the non-runtime is not named: $(cat err.txt)"
    [ "$(valve_registry)" = "$earlier" ] || fail "a failed run did not put the values back"

    # play: the game gets its words as given, its own folder, the state folder, and values whose
    # pid is pnx-host's; pnx-host hands on its exit status (here its number of arguments).
    "$wine_run" "$host" --state "play state" play "$game" "two words" "" 'quote"in' 'end slash\' 'a\\"b' ünï --trace \
        >out.txt 2>err.txt
    status=$?
    expect_status 7 "play"
    printf '%s\n' 'argument: [two words]' 'argument: []' 'argument: [quote"in]' 'argument: [end slash\]' \
        'argument: [a\\"b]' 'argument: [ünï]' 'argument: [--trace]' "folder: $(windows_path "$bin/play")" \
        "PNX_STATE: $(windows_path "$work/play state")" \
        'pid names my parent: yes' \
        "SteamClientDll: $(windows_path "$bin/runtimes/steamclient/steamclient.dll")" \
        'SteamClientDll64: (not set)' >expected.txt
    expect_output expected.txt out.txt
    [ "$(valve_registry)" = "$earlier" ] || fail "play did not put the values back: $(valve_registry)"

    # The game named as a player types it in its own folder (a bare name, a relative path), or
    # relative to another: it starts in its own folder, as when named in full.
    local named from
    for named in "play|launched_game.exe" "play|.\\launched_game.exe" ".|play\\launched_game.exe"; do
        from=${named%%|*}
        (cd "$bin/$from" && "$wine_run" "$host" --state "$work/play state" play "${named#*|}" one) \
            >out.txt 2>err.txt
        status=$?
        expect_status 1 "play ${named#*|} from $from"
        grep -qxF "folder: $(windows_path "$bin/play")" out.txt ||
            fail "play ${named#*|} from $from: $(cat out.txt err.txt)"
    done
    [ "$(valve_registry)" = "$earlier" ] || fail "play did not put the values back: $(valve_registry)"

    # While a game plays, its pnx-host is the live process the pid names: Steam is running for
    # any other run, which refuses and changes nothing.
    "$wine_run" "$host" --state state play "$game" --wait-for "$work/game over" >playing.txt 2>&1 &
    local playing=$!
    local during=""
    for _ in $(seq 1 240); do
        grep -q '^SteamClientDll: ' playing.txt 2>/dev/null && during=$(valve_registry) && break
        sleep 0.5
    done
    [ -n "$during" ] || fail "the game did not start: $(cat playing.txt)"
    local pid
    pid=$(printf '%s\n' "$during" | sed -nE 's/^ +pid +REG_DWORD +0x([0-9a-f]+)$/\1/p')
    for refused in "--steam-api $valve --state state language" "play $game"; do
        # shellcheck disable=SC2086 # the words of each run
        run_host $refused
        expect_status 1 "a run while Steam is running ($refused)"
        grep -q "^pnx-host: Steam is running: process $((16#${pid:-0})) is named in" err.txt ||
            fail "the refusal does not say Steam is running: $(cat err.txt)"
        [ ! -s out.txt ] || fail "a refused run ran something: $(cat out.txt)"
        [ "$(valve_registry)" = "$during" ] || fail "a refused run changed the values"
    done
    # Steam, started while the game plays, writes its own values: they are Steam's and stay.
    "$wine_run" reg add 'HKCU\Software\Valve\Steam\ActiveProcess' /v pid /t REG_DWORD /d 4000002 /f >/dev/null
    local steams
    steams=$(valve_registry)
    : >"game over"
    wait "$playing"
    status=$?
    expect_status 2 "the game that waited"
    [ "$(valve_registry)" = "$steams" ] || fail "the values Steam wrote were replaced: $(valve_registry)"
    "$wine_run" reg delete 'HKCU\Software\Valve' /f >/dev/null 2>&1
    cat time-check.txt 2>/dev/null | grep . && failures=$((failures + 1))
}

# play on a 64-bit game, run by the 64-bit build in its WINEARCH=win64 prefix: pnx-host is the
# 32-bit build's (it runs there through WoW64), in a folder of its own with the 64-bit build's
# stand-in as runtimes\steamclient64\steamclient64.dll beside it, as the release lays them out;
# the game is launched_game built for x64, in BIN_DIR/play/. Both processes see the one
# HKEY_CURRENT_USER\Software: a 32-bit process's view of it is not redirected.
case_play64() {
    local game="$bin/play/launched_game.exe" folder="$work/pnx host"
    local client="$folder/runtimes/steamclient64/steamclient64.dll"
    mkdir -p "$folder/runtimes/steamclient64"
    cp "$host" "$folder/pnx-host.exe" || return 1
    cp "$bin/runtimes/steamclient64/steamclient64.dll" "$client" || return 1
    host="$folder/pnx-host.exe"
    local theirs='C:\Program Files\Steam\steamclient.dll' theirs64='C:\Program Files\Steam\steamclient64.dll'
    # play64_run WHAT CLIENT_DLL: plays the game with two words; it must see them, its own folder,
    # the state folder, pid = pnx-host, SteamClientDll64 = the stand-in beside pnx-host, and
    # SteamClientDll as CLIENT_DLL (what was there). Afterwards the registry is as before.
    play64_run() {
        local what=$1 before
        before=$(valve_registry)
        "$wine_run" "$host" --state "play state" play "$game" "two words" "" >out.txt 2>err.txt
        status=$?
        expect_status 2 "play of a 64-bit game ($what)"
        printf '%s\n' 'argument: [two words]' 'argument: []' "folder: $(windows_path "$bin/play")" \
            "PNX_STATE: $(windows_path "$work/play state")" 'pid names my parent: yes' \
            "SteamClientDll: $2" "SteamClientDll64: $(windows_path "$client")" >expected.txt
        expect_output expected.txt out.txt
        [ "$(valve_registry)" = "$before" ] ||
            fail "play ($what) did not put the values back: $(valve_registry), before: $before"
    }

    # A machine where Steam never ran: no key at all, and none left behind.
    "$wine_run" reg delete 'HKCU\Software\Valve' /f >/dev/null 2>&1
    play64_run "no keys" '(not set)'
    [ "$(valve_registry)" = absent ] || fail "play left keys behind: $(valve_registry)"

    # A player's earlier Steam (its process has ended) left pid and the 32-bit SteamClientDll:
    # SteamClientDll stays as it was; SteamClientDll64, made for the run, goes again.
    "$wine_run" reg add 'HKCU\Software\Valve\Steam\ActiveProcess' /v pid /t REG_DWORD /d 4000000 /f >/dev/null
    "$wine_run" reg add 'HKCU\Software\Valve\Steam\ActiveProcess' /v SteamClientDll /d "$theirs" /f >/dev/null
    "$wine_run" reg add 'HKCU\Software\Valve\Steam' /v Language /d english /f >/dev/null
    play64_run "earlier 32-bit values" "$theirs"
    # And its SteamClientDll64 too: put back as it was.
    "$wine_run" reg add 'HKCU\Software\Valve\Steam\ActiveProcess' /v SteamClientDll64 /d "$theirs64" /f >/dev/null
    play64_run "earlier 64-bit values" "$theirs"
    valve_registry | grep -qF "$theirs64" ||
        fail "the earlier SteamClientDll64 is gone: $(valve_registry)"

    # Without the 64-bit stand-in beside pnx-host, play says so and starts nothing.
    local earlier
    earlier=$(valve_registry)
    rm "$client"
    run_host --state "play state" play "$game" "two words"
    expect_status 1 "play of a 64-bit game without the 64-bit stand-in"
    grep -qxF "pnx-host: the stand-in steamclient64.dll is not beside pnx-host: $(windows_path "$client") is missing" err.txt ||
        fail "the missing stand-in is not named: $(cat err.txt)"
    [ ! -s out.txt ] || fail "play without the stand-in started the game: $(cat out.txt)"
    [ "$(valve_registry)" = "$earlier" ] || fail "play without the stand-in changed the values"
    "$wine_run" reg delete 'HKCU\Software\Valve' /f >/dev/null 2>&1
}

case_round_trip() {
    # Every byte value, in both orders and repeated, through put, the real file, and get.
    for i in $(seq 0 255); do printf "\\$(printf %03o "$i")"; done >bytes.bin
    for i in $(seq 255 -1 0); do printf "\\$(printf %03o "$i")"; done >>bytes.bin
    for _ in 1 2 3; do cat bytes.bin bytes.bin >>all.bin; done
    local size
    size=$(stat -c %s all.bin)
    [ "$size" = 3072 ] || fail "test data has $size bytes"
    : >empty.bin
    run_host --state state put all.bin all.bin get all.bin back.bin compare all.bin all.bin \
        put empty.bin empty.bin
    expect_status 0 "round trip"
    cmp all.bin back.bin || fail "get did not return the bytes put"
    cmp all.bin state/files/all.bin || fail "the stored file differs from what was put"
    [ -f state/files/empty.bin ] && [ ! -s state/files/empty.bin ] ||
        fail "an empty write did not store an empty file"
    grep -q 'CloudFileRead("all.bin", buffer of 65536 bytes) -> 3072' out.txt ||
        fail "the read did not return 3072 bytes: $(cat out.txt)"
    # A file larger than the cached quota (the user lowered it) still comes back whole.
    sed -i 's/^quota_bytes = .*/quota_bytes = 1000/' state/settings.txt
    run_host --state state get all.bin whole.bin
    expect_status 0 "get of a file larger than the quota"
    cmp all.bin whole.bin || fail "a file larger than the read buffer came back cut short"
    sed -i 's/^quota_bytes = .*/quota_bytes = 1048576/' state/settings.txt
    # A changed byte is caught by compare, with its position and a failing status.
    printf '\001' | dd of=back.bin bs=1 seek=1000 conv=notrunc status=none
    run_host --state state compare all.bin back.bin
    expect_status 1 "compare of different files"
    grep -q 'differs from back.bin (3072 bytes) at byte 1000' err.txt ||
        fail "compare did not name the difference: $(cat err.txt)"
}

case_persistence() {
    # The first run unlocks, writes and edits nothing else; the second sees all of it, and the
    # settings the user changed in between.
    printf 'chapter=3\n' >save.dat
    make_state
    run_host --state state pump unlock 7 unlock 12 put save.dat save1.dat
    expect_status 0 "first session"
    sed -i -e 's/^language = english/language = french/' -e 's/^quota_bytes = .*/quota_bytes = 5000/' \
        state/settings.txt
    run_host --state state language achievements refresh list compare save1.dat save.dat pump \
        unlock 7 unlock 8
    expect_status 0 "second session"
    for line in \
        'GetLanguage() -> "french"' \
        '  7  ACV_EVENT_06   achieved      Achievement 7 | Placeholder description of ACV_EVENT_06.' \
        ' 12  ACV_EVENT_11   achieved      Achievement 12 | Placeholder description of ACV_EVENT_11.' \
        '  8  ACV_EVENT_07   not achieved  Achievement 8 | Placeholder description of ACV_EVENT_07.' \
        'cache (now): quota 5000 bytes, 4990 available, GetCloudFileCount() -> 1' \
        'identical to save.dat: 10 bytes' \
        'UnlockAchievement(7) [ACV_EVENT_06] -> false' \
        'UnlockAchievement(8) [ACV_EVENT_07] -> true'; do
        grep -qxF -- "$line" out.txt || fail "second session lacks: $line"
    done
    grep -qE '^  0  "save1.dat" +10 bytes  ' out.txt || fail "save1.dat not listed: $(cat out.txt)"
    # A third session with the quota spent: a write that would exceed it is refused, a
    # replacement that fits is not.
    head -c 4991 /dev/zero >big.bin
    head -c 5000 /dev/zero >fits.bin
    run_host --state state put big.bin other.bin put fits.bin save1.dat
    expect_status 0 "third session"
    grep -qx 'CloudFileWrite("other.bin", 4991 bytes) -> false' out.txt &&
        grep -qx 'CloudFileWrite("save1.dat", 5000 bytes) -> true' out.txt ||
        fail "the quota was not spent by the stored files: $(cat out.txt)"
    # A stand-in that reports why it refuses (standin_set_refusal_listener) has its reason shown
    # beside the refusal; an older one, without the export, shows none.
    if grep -qa standin_set_refusal_listener "$bin/steam_api.dll"; then
        grep -qE '^  refused: FileWrite\(other\.bin\): over quota' out.txt ||
            fail "the over-quota write was refused without its reason: $(cat out.txt)"
    else
        grep -q '^  refused: ' out.txt && fail "a reason appeared from a stand-in that gives none"
    fi
}

# One error: the arguments, the exit status, the message on stderr; the state folder unchanged.
expect_error() {
    local want_status=$1 want_message=$2
    shift 2
    local before after
    before=$(snapshot state)
    run_host "$@"
    after=$(snapshot state)
    expect_status "$want_status" "pnx-host $*"
    grep -qF -- "$want_message" err.txt ||
        fail "pnx-host $*: stderr lacks \"$want_message\": $(cat err.txt)"
    [ "$before" = "$after" ] || fail "pnx-host $*: the state folder changed"
}

case_errors() {
    printf 'x' >save.dat
    printf 'language\nunlock 7\njump 3\n' >bad-script.txt
    printf 'this is not a DLL\n' >fake.dll
    make_state
    run_host --state state put save.dat kept.dat unlock 0
    expect_status 0 "setup"

    # --help covers every command, one by one too; nothing else runs then.
    run_host --help
    expect_status 0 "--help"
    for command in language achievements 'unlock N' pump status refresh list 'put LOCAL REMOTE' \
        'get REMOTE LOCAL' 'compare REMOTE LOCAL' 'delete REMOTE' 'script FILE'; do
        grep -qE "^  $command +[a-zA-Z]" out.txt || fail "--help does not list '$command'"
    done
    run_host --help compare
    expect_status 0 "--help compare"
    grep -qx 'compare REMOTE LOCAL' out.txt && grep -q 'byte for byte' out.txt ||
        fail "--help compare: $(cat out.txt)"
    expect_error 2 "--help: unknown command 'jump'" --help jump
    expect_error 2 "no command given" --state state

    expect_error 2 "unknown command 'frobnicate'" --state state language frobnicate
    expect_error 2 "bad-script.txt:3: unknown command 'jump'" --state state script bad-script.txt
    grep -q '^> language' out.txt && fail "commands ran before the script's error was found"
    expect_error 2 "unknown option '--verbose'" --verbose --state state language
    expect_error 2 "unlock: achievement number out of range: '36' (expected 0 to 35)" --state state unlock 36
    expect_error 2 "out of range: '-1'" --state state unlock -1
    expect_error 2 "out of range: 'seven'" --state state unlock seven
    expect_error 2 "put needs LOCAL REMOTE" --state state put save.dat
    expect_error 1 "put: cannot read the local file 'nosuch.dat'" --state state put nosuch.dat a.dat
    expect_error 1 "compare: cannot read the local file 'nosuch.dat'" --state state compare kept.dat nosuch.dat
    expect_error 1 "cannot load nosuch/pnx.dll: nosuch/pnx.dll cannot be read: No such file or directory (error 126" \
        --dll nosuch/pnx.dll --state state language
    expect_error 1 "cannot load fake.dll: fake.dll is not a DLL (not a PE file (no MZ header)) (error 193" \
        --dll fake.dll --state state language
    expect_error 1 "steam_api.dll is not a pnx.dll (it lacks the export tarvo_steam_init)" \
        --dll "$bin/steam_api.dll" --state state language
    expect_error 1 "is not a state folder: it has no readable settings.txt" --state state/files language
    # A folder under missing parents is made with them; under a file it is refused, naming it.
    run_host --state new/parents/state language
    expect_status 0 "a state folder under missing parents"
    [ -f new/parents/state/settings.txt ] || fail "no state folder was made under missing parents"
    printf 'x' >plain-file
    expect_error 1 "cannot create the state folder plain-file/state: plain-file is a file, not a folder" \
        --state plain-file/state language

    # Malformed state files name the file, the line and what was expected.
    local settings achievements
    settings=$(cat state/settings.txt)
    achievements=$(cat state/achievements.txt)
    sed -i 's/^logged_on = yes/logged_on = maybe/' state/settings.txt
    expect_error 1 "state/settings.txt:9: \"logged_on = maybe\": expected yes or no for logged_on, found 'maybe'" \
        --state state language
    printf '%s\n' "$settings" | sed 's/^init_succeeds = yes/init_succeeds = no/' >state/settings.txt
    expect_error 1 "Steam did not start" --state state language
    grep -qx 'tarvo_steam_init() -> null' out.txt || fail "the failed start was not shown"
    printf '%s\n' "$settings" >state/settings.txt
    sed -i 's/^ACV_EVENT_03 | no | /ACV_EVENT_03 | sometimes | /' state/achievements.txt
    expect_error 1 "state/achievements.txt:8: \"ACV_EVENT_03 | sometimes | Achievement 4 | Placeholder description of ACV_EVENT_03.\": expected yes or no for achieved, found 'sometimes'" \
        --state state language
    printf '%s\n' "$achievements" >state/achievements.txt
    return 0
}

case_cloud_names() {
    # Names that would leave files/ or name a device are refused by the runtime, whatever the
    # game passes; a name with folders is a file in a subfolder of files/.
    printf 'escape' >save.dat
    make_state
    mkdir -p state/files/sub
    local before after
    before=$(snapshot state)
    run_host --state state put save.dat ../outside.dat put save.dat .. put save.dat . \
        put save.dat 'sub/../inner.dat' put save.dat 'sub\inner.dat' put save.dat 'C:outside.dat' \
        put save.dat '/tmp/outside.dat' put save.dat 'C:\outside.dat' put save.dat '' \
        put save.dat 'trailing.' put save.dat 'stream.dat:hidden' put save.dat 'nul.txt' \
        put save.dat 'sub/CON' get ../settings.txt stolen.txt delete ../settings.txt
    after=$(snapshot state)
    expect_status 0 "unsafe names"
    [ "$before" = "$after" ] || fail "an unsafe name changed the state folder"
    [ "$(grep -c 'CloudFileWrite(.*) -> false' out.txt)" = 13 ] ||
        fail "not every unsafe write was refused: $(cat out.txt)"
    grep -qx 'CloudFileDelete("../settings.txt") -> false' out.txt ||
        fail "a delete outside files/ was not refused"
    [ -e stolen.txt ] && fail "a read outside files/ returned data"
    [ -e outside.dat ] || [ -e /tmp/outside.dat ] && fail "a write escaped the state folder"

    run_host --state state put save.dat 'profiles/slot1.sav' refresh list
    expect_status 0 "a name with a folder"
    grep -q '"profiles/slot1.sav" *6 bytes' out.txt || fail "profiles/slot1.sav is not listed: $(cat out.txt)"
    cmp -s save.dat state/files/profiles/slot1.sav || fail "profiles/slot1.sav is not in files/profiles/"
    return 0
}

# pnx-host inspect on real files: its whole output, status and messages. It loads nothing, so
# it also runs from a folder with no pnx.dll and makes no state folder.
case_inspect() {
    mkdir lonely
    cp "$host" lonely/
    "$wine_run" lonely/pnx-host.exe inspect "$bin/steam_api.dll" >out.txt 2>err.txt
    status=$?
    expect_status 0 "inspect of the stand-in"
    cat >expected.txt <<EOF
runtime: $bin/steam_api.dll
image: PE32 (32-bit) DLL for i386
exports: all ten names pnx.dll imports
interface versions:
  STEAMREMOTESTORAGE_INTERFACE_VERSION013
remote-storage layout: D (told by version 013)
verdict: can host pnx.dll (remote-storage layout D, told by version 013)
EOF
    expect_output expected.txt out.txt
    [ -s err.txt ] && fail "inspect of the stand-in wrote to stderr: $(cat err.txt)"

    # Every build of the stand-in: the layout each tells, or the default for the one that holds
    # no version.
    local folder layout
    while IFS='|' read -r folder layout; do
        run_host inspect "$bin/runtimes/$folder/steam_api.dll"
        expect_status 0 "inspect of runtimes/$folder"
        grep -qxF "verdict: can host pnx.dll (remote-storage layout $layout)" out.txt ||
            fail "inspect of runtimes/$folder: $(cat out.txt)"
    done <<'EOF'
layout-a|A, told by version 003
layout-b|B, told by version 006
layout-c|C, told by version 010
layout-d|D, told by version 013
unversioned|C, by default: the runtime holds no remote-storage version
EOF

    # Valve's own SDK 1.37 runtime (fetched by the valve_runtime fixture): its accessors moved
    # into the game's code, so it hosts the build for runtimes of SDK 1.37, which asks its client
    # for remote storage by version.
    run_host inspect "$bin/valve_steam_api.dll"
    expect_status 0 "inspect of Valve's SDK 1.37 runtime"
    for line in \
        'exports: 5 of the ten names pnx.dll imports; missing: SteamUserStats, SteamRemoteStorage, SteamUser, SteamUtils, SteamApps' \
        'remote-storage layout: D (sdk-1.37/pnx.dll asks for version 013)' \
        'verdict: can host sdk-1.37/pnx.dll, the build for runtimes of SDK 1.37 (remote-storage layout D, asked for by version 013)'; do
        grep -qxF -- "$line" out.txt || fail "inspect of Valve's runtime lacks: $line"
    done

    # A DLL that exports none of the ten, and an EXE: readable, but they cannot host.
    local all='SteamAPI_Init, SteamAPI_Shutdown, SteamAPI_RunCallbacks, SteamAPI_RegisterCallback, SteamAPI_UnregisterCallback, SteamUserStats, SteamRemoteStorage, SteamUser, SteamUtils, SteamApps'
    # Valve's 64-bit flat runtimes (1.60 holds user stats 012, 1.62 013): no
    # SteamAPI_Init, the flat start and the getter; remote storage 016 is layout D for the build
    # that asks for it.
    for sdk in 1.60 1.62; do
        run_host inspect "$bin/inspect-$sdk-x64/steam_api64.dll"
        expect_status 0 "inspect of Valve's 64-bit $sdk runtime"
        for line in \
            'image: PE32+ (64-bit) DLL for x86-64' \
            'remote-storage layout: D (sdk-1.6x-x64/pnx.dll asks for version 016)' \
            "verdict: can host sdk-1.6x-x64/pnx.dll, the 64-bit flat build, for runtimes of SDK 1.60 on (remote-storage layout D, asked for by version 016)"; do
            grep -qxF -- "$line" out.txt || fail "inspect of Valve's 64-bit $sdk runtime lacks: $line"
        done
    done

    run_host inspect "$bin/pnx.dll"
    expect_status 1 "inspect of pnx.dll"
    for line in \
        'image: PE32 (32-bit) DLL for i386' \
        "exports: 0 of the ten names pnx.dll imports; missing: $all" \
        "verdict: cannot host pnx.dll: missing exports $all"; do
        grep -qxF -- "$line" out.txt || fail "inspect of pnx.dll lacks: $line"
    done
    run_host inspect "$bin/pnx-host.exe"
    expect_status 1 "inspect of pnx-host.exe"
    grep -qxF 'image: PE32 (32-bit) executable for i386' out.txt &&
        grep -qxF 'verdict: cannot host pnx.dll: an executable, not a DLL' out.txt ||
        fail "inspect of an EXE: $(cat out.txt)"

    # Files that are not PE images at all: the message names the file, nothing goes to stdout.
    printf 'this is not a DLL\n' >notes.txt
    head -c 300 "$bin/steam_api.dll" >short.dll
    local path message
    while IFS='|' read -r path message; do
        run_host inspect "$path"
        expect_status 1 "inspect $path"
        [ "$(cat err.txt)" = "$message" ] || fail "inspect $path: stderr: $(cat err.txt)"
        [ -s out.txt ] && fail "inspect $path printed: $(cat out.txt)"
    done <<'EOF'
notes.txt|pnx-host: inspect: notes.txt: not a PE file (no MZ header)
short.dll|pnx-host: inspect: short.dll: truncated: the optional header runs past the end of the file (300 bytes)
nosuch.dll|pnx-host: inspect: cannot read nosuch.dll: No such file or directory
EOF

    # Usage: one PATH, alone, without options; refused before anything is read.
    printf 'language\ninspect steam_api.dll\n' >inspect-script.txt
    local usage
    while IFS='|' read -r message usage; do
        # shellcheck disable=SC2086 # the arguments are words
        run_host $usage
        expect_status 2 "pnx-host $usage"
        [ "$(cat err.txt)" = "pnx-host: $message" ] || fail "pnx-host $usage: stderr: $(cat err.txt)"
        [ -s out.txt ] && fail "pnx-host $usage printed: $(cat out.txt)"
    done <<EOF
inspect needs PATH and runs alone: pnx-host inspect PATH|inspect
inspect needs PATH and runs alone: pnx-host inspect PATH|inspect $bin/steam_api.dll language
inspect takes no options: it loads nothing and uses no state folder|--state state inspect $bin/steam_api.dll
inspect takes no options: it loads nothing and uses no state folder|--dll $bin/pnx.dll inspect $bin/steam_api.dll
inspect runs alone: pnx-host inspect PATH|language inspect $bin/steam_api.dll
inspect-script.txt:2: inspect runs alone: pnx-host inspect PATH|script inspect-script.txt
EOF
    [ -e state ] || [ -e pnx-state ] || [ -e lonely/pnx-state ] && fail "inspect made a state folder"

    run_host --help
    grep -qx '       pnx-host inspect PATH' out.txt && grep -qE '^  inspect PATH +[a-z]' out.txt ||
        fail "--help does not show inspect: $(cat out.txt)"
    run_host --help inspect
    expect_status 0 "--help inspect"
    grep -qx 'inspect PATH' out.txt && grep -q 'without loading it' out.txt ||
        fail "--help inspect: $(cat out.txt)"
    return 0
}

# A copy of a PE file with its machine field set to x86-64: Windows refuses it as a 64-bit image.
as_64_bit() { # FROM TO
    python3 - "$1" "$2" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], 'rb').read())
pe = struct.unpack_from('<I', data, 0x3c)[0]
struct.pack_into('<H', data, pe + 4, 0x8664)
open(sys.argv[2], 'wb').write(data)
PY
}

case_load_errors() {
    # Each load failure names its culprit: the missing runtime, a 64-bit image, a non-DLL.
    make_state
    mkdir lone wide64 runtime64 runtime-text
    cp "$bin/pnx.dll" lone/
    cp "$bin/pnx.dll" runtime64/ && as_64_bit "$bin/steam_api.dll" runtime64/steam_api.dll
    as_64_bit "$bin/pnx.dll" wide64/pnx.dll && cp "$bin/steam_api.dll" wide64/
    cp "$bin/pnx.dll" runtime-text/ && printf 'not a DLL\n' >runtime-text/steam_api.dll
    local dll message
    while IFS='|' read -r dll message; do
        expect_error 1 "cannot load $dll: $message" --dll "$dll" --state state language
    done <<'EOF'
lone/pnx.dll|steam_api.dll, which pnx.dll needs, is missing: no file lone/steam_api.dll
wide64/pnx.dll|wide64/pnx.dll is a 64-bit DLL; pnx-host is 32-bit and loads only 32-bit i386 DLLs
runtime64/pnx.dll|its steam_api.dll: runtime64/steam_api.dll is a 64-bit DLL
runtime-text/pnx.dll|its steam_api.dll: runtime-text/steam_api.dll is not a DLL (not a PE file (no MZ header))
EOF
    return 0
}

case_sizes() {
    # Buffers follow the file, never the quota: a 16-byte get under a 1 GB quota, a file that
    # outgrows the first buffer, and a local file beyond the 32-bit limit refused by its size.
    printf 'chapter=2\nhp=41\n' >save.dat
    head -c 200000 /dev/urandom >large.bin
    truncate -s 2200000000 huge.bin
    make_state
    sed -i 's/^quota_bytes = .*/quota_bytes = 1000000000/' state/settings.txt
    run_host --state state put save.dat save.dat put large.bin large.bin get save.dat back.dat \
        get large.bin large-back.bin
    expect_status 0 "gets under a 1 GB quota"
    cmp save.dat back.dat || fail "the 16-byte file did not come back"
    cmp large.bin large-back.bin || fail "the 200000-byte file did not come back whole"
    grep -qx 'CloudFileRead("save.dat", buffer of 65536 bytes) -> 16' out.txt ||
        fail "the small read's buffer: $(cat out.txt)"
    grep -qx 'CloudFileRead("large.bin", buffer of 262144 bytes) -> 200000' out.txt ||
        fail "the large read did not grow its buffer to fit: $(cat out.txt)"
    expect_error 1 "put: 'huge.bin' has 2200000000 bytes; a cloud file holds at most 2147483647" \
        --state state put huge.bin huge.bin
    return 0
}

case_edges() {
    make_state
    : >empty.bin
    # An empty cloud file comes back as an empty local file; a missing one writes nothing.
    run_host --state state put empty.bin empty.bin get empty.bin empty-back.bin get nosuch.bin nosuch.bin
    expect_status 0 "get of an empty file"
    [ -f empty-back.bin ] && [ ! -s empty-back.bin ] ||
        fail "get of an empty file wrote no empty file: $(cat out.txt)"
    [ -e nosuch.bin ] && fail "get of a missing file wrote a file"
    # Options after the commands.
    run_host language --state state --trace
    expect_status 0 "options after a command"
    grep -qx '  steam: GetCurrentGameLanguage -> "english"' out.txt ||
        fail "--trace after a command was not taken: $(cat out.txt)"
    [ -e pnx-state ] && fail "--state after a command was not taken"
    # quit ends standard input's script at once, though the input stays open (as a terminal's).
    mkfifo input.fifo
    timeout 40 "$wine_run" "$host" --state state script - <input.fifo >out.txt 2>err.txt &
    local reader=$!
    exec 3>input.fifo
    printf 'language\nquit\nlanguage\n' >&3
    wait "$reader"
    status=$?
    exec 3>&-
    expect_status 0 "quit on an open standard input"
    [ "$(grep -c '^> language' out.txt)" = 1 ] && grep -qx '> quit' out.txt ||
        fail "quit did not end the script: $(cat out.txt)"
    # A bad 10 MB line: one message, escaped, cut.
    head -c 10000000 /dev/zero | tr '\0' '\001' >bad.txt
    expect_error 2 "bad.txt:1: unknown command '\\x01\\x01" --state state script bad.txt
    [ "$(wc -c <err.txt)" -lt 1200 ] && grep -qF '... (10000000 bytes)' err.txt ||
        fail "the bad line was not cut: $(head -c 300 err.txt)"
    grep -q "$(printf '\001')" err.txt out.txt && fail "a raw control byte was echoed"
    # A name holding control bytes is echoed escaped.
    run_host --state state delete "$(printf 'a\001b')"
    grep -qxF '> delete a\x01b' out.txt ||
        fail "a control byte in an argument was echoed raw: $(cat -v out.txt)"
    # A new state folder whose missing parents are named with backslashes is made with them:
    # below the working folder, and from a drive's top (D:, this test's own folder for the run,
    # when the prefix has no D: of its own).
    run_host --state 'new\parents\state' language
    expect_status 0 "--state naming missing parents with backslashes"
    [ -f new/parents/state/settings.txt ] ||
        fail "new\\parents\\state was not made: $(cat err.txt)"
    local drive
    drive="$(sed -n 's/^export WINEPREFIX="\(.*\)"$/\1/p' "$wine_run")/dosdevices/d:"
    if [ ! -e "$drive" ] && [ ! -L "$drive" ]; then
        mkdir drive-d && ln -s "$work/drive-d" "$drive"
        run_host --state 'D:\Saves\Tarvo\state' language
        rm -f "$drive"
        expect_status 0 "--state naming missing parents from a drive's top"
        [ -f drive-d/Saves/Tarvo/state/settings.txt ] ||
            fail "D:\\Saves\\Tarvo\\state was not made: $(cat out.txt err.txt)"
    fi
    return 0
}

case_encodings() {
    # Local file names outside the ANSI code page, given and shown as UTF-8.
    make_state
    printf 'chapter=9\n' >剣.dat
    LC_ALL=C.UTF-8 run_host --state state put 剣.dat save.dat get save.dat 盾.dat
    expect_status 0 "UTF-8 local names"
    cmp 剣.dat 盾.dat || fail "the UTF-8 named file did not make the round trip: $(cat out.txt err.txt)"
    grep -qx 'wrote 10 bytes to 盾.dat' out.txt || fail "the name was not shown as UTF-8: $(cat out.txt)"

    # Cloud names reach Steam as the bytes a script line holds: a UTF-8 name and a Shift-JIS one
    # (82 A0, hiragana a), which is not UTF-8. On disk the UTF-8 name is that Unicode name (here
    # its own UTF-8 bytes) and each byte outside a UTF-8 sequence is the character U+F700 + the
    # byte (U+F782 U+F7A0, UTF-8 EF 9E 82 EF 9E A0); read back, the names are the script's bytes.
    rm -rf state
    make_state
    printf 'put 剣.dat セーブ.sav\nput 剣.dat \202\240.sav\nrefresh\nlist\nget セーブ.sav a.dat\nget \202\240.sav b.dat\n' >names.txt
    run_host --state state script names.txt
    expect_status 0 "cloud names that are not ASCII"
    local code_page_name
    code_page_name=$(printf '\357\236\202\357\236\240.sav')
    [ "$(ls -A state/files | LC_ALL=C sort)" = "$(printf '%s\n' "$code_page_name" セーブ.sav | LC_ALL=C sort)" ] ||
        fail "the cloud files' names on disk: $(ls -A state/files | od -An -c | tr -s ' \n' ' ')"
    cmp -s 剣.dat a.dat && cmp -s 剣.dat b.dat || fail "a named cloud file did not come back: $(cat out.txt err.txt)"
    grep -q '"セーブ.sav"' out.txt && LC_ALL=C grep -q "\"$(printf '\202\240').sav\"" out.txt ||
        fail "the listing does not give the names back as written: $(cat out.txt)"

    # A local name that is not UTF-8 names no file, as in the stand-in: nothing is written under
    # another name (U+FFFD for each stray byte) in its place.
    printf 'get セーブ.sav \202\240.dat\n' >local-names.txt
    local before
    before=$(ls -A)
    run_host --state state script local-names.txt
    expect_status 1 "get to a local name that is not UTF-8"
    grep -qF "get: cannot write the local file '" err.txt ||
        fail "the refused local name was not told: $(cat err.txt)"
    [ "$(ls -A)" = "$before" ] || fail "a file was made for the name: $(ls -A | od -c | head -20)"
    return 0
}

case_commands() {
    # --version, settings, reset and the launcher script.
    run_host --version
    expect_status 0 "--version"
    [ "$(head -1 out.txt)" = "pnx-host 1.0.0" ] && grep -qE '\\pnx\.dll: file version 1\.0\.0\.0$' out.txt ||
        fail "--version: $(cat out.txt err.txt)"
    "$bin/../pnx-host" --dll "$bin/pnx.dll" --version >out.txt 2>err.txt
    grep -qx "$bin/pnx.dll: file version 1.0.0.0" out.txt || fail "the launcher: $(cat out.txt err.txt)"

    make_state
    expect_error 1 "steam_api.dll: no version resource" --dll "$bin/steam_api.dll" --version
    sed -i -e '/^app_id = /d' -e 's/^language = .*/language = french/' state/settings.txt
    run_host --state state settings
    expect_status 0 "settings"
    grep -qx '  language = french' out.txt &&
        grep -qE '^  app_id = 480 +\(default\)$' out.txt &&
        grep -qx '  quota_bytes = 1073741824' out.txt || fail "settings: $(cat out.txt)"
    grep -q 'start' out.txt && fail "settings started pnx.dll: $(cat out.txt)"

    # reset: refused without --yes or on a folder that is not a state folder, then complete.
    printf 'x' >save.dat
    run_host --state state pump unlock 3 put save.dat save.dat
    expect_error 2 "reset removes everything in state; give --yes to do it" --state state reset
    mkdir other && printf 'mine' >other/notes.txt
    run_host --state other --yes reset
    expect_status 1 "reset of a folder that is not a state folder"
    [ "$(cat other/notes.txt)" = mine ] || fail "reset removed a file that was not its own"
    run_host --state state --yes reset
    expect_status 0 "reset"
    [ -z "$(ls -A state/files)" ] && ! grep -q ' | yes | ' state/achievements.txt &&
        grep -qx 'app_id = 480' state/settings.txt || fail "reset kept something: $(ls -AR state)"
    expect_error 2 "reset runs alone" --state state --yes language reset
    return 0
}

# A state folder on a disk mounted read-only. Wine answers the delete of a file there as done
# while the file stays: the runtime must answer false with the reason, keep listing the file,
# refuse writes and unlocks with the disk's words, and change nothing.
case_read_only() {
    printf 'keep' >save.dat
    mkdir disk
    if ! mount -t tmpfs -o size=16m tmpfs disk 2>/dev/null; then
        echo "SKIP: this machine does not let the test mount a file system (it needs root)"
        return 0
    fi
    trap 'umount "$work/disk" 2>/dev/null; rm -rf "$work"' EXIT
    run_host --state disk/state put save.dat keep.dat
    expect_status 0 "a save before the disk turns read-only"
    mount -o remount,ro disk || { fail "cannot remount the disk read-only"; return 0; }
    local before after
    before=$(snapshot disk/state)
    run_host --state disk/state delete keep.dat refresh list put save.dat new.dat pump unlock 3
    after=$(snapshot disk/state)
    umount disk
    expect_status 0 "a session on a read-only disk"
    grep -qx 'CloudFileDelete("keep.dat") -> false' out.txt ||
        fail "a delete that did not happen was answered true: $(cat out.txt)"
    grep -qx '  refused: FileDelete(keep.dat): the disk refused: the file is still there after the delete' out.txt ||
        fail "the delete's refusal does not say why: $(cat out.txt)"
    grep -qE '^  0  "keep.dat" +4 bytes' out.txt || fail "the listing lost keep.dat: $(cat out.txt)"
    grep -qx 'CloudFileWrite("new.dat", 4 bytes) -> false' out.txt ||
        fail "a write to a read-only disk was answered true: $(cat out.txt)"
    grep -qx 'UnlockAchievement(3) \[ACV_EVENT_02\] -> false' out.txt ||
        fail "an unlock that could not be stored was answered true: $(cat out.txt)"
    [ "$before" = "$after" ] || fail "the read-only state folder changed"
    return 0
}

"case_$case_name"
if ((failures > 0)); then
    echo "$case_name: $failures failure(s)"
    exit 1
fi
echo "$case_name: passed"
