#!/usr/bin/env python3
"""Writes the fuzzer's seed programs into fuzz/corpus/ (run it after changing the encoding);
with --check, only says whether the committed seeds are what it would write.

The encoding is fuzz/program_encoding.h's: one byte names the step (its place in FUZZ_STEPS,
read from that header), the arguments follow as the harness's readers take them, integers
little-endian. The forceable methods' order is read from standin/forceable_methods.h."""
import os
import re
import struct
import sys
from types import SimpleNamespace

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def listed(path, macro):
    """The names in an X-macro list: `#define MACRO(X) X(First) X(Second) ...`."""
    with open(path, encoding="utf-8") as header:
        text = header.read()
    body = re.search(r"#define " + macro + r"\(X\)(.*?)\n\n", text, re.S).group(1)
    return re.findall(r"X\((\w+)\)", body)


STEPS = listed(os.path.join(HERE, "program_encoding.h"), "FUZZ_STEPS")
S = SimpleNamespace(**{name: index for index, name in enumerate(STEPS)})  # S.Init, S.Unlock
FORCEABLE = listed(os.path.join(ROOT, "standin", "forceable_methods.h"), "STANDIN_FORCEABLE_METHODS")
USER_STATS, REMOTE_STORAGE, USER, UTILS, APPS = range(5)
SAVE_DAT = 2  # readName: 0 null, 1 "", 2 "save.dat", 3 "options.ini"


def b(*values):
    return bytes(values)


def i32(value):
    return struct.pack("<i", value)


def number(n):  # readNumber: a mode byte below 192 picks n in -1..36
    return b(n + 1)


def index(n):  # readIndex: a byte below 200, then n + 1 modulo 8
    return b(0, n + 1)


def stats_ok():  # a matching stats-received payload, result OK, any user
    return b(S.QueueStatsReceived, 0) + struct.pack("<Q", 76561197960265728)


def achievement(row, get_result=1, achieved=0, name=(5, 0, 1), desc=(7, 0, 2)):
    """SetAchievement: row, flags, then the texts as (length a, length b, letter): a + b / 2 of
    letter 'a' + letter. achieved 2 or 255 sets flag 0x10 (and 0x20 for 255)."""
    flags = get_result | (4 if name else 0) | (8 if desc else 0)
    flags |= {0: 0, 1: 2, 2: 0x10, 255: 0x30}[achieved]
    return b(S.SetAchievement, row, flags) + bytes(name or ()) + bytes(desc or ())


def write(size, name=SAVE_DAT):
    return b(S.CloudFileWrite, name, 0) + i32(size) + bytes(range(min(size, 64)))


def read(size, name=SAVE_DAT):
    return b(S.CloudFileRead, name, 0) + i32(size)


def force(method, value):  # a mode byte below 128 forces value % 3
    return b(S.ForceResult, FORCEABLE.index(method), value)


SEEDS = {
    # A whole session: stats arrive, an achievement is unlocked, a save round-trips the cloud.
    "session": b(S.Init, S.GetLanguage) + achievement(7) + achievement(8, achieved=1) + stats_ok()
    + b(S.Unlock) + number(7) + b(S.RunCallbacks, S.Unlock) + number(7) + b(S.Unlock) + number(8)
    + b(S.Unlock) + number(0) + b(S.IsCloudAvailable) + write(100)
    + b(S.RefreshCloudInfo, S.GetCloudFileCount, S.GetCloudFileNameAndSize) + index(0) + b(0)
    + b(S.GetCloudFileTimestamp, SAVE_DAT) + read(4096) + b(S.CloudFileDelete, SAVE_DAT)
    + b(S.RunCallbacks, S.Release),
    # Steam fails to start twice, then starts; stats for another game and with a failed result.
    "failed_starts": b(S.SetInitResult, 0, S.Init, S.Init, S.SetInitResult, 1, S.Init)
    + b(S.QueueStatsReceived, 2, 5, 0, 0, 0) + struct.pack("<Q", 1)
    + b(S.QueueStatsReceived, 0x10) + i32(2) + struct.pack("<Q", 1)
    + b(S.RunCallbacks, S.Unlock) + number(3) + b(S.Release),
    # A started gateway whose restart fails, then succeeds and replaces its tracker.
    "restarts": b(S.Init) + stats_ok() + b(S.RunCallbacks, S.SetInitResult, 0, S.Init, S.Unlock)
    + number(5) + b(S.RunCallbacks, S.RefreshCloudInfo, S.SetInitResult, 1, S.Init, S.Unlock)
    + number(5) + stats_ok() + b(S.RunCallbacks, S.Unlock) + number(5)
    + b(S.Release, S.Init, S.Release),
    # Interfaces missing one after another, the user logged off, odd quotas and results.
    "missing_interfaces": b(S.SetLoggedOn, 0, S.SetInterfacePresent, UTILS, 0, S.Init)
    + b(S.SetInterfacePresent, REMOTE_STORAGE, 0, S.IsCloudAvailable, S.RefreshCloudInfo)
    + write(10) + read(10) + b(S.CloudFileDelete, SAVE_DAT, S.GetCloudFileTimestamp, SAVE_DAT)
    + b(S.GetCloudFileNameAndSize) + index(0) + b(0)
    + b(S.SetInterfacePresent, REMOTE_STORAGE, 1, S.SetQuota, 1) + i32(-5) + i32(7)
    + b(S.SetQuota, 2, 0, S.RefreshCloudInfo, S.IsCloudAvailable) + force("FileWrite", 0)
    + write(3) + force("FileRead", 0) + read(3) + force("GetFileCount", 2) + b(S.RefreshCloudInfo)
    + b(S.GetCloudFileNameAndSize) + index(1) + b(0) + b(S.GetCloudFileNameAndSize) + index(2)
    + b(0) + b(S.SetInterfacePresent, USER_STATS, 0) + stats_ok() + b(S.RunCallbacks, S.Unlock)
    + number(9) + b(S.Release),
    # Long texts from Steam, the other callback form, and payloads 1102 and 1103.
    "long_texts": b(S.SetLanguage, 2, 200, 100, S.Init, S.GetLanguage, S.SetRunForm, 1)
    + achievement(1, name=(255, 255, 3), desc=(255, 255, 4))
    + b(S.QueueOtherPayload) + bytes(152) + b(S.QueueOtherPayload, 1) + bytes(151) + stats_ok()
    + b(S.RunCallbacks, S.Unlock) + number(1) + b(S.Unlock, 255) + i32(-2147483648)
    + b(S.Unlock) + number(36) + b(S.Release),
    # Steam writes achieved bytes that are neither 0 nor 1, and answers every attribute from one
    # buffer: only a byte of exactly 1 is achieved, and both texts are copied after both queries.
    "odd_achieved_bytes": b(S.Init, S.SetSharedAttributeBuffer, 1) + achievement(4, achieved=2)
    + achievement(5, achieved=255) + achievement(6, achieved=1) + achievement(7, desc=None)
    + stats_ok() + b(S.RunCallbacks, S.Unlock) + number(4) + b(S.Unlock) + number(5)
    + b(S.Unlock) + number(6) + b(S.Unlock) + number(7) + b(S.Release),
    # Empty buffers: a null pointer with size 0 is a well-formed request that reaches Steam.
    "empty_buffers": b(S.Init, S.CloudFileWrite, SAVE_DAT, 1) + i32(0)
    + b(S.CloudFileRead, SAVE_DAT, 1) + i32(0) + b(S.CloudFileWrite, SAVE_DAT, 1) + i32(-1)
    + b(S.CloudFileRead, 3, 1) + i32(-7) + b(S.Release),
}


def main():
    folder = os.path.join(HERE, "corpus")
    stale = []
    for name, program in SEEDS.items():
        path = os.path.join(folder, name)
        if "--check" in sys.argv:
            try:
                with open(path, "rb") as seed:
                    if seed.read() != program:
                        stale.append(name)
            except FileNotFoundError:
                stale.append(name)
            continue
        os.makedirs(folder, exist_ok=True)
        with open(path, "wb") as seed:
            seed.write(program)
    if stale:
        print("seeds not written from the current encoding: " + ", ".join(stale)
              + " (run fuzz/make_seeds.py)")
        return 1
    if "--check" in sys.argv:
        print(f"{len(SEEDS)} seeds match the encoding")
    return 0


if __name__ == "__main__":
    sys.exit(main())
