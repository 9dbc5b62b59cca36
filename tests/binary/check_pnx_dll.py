#!/usr/bin/env python3
"""Checks the built pnx.dll as the game and the runtime see it, and the library's own objects.

  check_pnx_dll.py --dll pnx.dll --binding accessors|client|flat --objects LIST --objdump OBJDUMP --nm NM

pnx.dll is read as a PE file here, by its headers and tables: PE32 for i386, importing from
steam_api.dll, or PE32+ for AMD64, importing the same names from steam_api64.dll. The objects
named one per line in LIST are read with the toolchain's objdump and nm. Prints each finding and
exits 1 if any."""
import argparse
import os
import struct
import subprocess
import sys

# What pnx.dll may import from steam_api.dll, by binding: the accessors of runtimes up to SDK
# 1.36, the three exports that reach the client of runtimes of SDK 1.37, or the flat build's start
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
    # Flat runtimes: no SteamAPI_Init, a start told the versions, the user and one getter.
    "flat": (STEAM_API - {"SteamAPI_Init"}) | {"SteamInternal_SteamAPI_Init",
                                               "SteamAPI_GetHSteamUser",
                                               "SteamInternal_FindOrCreateUserInterface"},
}
# Everything else pnx.dll may import, by DLL: what the library calls of Windows (debugger output,
# finding the loaded runtime, raising out-of-memory) and of the C runtime (the heap and the
# memory functions the compiler emits). A new import is a decision: add it here, on purpose.
EXPECTED_IMPORTS = {
    "kernel32.dll": {"GetModuleHandleExW", "OutputDebugStringA", "RaiseException"},
    "msvcrt.dll": {"malloc", "free", "memchr", "memcmp"},
}
# Sections that hold code or tables run at load or unload.
LOAD_TIME_SECTION_PREFIXES = (".ctors", ".dtors", ".init_array", ".fini_array", ".CRT", ".tls")
TLS_DIRECTORY = 9

IMAGE_FILE_MACHINE_I386 = 0x14C
IMAGE_FILE_MACHINE_AMD64 = 0x8664
IMAGE_FILE_DLL = 0x2000
PE32_MAGIC = 0x10B
PE32_PLUS_MAGIC = 0x20B
IMAGE_SCN_MEM_EXECUTE = 0x20000000
RESOURCE_DIRECTORY = 2
RT_VERSION = 16
VS_FIXEDFILEINFO_SIGNATURE = 0xFEEF04BD


class Machine:
    """What differs between the 32-bit and the 64-bit pnx.dll."""

    def __init__(self, name, magic, runtime, entry_code, max_bytes):
        self.name = name
        self.magic = magic
        self.runtime = runtime  # the DLL the contract's names are imported from
        self.entry_code = entry_code  # the entry point's whole code
        self.max_bytes = max_bytes  # the most the file may weigh


MACHINES = {
    # mov eax, 1 (TRUE); ret 12 (__stdcall, three arguments).
    IMAGE_FILE_MACHINE_I386: Machine("i386", PE32_MAGIC, "steam_api.dll",
                                     bytes([0xB8, 0x01, 0x00, 0x00, 0x00, 0xC2, 0x0C, 0x00]),
                                     26 * 1024),
    # mov eax, 1 (TRUE); ret (one convention, the caller cleans up). x64 code is longer, and the
    # unwind tables (.pdata, .xdata) are part of it.
    IMAGE_FILE_MACHINE_AMD64: Machine("AMD64", PE32_PLUS_MAGIC, "steam_api64.dll",
                                      bytes([0xB8, 0x01, 0x00, 0x00, 0x00, 0xC3]), 30 * 1024),
}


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
        # The data directories follow 96 bytes of fields in PE32, 112 in PE32+, whose image base
        # and stack and heap sizes are 8 bytes wide; so are PE32+'s import thunks.
        wide = self.magic == PE32_PLUS_MAGIC
        directories = optional + (112 if wide else 96)
        self.thunk_size = 8 if wide else 4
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
            ordinal_flag = 1 << (8 * self.thunk_size - 1)
            while True:
                value = self.u32(thunk)
                if self.thunk_size == 8:
                    value |= self.u32(thunk + 4) << 32
                if value == 0:
                    break
                entries.append("#%d" % (value & 0xFFFF) if value & ordinal_flag
                               else self.text(value + 2))
                thunk += self.thunk_size
            rva += 20

    def version_resource(self):
        """The bytes of the first RT_VERSION resource, or None."""
        root = self.directories[RESOURCE_DIRECTORY][0]
        if root == 0:
            return None

        def entries(directory):
            named, numbered = struct.unpack_from("<HH", self.data, self.offset(directory) + 12)
            for i in range(named + numbered):
                ident, target = struct.unpack_from("<II", self.data,
                                                   self.offset(directory) + 16 + 8 * i)
                yield ident, target

        for ident, target in entries(root):
            if ident != RT_VERSION or not target & 0x80000000:
                continue
            # Below the type, the names, then each name's languages: the first name's first
            # language is the data.
            names = root + (target & 0x7FFFFFFF)
            found = next(entries(names), None)
            if found is None or not found[1] & 0x80000000:
                return None
            found = next(entries(root + (found[1] & 0x7FFFFFFF)), None)
            if found is None or found[1] & 0x80000000:
                return None
            data_rva, size = struct.unpack_from("<II", self.data,
                                                self.offset(root + found[1]))
            start = self.offset(data_rva)
            return self.data[start:start + size]
        return None


def check_dll(path, binding, fail):
    with open(path, "rb") as dll:
        pe = PeFile(dll.read())
    machine = MACHINES.get(pe.machine)
    if machine is None or pe.magic != machine.magic:
        fail("neither PE32 for i386 nor PE32+ for AMD64: machine 0x%x, optional header magic 0x%x"
             % (pe.machine, pe.magic))
        machine = MACHINES[IMAGE_FILE_MACHINE_I386]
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
    expected = dict(EXPECTED_IMPORTS, **{machine.runtime: CONTRACT[binding]})
    found = {dll_name.lower(): set(names) for dll_name, names in imports.items()}
    for dll_name in sorted(set(found) | set(expected)):
        extra = sorted(found.get(dll_name, set()) - expected.get(dll_name, set()))
        missing = sorted(expected.get(dll_name, set()) - found.get(dll_name, set()))
        if extra:
            fail("imports from %s beyond the expected list: %s" % (dll_name, ", ".join(extra)))
        if missing and dll_name == machine.runtime:
            fail("does not import from %s: %s" % (machine.runtime, ", ".join(missing)))

    # Loading runs nothing of the library's own: an entry point that only returns TRUE, no TLS
    # callbacks, no initializer or terminator tables.
    entry_code = machine.entry_code
    if pe.data[pe.offset(pe.entry):pe.offset(pe.entry) + len(entry_code)] != entry_code:
        fail("the entry point at 0x%x does more than return TRUE: %s" % (
            pe.entry, pe.data[pe.offset(pe.entry):pe.offset(pe.entry) + 16].hex(" ")))
    if pe.directories[TLS_DIRECTORY] != (0, 0):
        fail("has a TLS directory: callbacks may run at load")
    for name, _, _, _, _ in pe.sections:
        if name.startswith(LOAD_TIME_SECTION_PREFIXES):
            fail("has a section %s: code run at load or unload" % name)
    if len(pe.data) > machine.max_bytes:
        fail("weighs %d bytes, more than %d" % (len(pe.data), machine.max_bytes))

    # The version resource Windows shows in the file's properties: VS_VERSION_INFO, then its
    # fixed part after the key (UTF-16, NUL-ended) and padding to 4 bytes.
    version = pe.version_resource()
    key = "VS_VERSION_INFO\0".encode("utf-16-le")
    fixed = (6 + len(key) + 3) // 4 * 4
    if version is None:
        fail("has no version resource")
    elif (version[6:6 + len(key)] != key or len(version) < fixed + 4 or
          struct.unpack_from("<I", version, fixed)[0] != VS_FIXEDFILEINFO_SIGNATURE):
        fail("its version resource is not a VS_VERSION_INFO with its fixed file information")
    print("machine %s, imports the contract from %s" % (machine.name, machine.runtime))
    return imports, machine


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
    imports, machine = check_dll(args.dll, args.binding, findings.append)
    with open(args.objects) as listing:
        objects = [line.strip() for line in listing if line.strip()]
    if not objects:
        findings.append("no library objects to check")
    check_objects(objects, args.objdump, args.nm, findings.append)

    for dll_name, names in sorted(imports.items()):
        print("imports %s: %s" % (dll_name, " ".join(sorted(names))))
    others = sum(len(names) for dll_name, names in imports.items()
                 if dll_name.lower() != machine.runtime)
    print("imported functions besides %s's: %d" % (machine.runtime, others))
    print("size of %s: %d bytes" % (args.dll, os.path.getsize(args.dll)))
    print("checked %s and %d library objects" % (args.dll, len(objects)))
    for finding in findings:
        print("FAIL:", finding)
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
