#!/usr/bin/env python3
"""Checks that the stand-in runtime is built from its own declarations of Steam alone.

The library's declarations (src/) and the stand-in's (standin/contract/) must stay apart: a
stand-in that saw the library's headers could share a fault with them. Fails when a stand-in
source is compiled with an include path into src/, or includes a file by a path that climbs
out of standin/.
"""
import argparse
import json
import os
import re
import shlex
import sys

INCLUDE_FLAGS = ("-I", "-isystem", "-iquote", "-idirafter")
CLIMBING_INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*[<"][^>"\n]*\.\./[^\n]*', re.MULTILINE)


def include_paths(entry):
    """The include directories a compile command names, absolute."""
    words = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    paths = []
    for index, word in enumerate(words):
        for flag in INCLUDE_FLAGS:
            if word == flag and index + 1 < len(words):
                paths.append(words[index + 1])
            elif word.startswith(flag) and word != flag:
                paths.append(word[len(flag):])
    return [os.path.normpath(os.path.join(entry["directory"], path)) for path in paths]


def inside(path, folder):
    return path == folder or path.startswith(folder + os.sep)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", required=True, help="build folder with compile_commands.json")
    parser.add_argument("--source", required=True, help="the source tree")
    args = parser.parse_args()
    source = os.path.realpath(args.source)
    standin = os.path.join(source, "standin")
    library = os.path.join(source, "src")

    with open(os.path.join(args.build, "compile_commands.json"), encoding="utf-8") as file:
        entries = json.load(file)
    problems = []
    checked = set()
    for entry in entries:
        path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
        if not inside(path, standin):
            continue
        checked.add(path)
        for directory in include_paths(entry):
            if inside(directory, library):
                problems.append(f"{os.path.relpath(path, source)}: include path {directory}")

    for folder, _, names in os.walk(standin):
        for name in sorted(names):
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.join(folder, name)
            with open(path, encoding="utf-8") as file:
                for match in CLIMBING_INCLUDE.finditer(file.read()):
                    problems.append(f"{os.path.relpath(path, source)}: {match.group(0).strip()}")

    if not checked:
        problems.append("no stand-in source in the compile commands")
    for problem in problems:
        print(f"stand-in reaches outside itself: {problem}", file=sys.stderr)
    if problems:
        return 1
    print(f"stand-in apart: {len(checked)} compiled sources, no include path into src/")
    return 0


if __name__ == "__main__":
    sys.exit(main())
