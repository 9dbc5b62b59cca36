#!/usr/bin/env python3
"""Lays the release archive out from a Win32 build, byte for byte the same for the same inputs.

  make_package.py BUILD_DIR BUILD64_DIR OUT_DIR
      writes OUT_DIR/pnx-VERSION-win32.zip from the win32 build BUILD_DIR and the 64-bit files
      of the win64 build BUILD64_DIR, and prints its path

Entries are sorted, dated 1980-01-01, with fixed permissions, so the archive depends only on the
files' contents. SHA256SUMS inside lists every other entry."""
import hashlib
import os
import re
import sys
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RUNTIMES = ("layout-a", "layout-b", "layout-c", "layout-d", "unversioned")


def version():
    with open(os.path.join(ROOT, "CMakeLists.txt")) as cmake:
        return re.search(r"project\(pnx VERSION ([0-9.]+)", cmake.read()).group(1)


def contents(build, build64):
    """(path in the archive, file on disk) for everything the release holds."""
    bin_dir = os.path.join(build, "bin")
    bin64_dir = os.path.join(build64, "bin")
    files = [
        ("pnx.dll", os.path.join(bin_dir, "pnx.dll")),
        ("sdk-1.37/pnx.dll", os.path.join(bin_dir, "sdk-1.37", "pnx.dll")),
        ("sdk-1.6x/pnx.dll", os.path.join(bin_dir, "sdk-1.6x", "pnx.dll")),
        ("pnx-host.exe", os.path.join(bin_dir, "pnx-host.exe")),
        ("include/pnx/steam_gateway.h", os.path.join(ROOT, "include", "pnx", "steam_gateway.h")),
        ("README.md", os.path.join(ROOT, "README.md")),
        ("offline_guide.md", os.path.join(ROOT, "docs", "offline_guide.md")),
    ]
    for runtime in RUNTIMES:
        files.append(("runtimes/%s/steam_api.dll" % runtime,
                      os.path.join(bin_dir, "runtimes", runtime, "steam_api.dll")))
    files.append(("runtimes/steamclient/steamclient.dll",
                  os.path.join(bin_dir, "runtimes", "steamclient", "steamclient.dll")))
    # The 64-bit files: pnx.dll for Valve's 64-bit flat runtimes, and the stand-in
    # steamclient64.dll those runtimes load as Steam.
    files.append(("sdk-1.6x-x64/pnx.dll", os.path.join(bin64_dir, "pnx.dll")))
    files.append(("runtimes/steamclient64/steamclient64.dll",
                  os.path.join(bin64_dir, "runtimes", "steamclient64", "steamclient64.dll")))
    return sorted(files)


def entry(name, data):
    info = zipfile.ZipInfo(name, date_time=(1980, 1, 1, 0, 0, 0))
    info.compress_type = zipfile.ZIP_DEFLATED
    info.external_attr = 0o644 << 16
    info.create_system = 3  # the same whatever system builds it
    return info, data


def main():
    if len(sys.argv) != 4:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    build, build64, out = sys.argv[1:]
    top = "pnx-%s-win32" % version()
    entries, sums = [], []
    for name, path in contents(build, build64):
        if not os.path.isfile(path):
            print("make_package: missing %s (build the win32 and win64 presets first)" % path,
                  file=sys.stderr)
            return 1
        with open(path, "rb") as source:
            data = source.read()
        sums.append("%s  %s\n" % (hashlib.sha256(data).hexdigest(), name))
        entries.append(entry("%s/%s" % (top, name), data))
    entries.append(entry("%s/SHA256SUMS" % top, "".join(sums).encode()))
    os.makedirs(out, exist_ok=True)
    archive = os.path.join(out, top + ".zip")
    with zipfile.ZipFile(archive, "w") as package:
        for info, data in sorted(entries, key=lambda pair: pair[0].filename):
            package.writestr(info, data, compresslevel=9)
    print(archive)
    return 0


if __name__ == "__main__":
    sys.exit(main())
