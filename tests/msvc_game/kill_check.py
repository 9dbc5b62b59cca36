#!/usr/bin/env python3
"""Checks a state folder after msvc_kill_game was killed (or ran to its end) on it.

  kill_check.py STATE LOG_DIR ROUNDS [--final]

LOG_DIR holds run-R.out, what each run R on this folder printed (the highest R is the run that
was just killed or has just ended). Every cloud file in files/ must hold a whole version the game
wrote or was writing, never older than the last one it printed as written; every slot it printed
as written must be there; every achievement the last run printed as unlocked must be 'yes' in
achievements.txt. Staging files a killed run left (<base>.<pid>.<n>.tmp, or a name beginning
with U+F700) are counted, anywhere in the folder. With --final (after a run that ended by
itself) there must be none, the folder must hold only settings.txt, achievements.txt and files/,
and each slot must hold exactly the last version printed.

Prints 'checked: N files, M unlocks, S staging (C in files/)' and one 'FAIL: ...' line per fault; exit status
1 when there is a fault."""
import os
import re
import sys

HEADER_SIZE = 12
SLOT_NAMES = ["slot0.sav", "slot1.sav", "slot2.sav", "slot3.sav", "profiles/slot4.sav"]
SLOT_COUNT = len(SLOT_NAMES)
SUBFOLDERS = ["profiles"]
IDENTIFIERS = (["ACV_NOT_USED"] + ["ACV_EVENT_%02d" % n for n in range(13)] +
               ["ACV_FIELD_00"] + ["ACV_FIELD_%02d" % n for n in range(2, 11)] +
               ["ACV_BATTLE_%02d" % n for n in range(12)])
STAGING_PREFIX = "\uf700".encode()  # the stand-in's staging names inside files/
STAGING_TMP = re.compile(rb"^.+\.[0-9]+\.[0-9]+\.tmp$")
MASK = 0xFFFFFFFF
XOR_TABLES = [bytes(value ^ key for value in range(256)) for key in range(256)]


def mix(slot, version):
    value = ((version * 2654435761) ^ ((slot + 1) * 40503)) & MASK
    value ^= value >> 15
    value = (value * 2246822519) & MASK
    value ^= value >> 13
    return value


def file_size(slot, version):
    drawn = mix(slot, version)
    return [HEADER_SIZE + drawn % 52, 64 + drawn % 4000, 4096 + drawn % 60000,
            65536 + drawn % 340000, 256 + drawn % 100000][slot]


def expected_content(slot, version):
    """The bytes msvc_kill_game writes for this slot and version (see its fillContent)."""
    size = file_size(slot, version)
    pattern = bytearray()
    state = mix(slot, version) | 1
    for _ in range(256):
        state ^= (state << 13) & MASK
        state ^= state >> 17
        state ^= (state << 5) & MASK
        pattern.append(state >> 24)
    pattern = bytes(pattern)
    body_size = size - HEADER_SIZE
    blocks = (body_size + 255) // 256
    body = b"".join(pattern.translate(XOR_TABLES[block & 255]) for block in range(blocks))
    header = (b"KL" + bytes([slot, 0]) + version.to_bytes(4, "little") +
              size.to_bytes(4, "little"))
    return header + body[:body_size]


def read_runs(log_dir):
    runs = {}
    for name in os.listdir(log_dir):
        found = re.fullmatch(r"run-([0-9]+)\.out", name)
        if found:
            with open(os.path.join(log_dir, name), "rb") as log:
                runs[int(found.group(1))] = log.read().decode("utf-8", "replace").splitlines()
    return runs


def is_staging(name):
    return name.startswith(STAGING_PREFIX) or STAGING_TMP.match(name) is not None


def main():
    arguments = [argument for argument in sys.argv[1:] if argument != "--final"]
    final = "--final" in sys.argv[1:]
    if len(arguments) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    state, log_dir, rounds = arguments[0], arguments[1], int(arguments[2])
    faults = []
    runs = read_runs(log_dir)
    last_run = max(runs)

    # What the game printed: the versions each slot was written with, in order.
    printed = {slot: [] for slot in range(SLOT_COUNT)}
    for run in sorted(runs):
        for line in runs[run]:
            written = re.fullmatch(r"wrote slot([0-9]+) v([0-9]+)", line)
            if written:
                printed[int(written.group(1))].append(int(written.group(2)))
    # The round each run was in when it was killed: its file may be there although its line is
    # not, and stays the newest of its slot until a later run writes that slot again.
    in_progress = set()
    for run in runs:
        answered = sum(1 for line in runs[run] if re.match(r"(wrote|refused) slot", line))
        if answered < rounds:
            in_progress.add(run * 1000 + answered)
    unlocked = [int(found.group(1)) for found in
                (re.fullmatch(r"unlocked ([0-9]+)", line) for line in runs[last_run]) if found]

    files_checked = 0
    staging = []
    state_bytes = os.fsencode(state)
    if not os.path.isdir(state_bytes):
        if any(printed.values()) or unlocked:
            faults.append("the state folder is gone, but the game printed answers")
    else:
        for folder, subfolders, names in os.walk(state_bytes):
            staging.extend(os.path.join(folder, name) for name in names + subfolders
                           if is_staging(name))
        files = os.path.join(state_bytes, b"files")
        present, torn = {}, set()
        for folder, subfolders, names in os.walk(files):
            for name in sorted(subfolders):
                shown = os.fsdecode(os.path.relpath(os.path.join(folder, name), files))
                if shown not in SUBFOLDERS:
                    faults.append("files/%s: not a folder the game writes in" % shown)
            for name in sorted(names):
                path = os.path.join(folder, name)
                if is_staging(name):
                    continue
                shown = os.fsdecode(os.path.relpath(path, files))
                if shown not in SLOT_NAMES:
                    faults.append("files/%s: not a file the game writes" % shown)
                    continue
                slot = SLOT_NAMES.index(shown)
                with open(path, "rb") as stored:
                    data = stored.read()
                files_checked += 1
                version = int.from_bytes(data[4:8], "little") if len(data) >= 8 else -1
                if version < 0 or data[:3] != b"KL" + bytes([slot]) or \
                        data != expected_content(slot, version):
                    faults.append("files/%s: torn or foreign content (%d bytes, header %s)" %
                                  (shown, len(data), data[:HEADER_SIZE].hex()))
                    torn.add(slot)
                    continue
                present[slot] = version
        for slot in range(SLOT_COUNT):
            version = present.get(slot)
            last = printed[slot][-1] if printed[slot] else None
            # A version the game printed for this slot, or one a killed run was writing to it.
            known = version is not None and version % 1000 % SLOT_COUNT == slot and \
                (version in printed[slot] or version in in_progress)
            if version is None:
                if last is not None and slot not in torn:
                    faults.append("files/%s is missing; the game printed it written (v%d)" %
                                  (SLOT_NAMES[slot], last))
            elif last is not None and version < last:
                faults.append("files/%s holds v%d, older than v%d the game printed as written" %
                              (SLOT_NAMES[slot], version, last))
            elif not known:
                faults.append("files/%s holds v%d, which the game neither printed nor was "
                              "writing when a run was killed (last printed: %s)" %
                              (SLOT_NAMES[slot], version, "v%d" % last if last else "none"))
            elif final and version != last:
                faults.append("files/%s holds v%d after a run that ended by itself, not v%s, "
                              "the last the game printed" % (SLOT_NAMES[slot], version, last))

        achievements_path = os.path.join(state_bytes, b"achievements.txt")
        achieved = {}
        if os.path.isfile(achievements_path):
            with open(achievements_path, "rb") as text:
                for line in text.read().decode("utf-8", "replace").splitlines():
                    fields = [field.strip() for field in line.split("|")]
                    if len(fields) >= 2 and not line.startswith("#"):
                        achieved[fields[0]] = fields[1]
            for number in unlocked:
                identifier = IDENTIFIERS[number]
                if achieved.get(identifier) != "yes":
                    faults.append("unlocked %d (%s) printed, but achievements.txt says %r" %
                                  (number, identifier, achieved.get(identifier)))
        elif unlocked:
            faults.append("achievements.txt is missing; the game printed unlocks")

        if final:
            entries = sorted(os.fsdecode(name) for name in os.listdir(state_bytes))
            if entries != ["achievements.txt", "files", "settings.txt"]:
                faults.append("the folder holds %s, not only achievements.txt, files, "
                              "settings.txt" % entries)
            for path in staging:
                shown = os.fsdecode(os.path.relpath(path, state_bytes))
                faults.append("left after a clean run: %s" % shown.replace("\uf700", "<U+F700>"))

    in_files = sum(1 for path in staging if b"/files/" in path[len(state_bytes):])
    print("checked: %d files, %d unlocks, %d staging (%d in files/)" %
          (files_checked, len(unlocked), len(staging), in_files))
    for fault in faults:
        print("FAIL: %s" % fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
