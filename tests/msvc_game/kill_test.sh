#!/usr/bin/env bash
# Kills msvc_kill_game (a game that saves and unlocks in a loop on the stand-in's state folder)
# at spread moments and checks the folder after every kill with kill_check.py.
#   kill_test.sh WINE_RUN BIN_DIR KILLS [SEED] [--pair | --games N]
#
# Each episode starts on a new folder and kills the game's first run there: at a random moment
# of its start-up before the folder appears, while the runtime lays the folder out, or later in
# that run's saving loop. Then it kills one or two more runs on the same folder, each once it
# has printed a chosen number of lines, and ends with a run left to finish. After each kill the
# files must hold whole versions, never older than the last the game printed as written, and
# every unlock it printed must be stored; the next run must start (tarvo_steam_init answers a
# gateway) without waiting for the folder; after the run that finishes no staging file may be
# left and the folder holds only its four entries.
#
# With --pair two games share the folder at once, each in a lane of its own (its own files and
# achievements, so that each line is told apart); with --games N, N of them (2 to 4, lanes a to
# d; --pair is --games 2). All wait at a gate once Wine has started them and are let go at one
# moment: the lanes start together, and one of them is killed (the others go on, and the killed
# one's lane starts again beside them, perhaps to be killed too), or all at one moment, or each
# at a moment of its own. The first group on a new folder is killed while they lay it out. The
# folder is copied as each kill leaves it and checked with the survivors still writing; once all
# have stopped it is checked again, then the achievements are taken back for the next group. An episode ends with a group left to finish, after which no
# staging file may be left. A game that ends by itself must have had every answer yes, and
# every run not killed must have started.
#
# A lane started again while the other game saves is counted by whether it started while the
# other still played or only once the other had answered its last round: the other's saves
# each hold the folder for a moment, and a start held off for the whole of a session is a wait
# that only a session's length bounds. It is a figure, not a failure: the runtime polls for the
# write lock, and a game that saves back to back can hold off another's start until it pauses.
#
# The kill is SIGKILL to the Linux process of the Windows program: wine_run.sh execs wine, which
# execs its loader, so the process started here is the one that runs the game (natively where
# the kernel runs 32-bit code; under qemu-i386 through binfmt_misc, the emulator in that same
# process). The figures come last; the exit status is 1 when anything failed.
set -u
usage() {
    echo "usage: kill_test.sh WINE_RUN BIN_DIR KILLS [SEED] [--pair | --games N] (N 2 to 4)" >&2
    exit 2
}
pair=0  # 1: games share the folder at once
games=1 # how many at once
arguments=()
while [ $# -gt 0 ]; do
    case $1 in
    --pair) games=2 ;;
    --games)
        [[ ${2:-} =~ ^[2-4]$ ]] || usage
        games=$2
        shift
        ;;
    *) arguments+=("$1") ;;
    esac
    shift
done
[ "$games" -gt 1 ] && pair=1
[ "${#arguments[@]}" -lt 3 ] && usage
wine_run=${arguments[0]}
bin=${arguments[1]}
kills_wanted=${arguments[2]}
RANDOM=${arguments[3]:-16}
game="$bin/msvc_kill_game.exe"
checker="$(dirname "$0")/kill_check.py"
# Games sharing the folder each play fewer rounds, so that the achievements of one run per lane
# and of a lane started again beside the others fit in the table's 35: with two games lane a
# unlocks from 1, lane b from 12, and a lane started again from 23 (11 rounds each); with three
# 8 rounds each (a from 1, b 9, c 17, again 25), with four 7 (a 1, b 8, c 15, d 22, again 29).
lanes=(a b c d)
rounds=$((35 / (games + 1)))
[ "$pair" -eq 1 ] || rounds=35
# A start is some 100 ms of the runtime's work, up to a second here while the processors are
# busy; one that took as long as the claim waits for the folder before it gives up (3 s) waited.
# On a machine so loaded that ordinary starts take seconds (Wine under emulation beside other
# builds), a wait shows as a start far slower than the others: the bar is then five times the
# median start seen so far.
slow_start_ms=3000
start_times=()

work=$(mktemp -d)
# Runs not waited for are ended: a game held at its gate would wait for ever.
trap 'for which in "${!live[@]}"; do kill -KILL "${pid_of[which]}" 2>/dev/null; done; rm -rf "$work"' EXIT

kills=0 first_run_kills=0 all_at_once=0 restarts=0 restarts_beside=0 restarts_waited=0
files_checked=0 unlocks_checked=0 staging_seen=0 cloud_staging_seen=0
lost_unlocks=0 lost_saves=0 leftovers=0 lockouts=0 slowest_start=0 failures=0
run=0 episode=0 episode_failed=0 phase_first=1 copies=0 copies_checked=0
copy_running=() # per copy of the folder: the runs that were still running
# Per run: the pid, what it printed, when it started, its exit status, whether the kill ended it.
pid_of=() out_of=() err_of=() started_at_of=() status_of=() killed_of=()
declare -A live     # the runs started and not yet waited for
declare -A released # the runs of this episode past their gate (every run, without --pair)
declare -A target   # runs to kill once they have printed this many lines
# Runs that share the folder print 'waiting' first, at their gate.
first_line=1
[ "$pair" -eq 1 ] && first_line=2

fail() {
    echo "FAIL (episode $episode, run $run): $*"
    failures=$((failures + 1))
    episode_failed=1
}

# Starts run $run+1 of the game on $state, in lane $1 with achievements from $2 when given; its
# output goes to $logs/run-RUN.out (run-RUN-LANE.out in a lane). With --pair it waits at its
# gate, $logs/go-RUN, until release() makes it.
start_game() {
    run=$((run + 1))
    local name="run-$run" gate=""
    [ $# -gt 0 ] && name+="-$1"
    out_of[run]="$logs/$name.out"
    err_of[run]="$logs/$name.err"
    : >"${out_of[run]}"
    if [ "$pair" -eq 1 ]; then
        gate="Z:$logs/go-$run"
    else
        released[$run]=1
    fi
    # At a lower priority than this script, whose polling must see a moment in time to kill in
    # it: the runtime lays a new folder out in a few milliseconds, while other work shares the
    # processors. nice execs the program, so the pid is still the game's. PNX_KILL_RUN tells
    # this run's processes from another's on the same folder.
    PNX_STATE="Z:$state" PNX_KILL_RUN=$run PNX_KILL_GATE=$gate nice -n 10 "$wine_run" "$game" \
        "$run" "$rounds" "$@" >"${out_of[run]}" 2>"${err_of[run]}" &
    pid_of[run]=$!
    started_at_of[run]=$SECONDS
    live[$run]=1
}

# Waits until runs $@ have printed 'waiting' at their gates (or ended).
await_gates() {
    local which
    for which in "$@"; do
        until ! running "$which" || { count_printed "$which" && ((printed > 0)); }; do
            sleep 0.01
        done
    done
}

# Lets runs $@ start at one moment, once they wait at their gates.
release() {
    local which gates=()
    await_gates "$@"
    for which in "$@"; do
        gates+=("$logs/go-$which")
        released[$which]=1
    done
    touch "${gates[@]}"
}

# Waits for runs $@ to end; sets status_of. (In braces, and each as soon as it ends: the shell's
# 'Killed' notice for a run it finds dead meanwhile goes to /dev/null, not to the test's output.)
await_end() {
    {
        local which
        for which in "$@"; do
            if [ -n "${live[$which]:-}" ]; then
                wait "${pid_of[which]}"
                status_of[which]=$?
                unset "live[$which]"
            fi
        done
    } 2>/dev/null
}

# Waits for run $1 and for every process of it to be gone.
reap() {
    local which=$1
    await_end "$which"
    # Were the game a child of the process killed, it would still be writing while the folder
    # is checked: no process of this run may be left. Wine names a running game's process after
    # the program; a process that holds the game's command line under another name (a subshell
    # wine_run.sh forks for a command substitution) is given a moment to end or to become the
    # game.
    local environ survivor survivors deadline=$((SECONDS + 3))
    while true; do
        survivors=()
        for environ in $(grep -l -s -z -x -F "PNX_STATE=Z:$state" /proc/[0-9]*/environ); do
            survivor=${environ#/proc/}
            survivor=${survivor%/environ}
            if grep -q -s -z -x -F "PNX_KILL_RUN=$which" "$environ" &&
                grep -q -s -F msvc_kill_game "/proc/$survivor/cmdline"; then
                survivors+=("$survivor")
            fi
        done
        ((${#survivors[@]} == 0)) && return
        for survivor in "${survivors[@]}"; do
            if [[ "$(cat "/proc/$survivor/comm" 2>/dev/null)" == msvc_kill_game* ]]; then
                echo "FAIL: game process $survivor outlived the kill of ${pid_of[which]}, the process started"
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

# Waits for run $1; sets killed_of when it died of the SIGKILL rather than ending by itself.
finish_game() {
    local which=$1
    reap "$which"
    count_end "$which"
}

# Takes in how run $1 ended.
count_end() {
    local which=$1
    killed_of[which]=0
    if [ "${status_of[which]}" -eq 137 ]; then
        killed_of[which]=1
        kills=$((kills + 1))
    fi
    note_start "$which"
}

# Kills runs $@ at one moment and waits for them to end.
kill_game() {
    local which pids=()
    for which in "$@"; do
        pids+=("${pid_of[which]}")
    done
    {
        kill -KILL "${pids[@]}"
        await_end "$@"
    } 2>/dev/null
}

# Whether run $1 is still running: a process that ended is a zombie until it is waited for,
# and kill -0 still reaches a zombie. Read with builtins only, so polling starts no process.
running() {
    local stat
    read -r stat 2>/dev/null <"/proc/${pid_of[$1]}/stat" || return 1
    stat=${stat##*) }
    [ "${stat:0:1}" != Z ] && [ $((SECONDS - started_at_of[$1])) -lt 60 ]
}

# Sleeps a few milliseconds, or not at all for 0.
pause_ms() { [ "$1" -gt 0 ] && sleep "$(printf '0.%03d' "$1")"; }

# Sets $printed to the number of lines run $1 has printed so far (read with a builtin).
count_printed() {
    local lines=()
    mapfile -t lines <"${out_of[$1]}"
    printed=${#lines[@]}
}

# Sets $answer to run $1's first line after its gate: how its start went.
start_answer() {
    local lines=()
    mapfile -t -n 2 lines <"${out_of[$1]}"
    answer=${lines[first_line - 1]:-}
}

# Takes in how long run $1 took to start, if it did: a start that waited for the folder (a lock
# a killed run left, a write held for seconds) is a lockout.
note_start() {
    start_answer "$1"
    if [[ $answer =~ ^started\ in\ ([0-9]+)\ ms$ ]]; then
        local took=${BASH_REMATCH[1]}
        ((took > slowest_start)) && slowest_start=$took
        start_times+=("$took")
        local sorted=() bar=$slow_start_ms
        mapfile -t sorted < <(printf '%s\n' "${start_times[@]}" | sort -n)
        local median=${sorted[$((${#sorted[@]} / 2))]}
        ((median * 5 > bar)) && bar=$((median * 5))
        if ((took >= bar)); then
            lockouts=$((lockouts + 1))
            fail "run $1 took $took ms to start (median start $median ms): it waited for the folder"
        fi
    fi
}

# Run $1 must have started: tarvo_steam_init answered.
expect_started() {
    start_answer "$1"
    if [[ ! $answer =~ ^started\ in ]]; then
        lockouts=$((lockouts + 1))
        fail "run $1 did not start: $(tr '\n' ' ' <"${out_of[$1]}")$(tr '\n' ' ' <"${err_of[$1]}")"
    fi
}

# Run $1 ended by itself: every answer must have been yes.
expect_finished() {
    if [ "${status_of[$1]}" -ne 0 ] || [ "$(tail -n 1 "${out_of[$1]}")" != released ]; then
        fail "run $1, left to finish, ended with status ${status_of[$1]}: $(tail -n 3 "${out_of[$1]}" | tr '\n' ' ')$(tr '\n' ' ' <"${err_of[$1]}")"
    fi
}

# Runs the checker on the folder $1 with the runs' lines in $2, the runs $3 (comma-separated)
# still writing in it; --final after runs that ended by themselves. In a group the unlocks of
# every run since the group started are checked.
check_folder() {
    local folder=$1 log_dir=$2 still_running=$3 report
    shift 3
    local options=("$@")
    [ -n "$still_running" ] && options+=(--running "$still_running")
    [ "$pair" -eq 1 ] && options+=(--unlocks-since "$phase_first")
    report=$(python3 "$checker" "$folder" "$log_dir" "$rounds" "${options[@]}" 2>&1)
    local result=$?
    local figures
    figures=$(sed -n 's/^checked: \([0-9]*\) files, \([0-9]*\) unlocks, \([0-9]*\) staging (\([0-9]*\) in files\/)$/\1 \2 \3 \4/p' <<<"$report")
    if [ -n "$figures" ]; then
        set -- $figures
        files_checked=$((files_checked + $1))
        unlocks_checked=$((unlocks_checked + $2))
        if [[ " ${options[*]} " != *" --final "* ]]; then
            staging_seen=$((staging_seen + $3))
            cloud_staging_seen=$((cloud_staging_seen + $4))
        fi
    fi
    if [ "$result" -ne 0 ]; then
        local faults
        faults=$(grep '^FAIL' <<<"$report")
        if [ -n "$faults" ]; then
            fail "$(sed 's/^FAIL: //' <<<"$faults" | head -5 | tr '\n' ';')"
            lost_unlocks=$((lost_unlocks + $(grep -c -E 'printed, but achievements.txt|achievements.txt is missing' <<<"$faults")))
            lost_saves=$((lost_saves + $(grep -c '^FAIL: files/' <<<"$faults")))
            leftovers=$((leftovers + $(grep -c -E '^FAIL: (left after a clean run|the folder holds)' <<<"$faults")))
        else
            fail "kill_check.py: $(tail -n 3 <<<"$report" | tr '\n' ' ')"
        fi
    fi
}

# The folder while no game runs in it.
check_state() { check_folder "$state" "$logs" "" "$@"; }

# Copies the folder as it is now, the released runs' lines first, for check_copies: a game still
# running, or a lane started again, goes on changing the folder itself.
copy_folder() {
    local which running_now=() outputs=() copy="$work/copy-$((copies + 1))"
    copies=$((copies + 1))
    mkdir -p "$copy/logs"
    for which in "${!released[@]}"; do
        [ -n "${live[$which]:-}" ] && running_now+=("$which")
        outputs+=("${out_of[which]}")
    done
    cp "${outputs[@]}" "$copy/logs/"
    copy_running[copies]=$(IFS=,; echo "${running_now[*]}")
    # A staging file may go between the listing and its copy.
    [ -e "$state" ] && cp -r "$state" "$copy/state" 2>/dev/null
    return 0
}

# Checks the copies made since the last look, oldest first.
check_copies() {
    while ((copies_checked < copies)); do
        copies_checked=$((copies_checked + 1))
        local copy="$work/copy-$copies_checked"
        check_folder "$copy/state" "$copy/logs" "${copy_running[copies_checked]}"
        rm -rf "$copy"
    done
}

# The driver, not the game, takes the unlocks back between runs, so that every run unlocks
# again and each unlock it prints is a store it made. Only while no game runs.
lock_achievements() {
    [ -f "$state/achievements.txt" ] &&
        sed -i -E 's/^([A-Z0-9_]+) \| yes \|/\1 | no |/' "$state/achievements.txt"
    return 0
}

# Waits for a moment in run $2's first start on a new folder. startup: at a random moment before
# the folder appears (it does some 50 ms after the start here); appear: 0 to 4 ms after it
# appears; filling: as soon as it holds its first entry (folder.lock, before the runtime fills
# it); settling: as soon as achievements.txt is in place (the runtime lays the folder out in a
# few milliseconds, settings.txt last); loop: in the run's saving loop.
await_moment() {
    local kind=$1 which=$2 entries=()
    case $kind in
    startup) pause_ms $((RANDOM % 45)) ;;
    appear)
        until [ -e "$state" ] || ! running "$which"; do :; done
        pause_ms $((RANDOM % 5))
        ;;
    filling)
        until ((${#entries[@]} > 0)) || ! running "$which"; do entries=("$state"/*); done
        ;;
    settling) until [ -e "$state/achievements.txt" ] || ! running "$which"; do :; done ;;
    loop)
        until [ -e "$state" ] || ! running "$which"; do :; done
        pause_ms $((20 + RANDOM % 150))
        ;;
    esac
}

# Sets $drawn to a number of lines to kill a run at, once it has started: then it prints two
# per round, then 'released'. (Not in a command substitution: a subshell draws from a RANDOM
# seeded anew.)
line_target() { drawn=$((first_line + RANDOM % (2 * rounds))); }

# Polls the runs in $target until one has printed its number of lines (sets $hit and returns 0),
# perhaps a few milliseconds more; 1 once every run in it has ended by itself.
await_target() {
    local which
    while ((${#target[@]} > 0)); do
        for which in "${!target[@]}"; do
            if ! running "$which"; then
                unset "target[$which]"
                continue
            fi
            count_printed "$which"
            if ((printed >= target[$which])); then
                unset "target[$which]"
                ((RANDOM % 3 == 0)) && pause_ms $((1 + RANDOM % 3))
                hit=$which
                return 0
            fi
        done
    done
    return 1
}

# --- One game on the folder at a time ---

first_run_kill() {
    start_game
    await_moment "$1" "$run"
    kill_game "$run"
    finish_game "$run"
    [ "${killed_of[run]}" -eq 1 ] && first_run_kills=$((first_run_kills + 1))
    check_state
    lock_achievements
}

later_run_kill() {
    start_game
    line_target
    target=([$run]=$drawn)
    await_target
    kill_game "$run"
    finish_game "$run"
    expect_started "$run"
    check_state
    lock_achievements
}

clean_run() {
    start_game
    finish_game "$run"
    expect_started "$run"
    [ "$episode_failed" -eq 1 ] && return
    expect_finished "$run"
    check_state --final
}

single_episode() {
    first_run_kill "$1"
    local later=$((1 + RANDOM % 2)) i
    for ((i = 0; i < later && episode_failed == 0 && kills < kills_wanted; i++)); do
        later_run_kill
    done
    [ "$episode_failed" -eq 0 ] && clean_run
}

# --- Two to four games on the folder at once ---

# Starts one run in each lane at one moment (now and then lane a first, the others a little
# later), and with a lane given one more run held at its gate to start that lane again; sets
# $group (the runs, lane by lane), $a and $b (its first two) and $standby.
start_group() {
    phase_first=$((run + 1))
    group=()
    local lane
    for ((lane = 0; lane < games; lane++)); do
        start_game "${lanes[lane]}" $((1 + lane * rounds))
        group+=("$run")
    done
    a=${group[0]} b=${group[1]}
    standby=""
    if [ $# -gt 0 ]; then
        start_game "$1" $((1 + games * rounds))
        standby=$run
        await_gates "$standby"
    fi
    if ((RANDOM % 3 == 0)); then
        release "$a"
        pause_ms $((RANDOM % 100))
        release "${group[@]:1}"
    else
        release "${group[@]}"
    fi
}

# Ends the run held at its gate, if it was not needed: it never touched the folder.
discard_standby() {
    [ -n "$standby" ] || return 0
    kill_game "$standby"
    reap "$standby"
    rm -f "${out_of[standby]}" "${err_of[standby]}"
    standby=""
}

# Kills runs $@ at one moment and copies the folder as they left it.
kill_now() {
    kill_game "$@"
    copy_folder
    finish_killed "$@"
}

# Takes in how runs $@, killed, ended. A process of one still running would have changed the
# folder while it was copied: the test ends then.
finish_killed() {
    local which
    for which in "$@"; do
        reap "$which"
        count_end "$which"
    done
}

# Counts run $1, a lane started again beside run $2: whether it started while $2 still played,
# or only once $2 had answered its last round although $2 had three rounds or more to play when
# $1 was released, so that it waited for the other game to stop saving.
await_overlap() {
    local total=$((first_line + 2 * rounds + 1)) left
    count_printed "$2"
    left=$((total - printed))
    restarts=$((restarts + 1))
    while running "$1"; do
        count_printed "$1"
        if ((printed >= first_line)); then
            restarts_beside=$((restarts_beside + 1))
            return
        fi
        count_printed "$2"
        if ((printed >= total - 1)) || ! running "$2"; then
            ((left >= 6)) && restarts_waited=$((restarts_waited + 1))
            return
        fi
    done
}

# A group whose games are killed; $1 is a moment of the first start on a new folder, or empty.
# Every run not killed must start and finish with every answer yes.
pair_kills() {
    local moment=$1 plan=$((RANDOM % 4)) victim other again="" which index all
    case $plan in
    0 | 1)
        # One of them (of two: lane a for plan 0, b for 1); its lane starts again beside the
        # next lane's game as soon as the folder is copied, and one of those two may be killed
        # as well.
        index=$plan
        [ "$games" -gt 2 ] && index=$((RANDOM % games))
        start_group "${lanes[index]}"
        victim=${group[index]} other=${group[(index + 1) % games]}
        if [ -n "$moment" ]; then
            await_moment "$moment" "$victim"
        else
            line_target
            target=([$victim]=$drawn)
            await_target
        fi
        kill_game "$victim"
        copy_folder
        if running "$other" && [ "$episode_failed" -eq 0 ]; then
            again=$standby
            standby=""
            release "$again"
        fi
        finish_killed "$victim"
        [ -n "$moment" ] && [ "${killed_of[victim]}" -eq 1 ] && first_run_kills=$((first_run_kills + 1))
        if [ -n "$again" ]; then
            await_overlap "$again" "$other"
            if ((RANDOM % 2 == 0)); then
                which=$other
                ((RANDOM % 2 == 0)) && which=$again
                line_target
                target=([$which]=$drawn)
                await_target && kill_now "$hit"
            fi
        fi
        ;;
    2)
        # All at one moment.
        start_group
        if [ -n "$moment" ]; then
            await_moment "$moment" "$a"
        else
            line_target
            target=([$a]=$drawn)
            await_target
        fi
        kill_now "${group[@]}"
        all=1
        for which in "${group[@]}"; do
            [ "${killed_of[which]}" -eq 1 ] || all=0
            [ -n "$moment" ] && first_run_kills=$((first_run_kills + killed_of[which]))
        done
        all_at_once=$((all_at_once + all))
        ;;
    3)
        # Each at a moment of its own; on a new folder one of them (of two: b on an even draw)
        # at a moment of its first start.
        start_group
        target=()
        for which in "${group[@]}"; do
            line_target
            target[$which]=$drawn
        done
        if [ -n "$moment" ]; then
            victim=${group[(RANDOM + 1) % games]}
            unset "target[$victim]"
            await_moment "$moment" "$victim"
            kill_now "$victim"
            [ "${killed_of[victim]}" -eq 1 ] && first_run_kills=$((first_run_kills + 1))
        fi
        while await_target; do
            kill_now "$hit"
        done
        ;;
    esac
    check_copies
    target=()
    discard_standby
    for which in "${!live[@]}"; do
        finish_game "$which"
    done
    # A run killed before it printed how its start went may have been killed in its start (all
    # games are killed at the moment one of them reaches its line, the others perhaps not yet
    # started); every other run must have started.
    for ((which = phase_first; which <= run; which++)); do
        [ -n "${released[$which]:-}" ] || continue
        if [ "${killed_of[which]}" -eq 0 ]; then
            expect_started "$which"
            expect_finished "$which"
        fi
    done
    check_state
    lock_achievements
}

pair_episode() {
    pair_kills "$1"
    ((RANDOM % 2 == 0)) && [ "$episode_failed" -eq 0 ] && [ "$kills" -lt "$kills_wanted" ] &&
        pair_kills ""
    [ "$episode_failed" -eq 1 ] && return
    # The group left to finish.
    start_group
    for which in "${group[@]}"; do
        finish_game "$which"
    done
    for which in "${group[@]}"; do
        expect_started "$which"
        expect_finished "$which"
    done
    [ "$episode_failed" -eq 0 ] && check_state --final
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
    released=()
    kind=${first_kinds[$(((episode - 1) % ${#first_kinds[@]}))]}
    if [ "$pair" -eq 1 ]; then
        pair_episode "$kind"
    else
        single_episode "$kind"
    fi
    rm -rf "$state" "$logs"
done

if [ "$pair" -eq 1 ]; then
    together="both games"
    [ "$games" -gt 2 ] && together="all $games games"
    echo "kills: $kills ($first_run_kills during first runs on a new folder, $((games * all_at_once)) of $together at one moment), episodes: $episode, runs: $run"
    echo "lanes started again beside another game: $restarts ($restarts_beside started while it ran, $restarts_waited only once it had stopped saving)"
else
    echo "kills: $kills ($first_run_kills during first runs on a new folder), episodes: $episode, runs: $run"
fi
echo "files checked: $files_checked, unlocks checked: $unlocks_checked, staging files seen after kills: $staging_seen ($cloud_staging_seen in files/)"
echo "lost unlocks: $lost_unlocks, lost or torn saves: $lost_saves, leftovers after clean runs: $leftovers, lockouts: $lockouts (slowest start: $slowest_start ms)"
echo "failures: $failures"
[ "$failures" -eq 0 ]
