#!/usr/bin/env python3
"""Keeps the documentation's map of the tree true.

  check_docs_map.py --source SOURCE_DIR

Fails, naming each fault, when:
  - a repository path written in backticks in docs/architecture.md is not in the tree: a word
    with a "/" in it or ending in a known extension (a "*" in it must match at least one file);
  - a folder under src/, standin/, host/ or include/ that holds source files, or a source file
    there, is not named there;
  - a path in backticks on any other page (README.md, docs/) that starts at one of the tree's own
    folders (src/, standin/, tests/, ...) is not in the tree;
  - a relative link of README.md or of a page in docs/ leads to no file, or to no heading of it;
  - a page of docs/ is not linked from README.md.

Paths of what the builds and the release lay out (build/, runtimes/, sdk-1.37/, ...) and
placeholders in capitals (STATE/files/) are not the tree's and are not looked for."""
import argparse
import glob
import os
import re
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))), "scripts"))
from markdown_links import LINK, heading_anchors, prose_lines  # noqa: E402

MAP = os.path.join("docs", "architecture.md")
# The folders whose every source folder the map must name, and what counts as a source file.
SOURCE_ROOTS = ("src", "standin", "host", "include")
SOURCE_EXTENSIONS = (".c", ".cpp", ".h", ".def", ".rc")
# A word in backticks ending so names a file of the tree, even without a "/".
KNOWN_EXTENSIONS = (".c", ".cpp", ".h", ".def", ".rc", ".sh", ".py", ".cmake", ".md", ".txt",
                    ".json", ".in", ".expected")
# The tree's own top folders: on the other pages a path is looked for when it starts at one of
# these (a bare file name there may be a player's file or a test's name, not a path).
TREE_FOLDERS = {"src", "standin", "host", "include", "tests", "scripts", "docs", "cmake", "bench",
                "fuzz"}
# First folders of paths that the builds and the release lay out, not the tree.
OUTSIDE_THE_TREE = {"build", "dist", "bin", "runtimes", "sdk-1.37", "sdk-1.6x", "sdk-1.6x-x64"}
PATH_WORD = re.compile(r"^[A-Za-z0-9_.+*/-]+$")
PLACEHOLDER = re.compile(r"^[A-Z][A-Z0-9_]*$")
CODE_SPAN = re.compile(r"`([^`\n]+)`")


def code_words(text):
    """Every word written in backticks outside fenced code, in order."""
    for line in prose_lines(text):
        yield from CODE_SPAN.findall(line)


def repository_path(word):
    """`word` as a path of the tree to look for, or None when it names none."""
    if not PATH_WORD.match(word) or word.startswith("/") or ".." in word:
        return None
    if "/" not in word:
        if not word.endswith(KNOWN_EXTENSIONS):
            return None  # a word, not a path
        if word.startswith(".") and word.count(".") == 1:
            return None  # an extension alone (".def")
    first = word.split("/", 1)[0]
    if first in OUTSIDE_THE_TREE or PLACEHOLDER.match(first):
        return None
    return word


def in_tree(source, path):
    """Whether `path` (a folder when it ends in "/", a pattern when it holds "*") is there."""
    full = os.path.join(source, path)
    if "*" in path:
        return bool(glob.glob(full))
    if path.endswith("/"):
        return os.path.isdir(full)
    return os.path.exists(full)


def source_folders(source):
    """Every folder under SOURCE_ROOTS that holds a source file, repository-relative."""
    folders = []
    for root in SOURCE_ROOTS:
        for folder, _, files in os.walk(os.path.join(source, root)):
            if any(name.endswith(SOURCE_EXTENSIONS) for name in files):
                folders.append(os.path.relpath(folder, source).replace(os.sep, "/"))
    return sorted(folders)


def source_files(source):
    """Every source file under SOURCE_ROOTS, repository-relative."""
    files = []
    for root in SOURCE_ROOTS:
        for folder, _, names in os.walk(os.path.join(source, root)):
            files.extend(
                os.path.relpath(os.path.join(folder, name), source).replace(os.sep, "/")
                for name in names if name.endswith(SOURCE_EXTENSIONS))
    return sorted(files)


def read(path):
    with open(path, encoding="utf-8") as page:
        return page.read()


def map_faults(source):
    text = read(os.path.join(source, MAP))
    faults = []
    named = set()
    for word in code_words(text):
        named.add(word.rstrip("/"))
        path = repository_path(word)
        if path is not None and not in_tree(source, path):
            faults.append("%s names `%s`, which is not in the tree" % (MAP, path))
    for folder in source_folders(source):
        if folder not in named:
            faults.append("%s does not name the source folder `%s/`" % (MAP, folder))
    for path in source_files(source):
        if path not in named:
            faults.append("%s does not name the source file `%s`" % (MAP, path))
    return faults


def pages_of(source):
    """README.md and every page of docs/, repository-relative."""
    return ["README.md"] + sorted(
        os.path.join("docs", name) for name in os.listdir(os.path.join(source, "docs"))
        if name.endswith(".md"))


def page_path_faults(source):
    faults = []
    for page in pages_of(source):
        if page.replace(os.sep, "/") == MAP:
            continue  # checked whole by map_faults
        for word in code_words(read(os.path.join(source, page))):
            path = repository_path(word)
            if (path is not None and path.split("/", 1)[0] in TREE_FOLDERS and "/" in path
                    and not in_tree(source, path)):
                faults.append("%s names `%s`, which is not in the tree" % (page, path))
    return faults


def link_faults(source):
    pages = pages_of(source)
    texts = {page: read(os.path.join(source, page)) for page in pages}
    faults = []
    linked_from_readme = set()
    for page in pages:
        for target in LINK.findall("\n".join(prose_lines(texts[page]))):
            if re.match(r"^[a-z][a-z0-9+.-]*:", target):
                continue  # a URL
            path, _, anchor = target.partition("#")
            resolved = (os.path.normpath(os.path.join(os.path.dirname(page), path)) if path
                        else page).replace(os.sep, "/")
            if not os.path.exists(os.path.join(source, resolved)):
                faults.append("%s links %s, which is not in the tree" % (page, target))
                continue
            if page == "README.md":
                linked_from_readme.add(resolved)
            if anchor and resolved.endswith(".md"):
                text = texts.get(resolved) or read(os.path.join(source, resolved))
                if anchor not in heading_anchors(text):
                    faults.append("%s links %s, but %s has no such heading" %
                                  (page, target, resolved))
    for page in pages[1:]:
        if page.replace(os.sep, "/") not in linked_from_readme:
            faults.append("README.md does not link %s" % page)
    return faults


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", required=True, help="the source tree")
    arguments = parser.parse_args()
    faults = (map_faults(arguments.source) + page_path_faults(arguments.source) +
              link_faults(arguments.source))
    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        print("%d fault(s): write each path as it is in the tree, repository-relative, and name "
              "every source folder and file in %s" % (len(faults), MAP), file=sys.stderr)
        return 1
    print("the map names %d source folders; every path and link it checked is there" %
          len(source_folders(arguments.source)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
