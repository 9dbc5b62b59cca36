#!/usr/bin/env python3
"""Checks a state folder after msvc_kill_game was killed (or ran to its end) on it.

  kill_check.py STATE LOG_DIR ROUNDS [--final] [--running R,...] [--unlocks-since R]

LOG_DIR holds what each run R on this folder printed: run-R.out for a game without a lane, or
run-R-a.out to run-R-d.out for the lanes of games that share the folder (each lane its own
files, a-slotK.sav to d-slotK.sav). A lane's runs follow one another, so within a lane a higher
R is a later run. Every cloud file in files/ must hold a whole version of its lane's slot that
the game wrote or was writing, never older than the last one it printed as written; every slot
it printed as written must be there; every achievement printed as unlocked by the runs from
--unlocks-since on (by default the highest run alone) must be 'yes' in achievements.txt.

--running names the runs still running while the folder is read: their lines are read first,
so a slot of theirs may hold a version newer than they printed (one of a round still to come).

Staging files a killed run left (<base>.<pid>.<n>.tmp, or a name beginning with U+F700) are
counted, anywhere in the folder. With --final (after the runs ended by themselves) there must be
none, the folder must hold only settings.txt, achievements.txt, files/ and folder.lock, and each
slot must hold exactly the last version printed.

Prints 'checked: N files, M unlocks, S staging (C in files/)' and one 'FAIL: ...' line per fault; exit status
1 when there is a fault."""
import os
import re
import sys

HEADER_SIZE = 12
SLOT_COUNT = 5
SUBFOLDERS = ["profiles"]
LANES = ["", "a", "b", "c", "d"]  # "": a game alone on its folder
FOLDER_ENTRIES = ["achievements.txt", "files", "folder.lock", "settings.txt"]
IDENTIFIERS = (["ACV_NOT_USED"] + ["ACV_EVENT_%02d" % n for n in range(13)] +
               ["ACV_FIELD_00"] + ["ACV_FIELD_%02d" % n for n in range(2, 11)] +
               ["ACV_BATTLE_%02d" % n for n in range(12)])
STAGING_PREFIX = "\uf700".encode()  # the stand-in's staging names inside files/
STAGING_TMP = re.compile(rb"^.+\.[0-9]+\.[0-9]+\.tmp$")
MASK = 0xFFFFFFFF
XOR_TABLES = [bytes(value ^ key for value in range(256)) for key in range(256)]


def slot_names(lane):
    names = ["%sslot%d.sav" % (lane + "-" if lane else "", slot) for slot in range(SLOT_COUNT)]
    names[4] = "profiles/" + names[4]
    return names


def mix(slot, version):
    value = ((version * 2654435761) ^ ((slot + 1) * 40503)) & MASK
    value ^= value >> 15
    value = (value * 2246822519) & MASK
    value ^= value >> 13
    return value


def file_size(slot, version, lane):
    drawn = mix(slot, version)
    return [HEADER_SIZE + drawn % 52, 64 + drawn % 4000, 4096 + drawn % 60000,
            65536 + drawn % (170000 if lane else 340000), 256 + drawn % 100000][slot]


def expected_content(slot, version, lane):
    """The bytes msvc_kill_game writes for this slot, version and lane (see its fillContent)."""
    size = file_size(slot, version, lane)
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
    header = (b"KL" + bytes([slot, ord(lane) if lane else 0]) + version.to_bytes(4, "little") +
              size.to_bytes(4, "little"))
    return header + body[:body_size]


def read_runs(log_dir):
    """{run: (lane, lines)}."""
    runs = {}
    for name in os.listdir(log_dir):
        found = re.fullmatch(r"run-([0-9]+)(?:-([a-d]))?\.out", name)
        if found:
            with open(os.path.join(log_dir, name), "rb") as log:
                lines = log.read().decode("utf-8", "replace").splitlines()
            runs[int(found.group(1))] = (found.group(2) or "", lines)
    return runs


def is_staging(name):
    return name.startswith(STAGING_PREFIX) or STAGING_TMP.match(name) is not None


def parse_arguments(arguments):
    options = {"final": False, "running": set(), "since": None}
    positional = []
    at = 0
    while at < len(arguments):
        argument = arguments[at]
        if argument == "--final":
            options["final"] = True
        elif argument in ("--running", "--unlocks-since") and at + 1 < len(arguments):
            at += 1
            if argument == "--running":
                options["running"] = {int(run) for run in arguments[at].split(",") if run}
            else:
                options["since"] = int(arguments[at])
        else:
            positional.append(argument)
        at += 1
    return positional, options


class Lane:
    """What the runs of one lane printed and were doing, slot by slot."""

    def __init__(self, name):
        self.name = name
        self.names = slot_names(name)
        self.printed = {slot: [] for slot in range(SLOT_COUNT)}  # in the order written
        self.possible = {slot: set() for slot in range(SLOT_COUNT)}  # written but not printed

    def take(self, run, lines, rounds, running):
        answered = 0
        for line in lines:
            written = re.fullmatch(r"(wrote|refused) slot([0-9]+) v([0-9]+)", line)
            if written:
                answered += 1
                if written.group(1) == "wrote":
                    self.printed[int(written.group(2))].append(int(written.group(3)))
        if running:
            # Every round still to come may have written its file by now.
            for round_number in range(answered, rounds):
                self.possible[round_number % SLOT_COUNT].add(run * 1000 + round_number)
        elif answered < rounds:
            # The round a killed run was in: its file may be there although its line is not,
            # and stays the newest of its slot until a later run writes that slot again.
            self.possible[answered % SLOT_COUNT].add(run * 1000 + answered)


def main():
    positional, options = parse_arguments(sys.argv[1:])
    if len(positional) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    state, log_dir, rounds = positional[0], positional[1], int(positional[2])
    final, running = options["final"], options["running"]
    faults = []
    # The runs' lines are read before the folder, so that a running game's lines never tell of
    # more than the folder held when it was read.
    runs = read_runs(log_dir)
    since = options["since"] if options["since"] is not None else max(runs)

    lanes = {}
    unlocked = []
    for run in sorted(runs):
        lane_name, lines = runs[run]
        lane = lanes.setdefault(lane_name, Lane(lane_name))
        lane.take(run, lines, rounds, run in running)
        if run >= since:
            unlocked.extend(int(found.group(1)) for found in
                            (re.fullmatch(r"unlocked ([0-9]+)", line) for line in lines) if found)
    # The lane and slot of every name a game writes.
    known_names = {}
    for lane_name in LANES:
        for slot, name in enumerate(slot_names(lane_name)):
            known_names[name] = (lane_name, slot)

    files_checked = 0
    staging = []
    state_bytes = os.fsencode(state)
    if not os.path.isdir(state_bytes):
        if any(any(lane.printed.values()) for lane in lanes.values()) or unlocked:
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
                if shown not in known_names or known_names[shown][0] not in lanes:
                    faults.append("files/%s: not a file the game writes" % shown)
                    continue
                lane_name, slot = known_names[shown]
                with open(path, "rb") as stored:
                    data = stored.read()
                files_checked += 1
                version = int.from_bytes(data[4:8], "little") if len(data) >= 8 else -1
                if version < 0 or data != expected_content(slot, version, lane_name):
                    faults.append("files/%s: torn or foreign content (%d bytes, header %s)" %
                                  (shown, len(data), data[:HEADER_SIZE].hex()))
                    torn.add((lane_name, slot))
                    continue
                present[(lane_name, slot)] = version
        for lane_name, lane in sorted(lanes.items()):
            for slot in range(SLOT_COUNT):
                name = lane.names[slot]
                version = present.get((lane_name, slot))
                printed = lane.printed[slot]
                last = printed[-1] if printed else None
                # A version the game printed for this slot, or one a run was writing to it.
                known = version is not None and version % 1000 % SLOT_COUNT == slot and \
                    (version in printed or version in lane.possible[slot])
                if version is None:
                    if last is not None and (lane_name, slot) not in torn:
                        faults.append("files/%s is missing; the game printed it written (v%d)" %
                                      (name, last))
                elif last is not None and version < last:
                    faults.append("files/%s holds v%d, older than v%d the game printed as "
                                  "written" % (name, version, last))
                elif not known:
                    faults.append("files/%s holds v%d, which the game neither printed nor was "
                                  "writing when a run was killed (last printed: %s)" %
                                  (name, version, "v%d" % last if last else "none"))
                elif final and version != last:
                    faults.append("files/%s holds v%d after a run that ended by itself, not "
                                  "v%s, the last the game printed" % (name, version, last))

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
            if entries != FOLDER_ENTRIES:
                faults.append("the folder holds %s, not only %s" %
                              (entries, ", ".join(FOLDER_ENTRIES)))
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
