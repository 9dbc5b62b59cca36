#!/usr/bin/env python3
"""Every relative link of every page in the release archive leads inside the archive.

  check_links.py ARCHIVE
  check_links.py --package SOURCE_DIR BUILD_DIR BUILD64_DIR
      the second form first packages the builds at hand (scripts/make_package.py) into a folder
      of its own, then checks that archive

Fails, naming the page and the link, when a relative link of a shipped .md page leads to no
entry of the archive, out of the archive's folder, or to a heading its page does not have
(GitHub's anchors, as docs_map reads them)."""
import os
import posixpath
import re
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "scripts"))
from markdown_links import heading_anchors, links  # noqa: E402

URL = re.compile(r"^[a-z][a-z0-9+.-]*:")


def faults_of(archive):
    with zipfile.ZipFile(archive) as package:
        names = set(package.namelist())
        pages = {name: package.read(name).decode("utf-8") for name in names
                 if name.endswith(".md")}
    faults = []
    checked = 0
    for page in sorted(pages):
        top = page.split("/", 1)[0]
        for target in links(pages[page]):
            if URL.match(target):
                continue
            checked += 1
            path, _, anchor = target.partition("#")
            resolved = posixpath.normpath(posixpath.join(posixpath.dirname(page), path)) \
                if path else page
            if not resolved.startswith(top + "/"):
                faults.append("%s links %s, which leads out of the archive's folder" %
                              (page, target))
            elif resolved not in names:
                faults.append("%s links %s, which is not in the archive" % (page, target))
            elif anchor and resolved.endswith(".md") and \
                    anchor not in heading_anchors(pages[resolved]):
                faults.append("%s links %s, but %s has no such heading" %
                              (page, target, resolved))
    return faults, len(pages), checked


def main():
    arguments = sys.argv[1:]
    if len(arguments) == 4 and arguments[0] == "--package":
        source, build, build64 = arguments[1:]
        with tempfile.TemporaryDirectory() as out:
            made = subprocess.run(
                [sys.executable, os.path.join(source, "scripts", "make_package.py"), build,
                 build64, out], stdout=subprocess.PIPE, check=False, text=True)
            if made.returncode != 0:
                print("check_links: make_package.py failed (status %d)" % made.returncode,
                      file=sys.stderr)
                return 1
            return report(made.stdout.strip())
    if len(arguments) == 1:
        return report(arguments[0])
    print(__doc__.strip(), file=sys.stderr)
    return 2


def report(archive):
    faults, pages, checked = faults_of(archive)
    for fault in faults:
        print("FAIL: %s" % fault, file=sys.stderr)
    if faults:
        print("%d link(s) of the release's pages lead nowhere in %s" %
              (len(faults), os.path.basename(archive)), file=sys.stderr)
        return 1
    print("%s: %d pages, %d relative links, each to a file (and heading) in the archive" %
          (os.path.basename(archive), pages, checked))
    return 0


if __name__ == "__main__":
    sys.exit(main())
