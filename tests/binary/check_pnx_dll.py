#!/usr/bin/env python3
"""Checks the built pnx.dll as the game and the runtime see it, and the library's own objects.

  check_pnx_dll.py --dll pnx.dll --binding accessors|client|flat --objects LIST --objdump OBJDUMP --nm NM

pnx.dll is read as a PE file here, by its headers and tables; the objects named one per line in
LIST are read with the toolchain's objdump and nm. Prints each finding and exits 1 if any."""
import argparse
import os
import struct
import subprocess
import sys

# What pnx.dll may import from steam_api.dll, by binding: the accessors of runtimes up to SDK
# 1.36, the three exports that reach the client of runtimes of SDK 1.37, or today's flat start
# and getter.
STEAM_API = {
    "SteamAPI_Init", "SteamAPI_Shutdown", "SteamAPI_RunCallbacks", "SteamAPI_RegisterCallback",
    "SteamAPI_UnregisterCallback",
}
CONTRACT = {
    "accessors": STEAM_API | {"SteamUserStats", "SteamRemoteStorage", "SteamUser", "SteamUtils",
                              "SteamApps"},
    "client": STEAM_API | {"SteamInternal_CreateInterface", "SteamAPI_GetHSteamUser",
                           "SteamAPI_GetHSteamPipe"},
    # Today's runtimes: no SteamAPI_Init, a start told the versions, the user and one getter.
    "flat": (STEAM_API - {"SteamAPI_Init"}) | {"SteamInternal_SteamAPI_Init",
                                               "SteamAPI_GetHSteamUser",
                                               "SteamInternal_FindOrCreateUserInterface"},
}
# The most the file may weigh.
MAX_BYTES = 26 * 1024
# Everything else pnx.dll may import, by DLL: what the library calls of Windows (debugger output,
# finding the loaded runtime, raising out-of-memory) and of the C runtime (the heap and the
# memory functions the compiler emits). A new import is a decision: add it here, on purpose.
EXPECTED_IMPORTS = {
    "kernel32.dll": {"GetModuleHandleExW", "OutputDebugStringA", "RaiseException"},
    "msvcrt.dll": {"malloc", "free", "memchr", "memcmp"},
}
# The entry point's whole code: mov eax, 1 (TRUE); ret 12 (__stdcall, three arguments).
ENTRY_CODE = bytes([0xB8, 0x01, 0x00, 0x00, 0x00, 0xC2, 0x0C, 0x00])
# Sections that hold code or tables run at load or unload.
LOAD_TIME_SECTION_PREFIXES = (".ctors", ".dtors", ".init_array", ".fini_array", ".CRT", ".tls")
TLS_DIRECTORY = 9

IMAGE_FILE_MACHINE_I386 = 0x14C
IMAGE_FILE_DLL = 0x2000
PE32_MAGIC = 0x10B
IMAGE_SCN_MEM_EXECUTE = 0x20000000


class PeFile:
    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise ValueError("no MZ header")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        (self.machine, sections, _, _, _, optional_size,
         self.characteristics) = struct.unpack_from("<HHIIIHH", data, pe + 4)
        optional = pe + 24
        self.magic = struct.unpack_from("<H", data, optional)[0]
        self.entry = struct.unpack_from("<I", data, optional + 16)[0]
        directories = optional + 96  # PE32: the data directories follow 96 bytes of fields
        self.directories = [struct.unpack_from("<II", data, directories + 8 * i)
                            for i in range(16)]
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            name, vsize, rva, raw_size, raw_offset = struct.unpack_from("<8sIIII", data,
                                                                       table + 40 * i)
            flags = struct.unpack_from("<I", data, table + 40 * i + 36)[0]
            self.sections.append((name.rstrip(b"\0").decode(), rva, max(vsize, raw_size),
                                  raw_offset, flags))

    def section_of(self, rva):
        for section in self.sections:
            if section[1] <= rva < section[1] + section[2]:
                return section
        raise ValueError("RVA 0x%x is in no section" % rva)

    def offset(self, rva):
        _, start, _, raw, _ = self.section_of(rva)
        return raw + rva - start

    def u16(self, rva):
        return struct.unpack_from("<H", self.data, self.offset(rva))[0]

    def u32(self, rva):
        return struct.unpack_from("<I", self.data, self.offset(rva))[0]

    def text(self, rva):
        start = self.offset(rva)
        return self.data[start:self.data.index(b"\0", start)].decode("latin-1")

    def exports(self):
        """(ordinal, name, function RVA) for every exported name, and the number of functions."""
        rva, size = self.directories[0]
        if rva == 0:
            return [], 0, (0, 0)
        base, functions, names, function_table, name_table, ordinal_table = struct.unpack_from(
            "<IIIIII", self.data, self.offset(rva) + 16)
        found = []
        for i in range(names):
            index = self.u16(ordinal_table + 2 * i)
            found.append((base + index, self.text(self.u32(name_table + 4 * i)),
                          self.u32(function_table + 4 * index)))
        return found, functions, (rva, size)

    def imports(self):
        """{dll name: [imported names, or '#ordinal' for an import by ordinal]}."""
        rva = self.directories[1][0]
        found = {}
        while True:
            lookup, _, _, name, thunks = struct.unpack_from("<IIIII", self.data, self.offset(rva))
            if name == 0:
                return found
            entries = found.setdefault(self.text(name), [])
            thunk = lookup or thunks
            while True:
                value = self.u32(thunk)
                if value == 0:
                    break
                entries.append("#%d" % (value & 0xFFFF) if value & 0x80000000
                               else self.text(value + 2))
                thunk += 4
            rva += 20


def check_dll(path, binding, fail):
    with open(path, "rb") as dll:
        pe = PeFile(dll.read())
    if pe.machine != IMAGE_FILE_MACHINE_I386 or pe.magic != PE32_MAGIC:
        fail("not PE32 for i386: machine 0x%x, optional header magic 0x%x"
             % (pe.machine, pe.magic))
    if not pe.characteristics & IMAGE_FILE_DLL:
        fail("the file is not marked as a DLL")

    exports, functions, (export_rva, export_size) = pe.exports()
    if functions != 1 or [(o, n) for o, n, _ in exports] != [(1, "tarvo_steam_init")]:
        fail("exports %s (%d functions); only tarvo_steam_init at ordinal 1 belongs there"
             % ([(o, n) for o, n, _ in exports], functions))
    for _, name, target in exports:
        if export_rva <= target < export_rva + export_size:
            fail("%s is forwarded elsewhere" % name)
        elif not pe.section_of(target)[4] & IMAGE_SCN_MEM_EXECUTE:
            fail("%s does not point into code" % name)

    imports = pe.imports()
    expected = dict(EXPECTED_IMPORTS, **{"steam_api.dll": CONTRACT[binding]})
    found = {dll_name.lower(): set(names) for dll_name, names in imports.items()}
    for dll_name in sorted(set(found) | set(expected)):
        extra = sorted(found.get(dll_name, set()) - expected.get(dll_name, set()))
        missing = sorted(expected.get(dll_name, set()) - found.get(dll_name, set()))
        if extra:
            fail("imports from %s beyond the expected list: %s" % (dll_name, ", ".join(extra)))
        if missing and dll_name == "steam_api.dll":
            fail("does not import from steam_api.dll: %s" % ", ".join(missing))

    # Loading runs nothing of the library's own: an entry point that only returns TRUE, no TLS
    # callbacks, no initializer or terminator tables.
    if pe.data[pe.offset(pe.entry):pe.offset(pe.entry) + len(ENTRY_CODE)] != ENTRY_CODE:
        fail("the entry point at 0x%x does more than return TRUE: %s" % (
            pe.entry, pe.data[pe.offset(pe.entry):pe.offset(pe.entry) + 16].hex(" ")))
    if pe.directories[TLS_DIRECTORY] != (0, 0):
        fail("has a TLS directory: callbacks may run at load")
    for name, _, _, _, _ in pe.sections:
        if name.startswith(LOAD_TIME_SECTION_PREFIXES):
            fail("has a section %s: code run at load or unload" % name)
    if len(pe.data) > MAX_BYTES:
        fail("weighs %d bytes, more than %d" % (len(pe.data), MAX_BYTES))
    return imports


# Sections that make the loader or the C runtime run code at load or unload, and the functions
# that register code to run at exit.
LOAD_TIME_SECTIONS = (".ctors", ".dtors", ".init_array", ".fini_array", ".CRT$X")
EXIT_REGISTRATION = ("_atexit", "___cxa_atexit", "__onexit", "atexit", "__cxa_atexit")


def check_objects(paths, objdump, nm, fail):
    for path in paths:
        headers = subprocess.run([objdump, "-h", path], check=True, capture_output=True,
                                 text=True).stdout
        for line in headers.splitlines():
            fields = line.split()
            if len(fields) > 1 and fields[0].isdigit() and fields[1].startswith(LOAD_TIME_SECTIONS):
                fail("%s has a section %s: code run at load or unload" % (path, fields[1]))
        undefined = subprocess.run([nm, "-u", path], check=True, capture_output=True,
                                   text=True).stdout.split()
        for symbol in EXIT_REGISTRATION:
            if symbol in undefined:
                fail("%s registers code to run at exit (%s)" % (path, symbol))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dll", required=True)
    parser.add_argument("--binding", required=True, choices=sorted(CONTRACT))
    parser.add_argument("--objects", required=True, help="file naming the library's objects")
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--nm", required=True)
    args = parser.parse_args()

    findings = []
    imports = check_dll(args.dll, args.binding, findings.append)
    with open(args.objects) as listing:
        objects = [line.strip() for line in listing if line.strip()]
    if not objects:
        findings.append("no library objects to check")
    check_objects(objects, args.objdump, args.nm, findings.append)

    for dll_name, names in sorted(imports.items()):
        print("imports %s: %s" % (dll_name, " ".join(sorted(names))))
    others = sum(len(names) for dll_name, names in imports.items()
                 if dll_name.lower() != "steam_api.dll")
    print("imported functions besides steam_api.dll's: %d" % others)
    print("size of %s: %d bytes" % (args.dll, os.path.getsize(args.dll)))
    print("checked %s and %d library objects" % (args.dll, len(objects)))
    for finding in findings:
        print("FAIL:", finding)
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
