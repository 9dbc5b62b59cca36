#!/usr/bin/env python3
"""Writes the fuzzer's seed programs into fuzz/corpus/ (run it after changing the encoding).

One byte names the step (the order of `enum Step` in gateway_fuzzer.cpp); arguments follow as
little-endian integers, as the fuzzer reads them."""
import os
import struct

(INIT, GET_LANGUAGE, UNLOCK, IS_CLOUD_AVAILABLE, REFRESH, GET_COUNT, GET_NAME_AND_SIZE,
 GET_TIMESTAMP, WRITE, READ, DELETE, RUN_CALLBACKS, RELEASE, SET_INIT_RESULT,
 SET_INTERFACE_PRESENT, FORCE_RESULT, CLEAR_FORCED, SET_APP_ID, SET_LOGGED_ON, SET_ACHIEVEMENT,
 SET_LANGUAGE, SET_CLOUD_ENABLED, SET_QUOTA, QUEUE_STATS, QUEUE_OTHER, SET_RUN_FORM) = range(26)
USER_STATS, REMOTE_STORAGE, USER, UTILS, APPS = range(5)
FORCEABLE = ["RequestCurrentStats", "SetAchievement", "StoreStats", "FileWrite", "FileRead",
             "FileDelete", "GetFileTimestamp", "GetFileCount", "GetQuota", "IsCloudEnabledForApp",
             "IsCloudEnabledForAccount", "BLoggedOn", "GetAppID"]
SAVE_DAT = 2  # readName: 0 null, 1 "", 2 "save.dat", 3 "options.ini"


def b(*values):
    return bytes(values)


def i32(value):
    return struct.pack("<i", value)


def number(n):  # readNumber: a mode byte below 192 picks n in -1..36
    return b(n + 1)


def stats_ok():  # a matching stats-received payload, result OK, any user
    return b(QUEUE_STATS, 0) + struct.pack("<Q", 76561197960265728)


def achievement(row, get_result=1, achieved=0):
    return b(SET_ACHIEVEMENT, row, get_result | (achieved << 1) | 4 | 8, 5, 0, 1, 7, 0, 2)


def write(size):
    return b(WRITE, SAVE_DAT, 0) + i32(size) + bytes(range(min(size, 64)))


def read(size):
    return b(READ, SAVE_DAT, 0) + i32(size)


def force(method, value):
    return b(FORCE_RESULT, FORCEABLE.index(method), value)


SEEDS = {
    # A whole session: stats arrive, an achievement is unlocked, a save round-trips the cloud.
    "session": b(INIT, GET_LANGUAGE) + achievement(7) + achievement(8, achieved=1) + stats_ok()
    + b(UNLOCK) + number(7) + b(RUN_CALLBACKS) + b(UNLOCK) + number(7) + b(UNLOCK) + number(8)
    + b(UNLOCK) + number(0) + b(IS_CLOUD_AVAILABLE) + write(100) + b(REFRESH, GET_COUNT)
    + b(GET_NAME_AND_SIZE, 0, 1, 0) + b(GET_TIMESTAMP, SAVE_DAT) + read(4096)
    + b(DELETE, SAVE_DAT) + b(RUN_CALLBACKS, RELEASE),
    # Steam fails to start twice, then starts; stats for another game and with a failed result.
    "failed_starts": b(SET_INIT_RESULT, 0, INIT, INIT, SET_INIT_RESULT, 1, INIT)
    + b(QUEUE_STATS, 2, 5, 0, 0, 0) + struct.pack("<Q", 1) + b(QUEUE_STATS, 0x10) + i32(2)
    + struct.pack("<Q", 1) + b(RUN_CALLBACKS, UNLOCK) + number(3) + b(RELEASE),
    # A started gateway whose restart fails, then succeeds and replaces its tracker.
    "restarts": b(INIT) + stats_ok() + b(RUN_CALLBACKS, SET_INIT_RESULT, 0, INIT, UNLOCK)
    + number(5) + b(RUN_CALLBACKS, REFRESH, SET_INIT_RESULT, 1, INIT, UNLOCK) + number(5)
    + stats_ok() + b(RUN_CALLBACKS, UNLOCK) + number(5) + b(RELEASE, INIT, RELEASE),
    # Interfaces missing one after another, the user logged off, odd quotas and results.
    "missing_interfaces": b(SET_LOGGED_ON, 0, SET_INTERFACE_PRESENT, UTILS, 0, INIT)
    + b(SET_INTERFACE_PRESENT, REMOTE_STORAGE, 0, IS_CLOUD_AVAILABLE, REFRESH) + write(10)
    + read(10) + b(DELETE, SAVE_DAT, GET_TIMESTAMP, SAVE_DAT, GET_NAME_AND_SIZE, 0, 0, 0)
    + b(SET_INTERFACE_PRESENT, REMOTE_STORAGE, 1, SET_QUOTA, 1) + i32(-5) + i32(7)
    + b(SET_QUOTA, 2, 0, REFRESH, IS_CLOUD_AVAILABLE) + force("FileWrite", 0) + write(3)
    + force("FileRead", 0) + read(3) + force("GetFileCount", 3) + b(REFRESH)
    + b(GET_NAME_AND_SIZE, 0, 3, 0, GET_NAME_AND_SIZE, 0, 4, 0) + b(SET_INTERFACE_PRESENT,
    USER_STATS, 0) + stats_ok() + b(RUN_CALLBACKS, UNLOCK) + number(9) + b(RELEASE),
    # Long texts from Steam, the other callback form, and payloads 1102 and 1103.
    "long_texts": b(SET_LANGUAGE, 2, 200, 100, INIT, GET_LANGUAGE, SET_RUN_FORM, 1)
    + b(SET_ACHIEVEMENT, 1, 1 | 4 | 8, 255, 255, 3, 255, 255, 4)
    + b(QUEUE_OTHER) + bytes(152) + b(QUEUE_OTHER, 1) + bytes(151) + stats_ok()
    + b(RUN_CALLBACKS, UNLOCK) + number(1) + b(UNLOCK, 255) + i32(-2147483648)
    + b(UNLOCK) + number(36) + b(RELEASE),
}

if __name__ == "__main__":
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
    os.makedirs(folder, exist_ok=True)
    for name, program in SEEDS.items():
        with open(os.path.join(folder, name), "wb") as seed:
            seed.write(program)
