#!/usr/bin/env python3
"""Lays the release archive out from a Win32 build, byte for byte the same for the same inputs.

  make_package.py BUILD_DIR BUILD64_DIR OUT_DIR
      writes OUT_DIR/pnx-VERSION-win32.zip from the win32 build BUILD_DIR and the 64-bit files
      of the win64 build BUILD64_DIR, and prints its path

Besides the binaries and the public header the archive holds README.md and every file it links,
and every file the pages among those link, and so on, each at its path in the tree, so a relative
link resolves inside the archive as it does in the tree. Entries are sorted, dated 1980-01-01,
with fixed permissions, so the archive depends only on the files' contents. SHA256SUMS inside
lists every other entry."""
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


# A page's links are read as docs_map reads them in the tree (outside fenced code).
sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import markdown_links  # noqa: E402


def links(text):
    """The relative link targets of a Markdown text, without anchors."""
    for target in markdown_links.links(text):
        path = target.partition("#")[0]
        if path and not re.match(r"^[a-z][a-z0-9+.-]*:", target):
            yield path


def documents():
    """README.md and every file it links, followed through the pages among them: their paths in
    the tree, which are their paths in the archive."""
    found, pending = set(), [("README.md", None)]
    while pending:
        path, page = pending.pop()
        if path in found:
            continue
        full = os.path.join(ROOT, path)
        if path.startswith("..") or not os.path.isfile(full):
            raise ValueError("%s links %s, which is no file of the tree" % (page, path))
        found.add(path)
        if path.endswith(".md"):
            with open(full, encoding="utf-8") as text:
                for target in links(text.read()):
                    linked = os.path.normpath(os.path.join(os.path.dirname(path), target))
                    pending.append((linked.replace(os.sep, "/"), path))
    return sorted(found)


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
    # The documentation: the README and what it links, the header among them.
    shipped = {name for name, _ in files}
    files.extend((path, os.path.join(ROOT, path)) for path in documents() if path not in shipped)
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
    try:
        files = contents(build, build64)
    except ValueError as fault:
        print("make_package: %s" % fault, file=sys.stderr)
        return 1
    for name, path in files:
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
