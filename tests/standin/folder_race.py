#!/usr/bin/env python3
"""Races several real processes on one state folder and checks what they leave.

  folder_race.py [--wine WINE_RUN] PROGRAM PROCESSES ROUNDS

PROGRAM is folder_race (folder_race.cpp); with --wine it is the Windows build, run through the
build's wine_run.sh and given Windows paths (Z:...). The folder is made first (folder_race
prepare), with achievements of the race's own, so that each process has ROUNDS of its own. Then
PROCESSES copies are started; each opens its session and waits at a gate file, which is made once
every one is ready, so that all start their rounds at one moment, with their start-up behind them.

Each process checks its own answers (every StoreStats and write true, every read whole and its
own file as it last wrote it) and prints them. Once all have closed their sessions, the folder
must hold: every unlock a process printed as stored; each process's own file as its last
printed write; shared.sav whole, as some process wrote it; no staging file; nothing else.
Each fault is printed on a line of its own naming it ("lost unlock RACE_P2_017 stored by process
2"), each process's report after it. The exit status is 1 when anything failed."""
import os
import re
import subprocess
import sys
import tempfile
import time

MASK = 0xFFFFFFFF
LARGEST_CONTENT = 48 * 1024
FOLDER_ENTRIES = ["achievements.txt", "files", "folder.lock", "settings.txt"]
STAGING_PREFIX = "\uf700"
STAGING_TMP = re.compile(r"^.+\.[0-9]+\.[0-9]+\.tmp$")
READY_SECONDS = 300  # Wine starts a process in seconds here, four at once longer
RACE_SECONDS = 600


def content_size(shared, process, round_number):
    drawn = ((round_number * 2654435761) & MASK) ^ (((process + (17 if shared else 0)) * 40503) & MASK)
    return 32 + (drawn >> 7) % (LARGEST_CONTENT - 32)


def content(shared, process, round_number):
    """The bytes process `process` writes in round `round_number` (folder_race.cpp's content)."""
    size = content_size(shared, process, round_number)
    text = bytearray(b"P%d#%d:%d:" % (process, round_number, size))
    state = (process * 7919 + round_number * 104729 + 1) & MASK
    while len(text) < size:
        state ^= (state << 13) & MASK
        state ^= state >> 17
        state ^= (state << 5) & MASK
        text.append(ord("a") + state % 26)
    return bytes(text)


def whole(shared, data):
    """(process, round) when `data` is a whole content some process writes, else None."""
    found = re.match(rb"P([0-9]+)#([0-9]+):([0-9]+):", data)
    if not found:
        return None
    process, round_number = int(found.group(1)), int(found.group(2))
    return (process, round_number) if data == content(shared, process, round_number) else None


def shown(data):
    text = data[:40].decode("ascii", "backslashreplace")
    return '"%s%s" (%d bytes)' % (text, "..." if len(data) > 40 else "", len(data))


def main():
    arguments = sys.argv[1:]
    launcher = []
    if len(arguments) >= 2 and arguments[0] == "--wine":
        launcher = [arguments[1]]
        arguments = arguments[2:]
    if len(arguments) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    program, processes, rounds = arguments[0], int(arguments[1]), int(arguments[2])

    def seen(path):
        return "Z:" + path if launcher else path

    # In memory where the system has it: the race is in the locks, and a flush to a disk shared
    # with other builds would make each write wait tens of milliseconds.
    memory = "/dev/shm"
    work = tempfile.mkdtemp(prefix="folder-race-", dir=memory if os.access(memory, os.W_OK) else None)
    state = os.path.join(work, "state")
    gate = os.path.join(work, "go")
    faults = []

    made = subprocess.run(launcher + [program, "prepare", seen(state), str(processes),
                                      str(rounds)], capture_output=True, text=True)
    if made.returncode != 0:
        print("FAIL: the folder could not be prepared (exit %d): %s%s" %
              (made.returncode, made.stdout, made.stderr))
        return 1

    started = time.monotonic()
    runs = []
    for process in range(1, processes + 1):
        out = os.path.join(work, "p%d.out" % process)
        err = os.path.join(work, "p%d.err" % process)
        with open(out, "wb") as out_file, open(err, "wb") as err_file:
            runs.append((process, out, err, subprocess.Popen(
                launcher + [program, "race", seen(state), seen(gate), str(process), str(rounds)],
                stdout=out_file, stderr=err_file)))

    def lines(path):
        with open(path, "rb") as text:
            return text.read().decode("utf-8", "replace").replace("\r", "").splitlines()

    # The gate opens once every process is ready (or has ended: it is reported below).
    waiting = {process for process, _, _, _ in runs}
    while waiting and time.monotonic() - started < READY_SECONDS:
        for process, out, _, run in runs:
            if process in waiting and (run.poll() is not None or "ready" in lines(out)):
                waiting.discard(process)
        time.sleep(0.01)
    ready_after = time.monotonic() - started
    open(gate, "wb").close()
    released = time.monotonic()
    for process, _, _, run in runs:
        try:
            run.wait(timeout=max(1, RACE_SECONDS - (time.monotonic() - released)))
        except subprocess.TimeoutExpired:
            run.kill()
            run.wait()
            faults.append("process %d did not end within %d s" % (process, RACE_SECONDS))
    raced = time.monotonic() - released

    stored, own_last, shared_written = {}, {}, set()
    totals = [0, 0, 0]
    for process, out, err, run in runs:
        said = lines(out)
        print("--- process %d (exit %d)" % (process, run.returncode))
        for line in said:
            if line.startswith("FAULT: ") or line.startswith("process "):
                print(line)
        for line in lines(err):
            print(line)
        if "ready" not in said:
            faults.append("process %d never got ready (exit %d)" % (process, run.returncode))
        for line in said:
            if line.startswith("FAULT: "):
                faults.append("process %d: %s" % (process, line[len("FAULT: "):]))
            found = re.fullmatch(r"stored (RACE_P[0-9]+_[0-9]+)", line)
            if found:
                stored[found.group(1)] = process
            found = re.fullmatch(r"wrote (p[0-9]+|shared)\.sav #([0-9]+)", line)
            if found:
                if found.group(1) == "shared":
                    shared_written.add((process, int(found.group(2))))
                else:
                    own_last[process] = int(found.group(2))
        summary = [line for line in said if line.startswith("process ")]
        if not summary:
            faults.append("process %d ended without its report (exit %d)" %
                          (process, run.returncode))
        else:
            counts = re.match(r"process [0-9]+: ([0-9]+) stored, ([0-9]+) written, ([0-9]+) read",
                              summary[-1])
            if counts:
                totals = [total + int(count) for total, count in zip(totals, counts.groups())]
        if run.returncode != 0 and not any(line.startswith("FAULT: ") for line in said):
            faults.append("process %d ended with exit status %d" % (process, run.returncode))

    # Every unlock whose StoreStats answered true is in achievements.txt.
    achieved = {}
    with open(os.path.join(state, "achievements.txt"), "rb") as text:
        for line in text.read().decode("utf-8", "replace").splitlines():
            fields = [field.strip() for field in line.split("|")]
            if len(fields) >= 2:
                achieved[fields[0]] = fields[1]
    for unlock, process in sorted(stored.items()):
        if achieved.get(unlock) != "yes":
            faults.append("lost unlock %s stored by process %d (achievements.txt says %s)" %
                          (unlock, process, achieved.get(unlock, "nothing of it")))

    # Each process's own file holds its last printed write; shared.sav a whole write.
    files = os.path.join(state, "files")
    for process in range(1, processes + 1):
        path = os.path.join(files, "p%d.sav" % process)
        if process not in own_last:
            continue
        if not os.path.isfile(path):
            faults.append("p%d.sav is missing; process %d wrote it (#%d)" %
                          (process, process, own_last[process]))
            continue
        with open(path, "rb") as saved:
            data = saved.read()
        if data != content(False, process, own_last[process]):
            found = whole(False, data)
            faults.append("p%d.sav holds %s, not #%d, the last write process %d reported" %
                          (process, "P%d#%d" % found if found else "torn bytes " + shown(data),
                           own_last[process], process))
    shared_path = os.path.join(files, "shared.sav")
    if shared_written:
        if not os.path.isfile(shared_path):
            faults.append("shared.sav is missing; %d writes of it were reported" %
                          len(shared_written))
        else:
            with open(shared_path, "rb") as saved:
                data = saved.read()
            found = whole(True, data)
            if found is None:
                faults.append("torn shared.sav on disk: %s" % shown(data))
            elif found not in shared_written:
                faults.append("shared.sav holds P%d#%d, a write no process reported done" % found)

    # Nothing left behind: no staging file, nothing but the folder's own entries and the saves.
    for folder, subfolders, names in os.walk(state):
        for name in names + subfolders:
            if name.startswith(STAGING_PREFIX) or STAGING_TMP.match(name):
                shown_name = os.path.relpath(os.path.join(folder, name), state)
                faults.append("staging file left after every session closed: %s" %
                              shown_name.replace(STAGING_PREFIX, "<U+F700>"))
    entries = sorted(os.listdir(state))
    if entries != FOLDER_ENTRIES:
        faults.append("the folder holds %s, not only %s" % (entries, ", ".join(FOLDER_ENTRIES)))
    if os.path.isdir(files):
        expected = {"shared.sav"} | {"p%d.sav" % process for process in range(1, processes + 1)}
        for name in sorted(set(os.listdir(files)) - expected):
            if not name.startswith(STAGING_PREFIX):
                faults.append("files/ holds %s, which no process wrote" % name)

    print("race: %d processes x %d rounds, all ready after %.1f s, raced %.1f s: %d stored, "
          "%d written, %d read" % (processes, rounds, ready_after, raced, *totals))
    for fault in faults:
        print("FAIL: %s" % fault)
    if faults:
        print("race: %d fault(s); the folder is kept in %s" % (len(faults), state))
        return 1
    subprocess.run(["rm", "-rf", work], check=False)
    print("race: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
