#!/usr/bin/env python3
"""Checks, in a Wine relay trace of a game session on the stand-in, that each file the runtime
puts in place in the state folder was made durable first.

    durability_trace_check.py TRACE STATE_FOLDER

TRACE is Wine's standard error with WINEDEBUG=+relay and the relay limited to CreateFileW,
WriteFile, FlushFileBuffers, CloseHandle and MoveFileExW; STATE_FOLDER is the folder as the
game's process names it (Z:/...). For every MoveFileExW whose source is one of the runtime's
staging files in that folder:
  - the handle CreateFileW returned for the staging path (opened for writing) got
    FlushFileBuffers after its last WriteFile and before its CloseHandle,
  - that CloseHandle came before the MoveFileExW (no handle on it was open at the move),
  - the flags are MOVEFILE_WRITE_THROUGH (8) alone for a default placed in a new folder
    (settings.txt, and achievements.txt before it), which must never replace a file, and
    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH (9) for every other write: no
    MOVEFILE_COPY_ALLOWED, which would let the move become a copy that is not all-or-nothing.
The trace must show the defaults placed, achievements.txt replaced and a cloud file replaced, so
that a trace that caught nothing fails too. Prints one line per move; exit status 1 on a fault.
"""
import re
import sys

GENERIC_WRITE = 0x40000000
WRITE_THROUGH = 0x8
REPLACE_EXISTING = 0x1

LINE = re.compile(
    r"^(?P<thread>[0-9a-f]+):(?P<kind>Call|Ret) +[\w.]+\.(?P<function>\w+)\((?P<arguments>.*)\)"
    r"(?: retval=(?P<retval>[0-9a-f]+))? ret=[0-9a-f]+$")
WIDE = re.compile(r'L"((?:[^"\\]|\\.)*)"')
# The runtime's staging names: BASE.PID.N.tmp beside the state folder's files, and U+F700
# "pnx-staging.PID.N.tmp" in files/ and its folders.
STATE_STAGING = re.compile(r"^(?:achievements\.txt|settings\.txt|cloud-write)\.\d+\.\d+\.tmp$")
CLOUD_STAGING = re.compile("^\uf700pnx-staging\\.\\d+\\.\\d+\\.tmp$")


def wide_text(escaped):
    """The text Wine's debugstr_w printed: \\\\, \\", \\n and the like, \\xxxx for the rest."""
    text = []
    at = 0
    simple = {"\\": "\\", '"': '"', "n": "\n", "r": "\r", "t": "\t"}
    while at < len(escaped):
        character = escaped[at]
        if character != "\\":
            text.append(character)
            at += 1
        elif escaped[at + 1] in simple:
            text.append(simple[escaped[at + 1]])
            at += 2
        else:
            text.append(chr(int(escaped[at + 1:at + 5], 16)))
            at += 5
    return "".join(text)


def printable(text):
    """The text with the private-use characters of stored byte names shown as escapes."""
    return "".join("\\u%04x" % ord(c) if 0xE000 <= ord(c) <= 0xF8FF else c for c in text)


def normal(path):
    return path.replace("\\", "/").lower()


def arguments_of(text):
    """The arguments of a Call line: numbers, and a string where Wine printed the string a
    pointer points to (the pointer is left out)."""
    strings = []

    def keep(match):
        strings.append(wide_text(match.group(1)))
        return "\x00%d" % (len(strings) - 1)

    parts = [part.strip() for part in WIDE.sub(keep, text).split(",")]
    values = []
    for part in parts:
        if "\x00" in part:
            values.append(strings[int(part.split("\x00")[1])])
        else:
            values.append(int(part, 16) if part else 0)
    return values


class Opened:
    def __init__(self, path, access, at):
        self.path = path
        self.access = access
        self.created = at
        self.writes = []
        self.flushes = []
        self.closed = None


class Checker:
    def __init__(self, state_folder):
        self.folder = normal(state_folder).rstrip("/") + "/"
        self.faults = []
        self.seen = set()
        self.settings_placed = False
        self.open_handles = {}  # (thread, handle) -> Opened
        self.closed = {}  # normal path -> the last Opened on it that was closed
        self.pending = {}  # thread -> [(function, arguments)]

    def line(self, at, match):
        thread, function = match["thread"], match["function"]
        if match["kind"] == "Call":
            arguments = arguments_of(match["arguments"])
            self.pending.setdefault(thread, []).append((function, arguments))
            if function == "MoveFileExW":
                self.move(at, arguments)
            elif function in ("WriteFile", "FlushFileBuffers", "CloseHandle"):
                opened = self.open_handles.get((thread, arguments[0]))
                if opened is None:
                    return
                if function == "WriteFile":
                    opened.writes.append(at)
                elif function == "FlushFileBuffers":
                    opened.flushes.append(at)
                else:
                    opened.closed = at
                    del self.open_handles[(thread, arguments[0])]
                    self.closed[normal(opened.path)] = opened
            return
        stack = self.pending.get(thread, [])
        if not stack or stack[-1][0] != function:
            return
        _, arguments = stack.pop()
        handle = int(match["retval"] or "0", 16)
        if function == "CreateFileW" and handle not in (0, 0xFFFFFFFF):
            path = arguments[0]
            if isinstance(path, str) and normal(path).startswith(self.folder):
                self.open_handles[(thread, handle)] = Opened(path, arguments[1], at)

    def move(self, at, arguments):
        source, target, flags = arguments[0], arguments[1], arguments[2]
        if not isinstance(source, str) or not normal(source).startswith(self.folder):
            return
        base = source.replace("\\", "/").rsplit("/", 1)[-1]
        if not (STATE_STAGING.match(base) or CLOUD_STAGING.match(base)):
            return
        relative = normal(target)[len(self.folder):]
        placement = relative == "settings.txt" or (relative == "achievements.txt" and
                                                   not self.settings_placed)
        self.settings_placed = self.settings_placed or relative == "settings.txt"
        kind = "placement" if placement else "replacement"
        self.seen.add((kind, relative if "/" not in relative else "files/"))
        wanted_flags = WRITE_THROUGH if placement else REPLACE_EXISTING | WRITE_THROUGH
        shown = "%s -> %s (%s, flags 0x%x)" % (printable(base), printable(relative), kind, flags)
        problems = []
        if any(normal(o.path) == normal(source) for o in self.open_handles.values()):
            problems.append("a handle on the staging file was still open at the move")
        opened = self.closed.get(normal(source))
        if opened is None:
            problems.append("no handle CreateFileW returned for the staging file was closed "
                            "before the move")
        else:
            if not opened.access & GENERIC_WRITE:
                problems.append("the staging file's handle was not opened for writing")
            last_write = max(opened.writes, default=opened.created)
            if not any(last_write < flush < opened.closed for flush in opened.flushes):
                problems.append("FlushFileBuffers was not called on the staging file's handle "
                                "after its last WriteFile and before its CloseHandle")
        if flags != wanted_flags:
            problems.append("MoveFileExW flags 0x%x, expected 0x%x (%s)" % (
                flags, wanted_flags, "MOVEFILE_WRITE_THROUGH alone: a default never replaces"
                if placement else "MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH"))
        # The staging file is gone once moved; a later file of the same name is a new one.
        self.closed.pop(normal(source), None)
        if problems:
            self.fault("line %d: %s: %s" % (at, shown, "; ".join(problems)))
        else:
            print("ok    %s: written, flushed, closed, then moved" % shown)

    def fault(self, text):
        self.faults.append(text)
        print("FAULT " + text)

    def finish(self):
        for kind, what in (("placement", "achievements.txt"), ("placement", "settings.txt"),
                           ("replacement", "achievements.txt"), ("replacement", "files/")):
            if (kind, what) not in self.seen:
                self.fault("the trace shows no %s of %s from a staging file" % (kind, what))
        return self.faults


def check(trace_path, state_folder):
    checker = Checker(state_folder)
    with open(trace_path, encoding="utf-8", errors="replace") as trace:
        for at, line in enumerate(trace, 1):
            match = LINE.match(line.rstrip("\n"))
            if match:
                checker.line(at, match)
    return checker.finish()


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: durability_trace_check.py TRACE STATE_FOLDER")
    faults = check(sys.argv[1], sys.argv[2])
    if faults:
        print("%d fault(s) in the durability of the runtime's writes" % len(faults))
        sys.exit(1)
    print("every staged file was flushed and closed before its write-through move")


if __name__ == "__main__":
    main()
