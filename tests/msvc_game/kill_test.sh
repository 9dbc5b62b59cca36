#!/usr/bin/env bash
# Kills msvc_kill_game (a game that saves and unlocks in a loop on the stand-in's state folder)
# at spread moments and checks the folder after every kill with kill_check.py.
#   kill_test.sh WINE_RUN BIN_DIR KILLS [SEED]
#
# Each episode starts on a new folder and kills the game's first run there: at a random moment
# of its start-up before the folder appears, while the runtime lays the folder out, or later in
# that run's saving loop. Then it kills one or two more runs on the same folder, each once it
# has printed a chosen number of lines, and ends with a run left to finish. After each kill the
# files must hold whole versions, never older than the last the game printed as written, and
# every unlock it printed must be stored; the next run must start (tarvo_steam_init answers a
# gateway); after the run that finishes no staging file may be left and the folder holds only
# its three entries.
#
# The kill is SIGKILL to the Linux process of the Windows program: wine_run.sh execs wine, which
# execs its loader, so the process started here is the one that runs the game (natively where
# the kernel runs 32-bit code; under qemu-i386 through binfmt_misc, the emulator in that same
# process). The figures come last; the exit status is 1 when anything failed.
set -u
wine_run=$1
bin=$2
kills_wanted=$3
RANDOM=${4:-16}
game="$bin/msvc_kill_game.exe"
checker="$(dirname "$0")/kill_check.py"
rounds=35

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

kills=0 first_run_kills=0 files_checked=0 unlocks_checked=0 staging_seen=0 cloud_staging_seen=0
leftovers=0
failures=0 run=0 episode=0 episode_failed=0 final=0

fail() {
    echo "FAIL (episode $episode, run $run): $*"
    failures=$((failures + 1))
    episode_failed=1
}

# Starts run $run of the game on $state; its output goes to $logs/run-$run.out.
start_game() {
    run=$((run + 1))
    out="$logs/run-$run.out"
    err="$logs/run-$run.err"
    : >"$out"
    # At a lower priority than this script, whose polling must see a moment in time to kill in
    # it: the runtime lays a new folder out in a few milliseconds, while other work shares the
    # processors. nice execs the program, so the pid is still the game's.
    PNX_STATE="Z:$state" nice -n 10 "$wine_run" "$game" "$run" "$rounds" >"$out" 2>"$err" &
    pid=$!
    started_at=$SECONDS
}

# Waits for the game; sets $killed when it died of the SIGKILL rather than ending by itself.
finish_game() {
    # (braces: the shell's 'Killed' notice goes to /dev/null, not to the test's output)
    { wait "$pid"; } 2>/dev/null
    status=$?
    killed=0
    if [ "$status" -eq 137 ]; then
        killed=1
        kills=$((kills + 1))
    fi
    # Were the game a child of the process killed, it would still be writing while the folder
    # is checked: no game may be left with this folder in its environment. Wine names a running
    # game's process after the program; a process that holds the game's command line under
    # another name (a subshell wine_run.sh forks for a command substitution) is given a moment
    # to end or to become the game.
    local environ survivor survivors deadline=$((SECONDS + 3))
    while true; do
        survivors=()
        for environ in $(grep -l -s -z -x -F "PNX_STATE=Z:$state" /proc/[0-9]*/environ); do
            survivor=${environ#/proc/}
            survivor=${survivor%/environ}
            if grep -q -s -F msvc_kill_game "/proc/$survivor/cmdline"; then
                survivors+=("$survivor")
            fi
        done
        ((${#survivors[@]} == 0)) && return
        for survivor in "${survivors[@]}"; do
            if [[ "$(cat "/proc/$survivor/comm" 2>/dev/null)" == msvc_kill_game* ]]; then
                echo "FAIL: game process $survivor outlived the kill of $pid, the process started"
                kill -KILL "$survivor"
                exit 1
            fi
        done
        if ((SECONDS >= deadline)); then
            echo "FAIL: processes ${survivors[*]} run the game's command line 3 s after the kill"
            exit 1
        fi
        sleep 0.05
    done
}

kill_game() { kill -KILL "$pid" 2>/dev/null; }

# Whether the game is still running: a process that ended is a zombie until it is waited for,
# and kill -0 still reaches a zombie. Read with builtins only, so polling starts no process.
running() {
    local stat
    read -r stat 2>/dev/null <"/proc/$pid/stat" || return 1
    stat=${stat##*) }
    [ "${stat:0:1}" != Z ] && [ $((SECONDS - started_at)) -lt 60 ]
}

# Sleeps a few milliseconds, or not at all for 0.
pause_ms() { [ "$1" -gt 0 ] && sleep "$(printf '0.%03d' "$1")"; }

# Sets $printed to the number of lines the game has printed so far (read with a builtin).
count_printed() {
    local lines=()
    mapfile -t lines <"$out"
    printed=${#lines[@]}
}

# Runs the checker on the folder after a run; --final after a run that ended by itself.
check_state() {
    local report
    report=$(python3 "$checker" "$state" "$logs" "$rounds" "$@" 2>&1)
    local result=$?
    local figures
    figures=$(sed -n 's/^checked: \([0-9]*\) files, \([0-9]*\) unlocks, \([0-9]*\) staging (\([0-9]*\) in files\/)$/\1 \2 \3 \4/p' <<<"$report")
    if [ -n "$figures" ]; then
        set -- $figures
        files_checked=$((files_checked + $1))
        unlocks_checked=$((unlocks_checked + $2))
        if [ "$final" -eq 0 ]; then
            staging_seen=$((staging_seen + $3))
            cloud_staging_seen=$((cloud_staging_seen + $4))
        fi
    fi
    if [ "$result" -ne 0 ]; then
        if grep -q '^FAIL' <<<"$report"; then
            fail "$(grep '^FAIL' <<<"$report" | sed 's/^FAIL: //' | head -5 | tr '\n' ';')"
        else
            fail "kill_check.py: $(tail -n 3 <<<"$report" | tr '\n' ' ')"
        fi
        if [ "$final" -eq 1 ]; then
            leftovers=$((leftovers + $(grep -c '^FAIL: left after a clean run' <<<"$report")))
        fi
    fi
}

# Every run after a kill must start: its first line says tarvo_steam_init answered.
expect_started() {
    if [ "$(head -n 1 "$out")" != started ]; then
        fail "the run after a kill did not start: $(tr '\n' ' ' <"$out")$(tr '\n' ' ' <"$err")"
    fi
}

# The driver, not the game, takes the unlocks back between runs, so that every run unlocks
# again and each unlock it prints is a store it made.
lock_achievements() {
    [ -f "$state/achievements.txt" ] &&
        sed -i -E 's/^([A-Z0-9_]+) \| yes \|/\1 | no |/' "$state/achievements.txt"
    return 0
}

# Kills the first run on a new folder. startup: at a random moment before the folder appears
# (it does some 50 ms after the start here); appear: 0 to 4 ms after it appears; filling: as
# soon as it holds its first entry; settling: as soon as achievements.txt is in place (the
# runtime lays the folder out in a few milliseconds, settings.txt last); loop: in the run's
# saving loop.
first_run_kill() {
    local kind=$1 entries=()
    start_game
    case $kind in
    startup) pause_ms $((RANDOM % 45)) ;;
    appear)
        until [ -e "$state" ] || ! running; do :; done
        pause_ms $((RANDOM % 5))
        ;;
    filling)
        until ((${#entries[@]} > 0)) || ! running; do entries=("$state"/*); done
        ;;
    settling) until [ -e "$state/achievements.txt" ] || ! running; do :; done ;;
    loop)
        until [ -e "$state" ] || ! running; do :; done
        pause_ms $((20 + RANDOM % 150))
        ;;
    esac
    kill_game
    finish_game
    [ "$killed" -eq 1 ] && first_run_kills=$((first_run_kills + 1))
    check_state
    lock_achievements
}

later_run_kill() {
    # The lines: 'started', then two per round, then 'released'.
    local target=$((1 + RANDOM % (2 * rounds)))
    start_game
    printed=0
    while running && [ "$printed" -lt "$target" ]; do count_printed; done
    if ((RANDOM % 3 == 0)); then
        pause_ms $((1 + RANDOM % 3))
    fi
    kill_game
    finish_game
    expect_started
    check_state
    lock_achievements
}

clean_run() {
    start_game
    finish_game
    expect_started
    [ "$episode_failed" -eq 1 ] && return
    if [ "$status" -ne 0 ] || [ "$(tail -n 1 "$out")" != released ]; then
        fail "the run left to finish ended with status $status: $(tail -n 3 "$out" | tr '\n' ' ')$(tr '\n' ' ' <"$err")"
    fi
    final=1
    check_state --final
    final=0
}

shopt -s nullglob
first_kinds=(filling startup settling appear filling loop)
while [ "$kills" -lt "$kills_wanted" ]; do
    if [ "$run" -gt $((10 * kills_wanted + 20)) ]; then
        fail "$run runs, but only $kills kills landed: the game ends before it can be killed"
        break
    fi
    episode=$((episode + 1))
    episode_failed=0
    state="$work/state-$episode"
    logs="$work/logs-$episode"
    mkdir -p "$logs"
    first_run_kill "${first_kinds[$(((episode - 1) % ${#first_kinds[@]}))]}"
    later=$((1 + RANDOM % 2))
    for ((i = 0; i < later && episode_failed == 0 && kills < kills_wanted; i++)); do
        later_run_kill
    done
    [ "$episode_failed" -eq 0 ] && clean_run
    rm -rf "$state" "$logs"
done

echo "kills: $kills ($first_run_kills during first runs on a new folder), episodes: $episode, runs: $run"
echo "files checked: $files_checked, unlocks checked: $unlocks_checked, staging files seen after kills: $staging_seen ($cloud_staging_seen in files/)"
echo "leftovers after clean runs: $leftovers, failures: $failures"
[ "$failures" -eq 0 ]
