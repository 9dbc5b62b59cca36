#!/usr/bin/env python3
"""How this project reads a Markdown page's links: one reading for the documentation's map
(tests/docs/check_docs_map.py), the release that ships the pages (scripts/make_package.py) and
the check that every link of a shipped page leads inside the archive (tests/package)."""
import re

# A link's target: [text](target).
LINK = re.compile(r"\[[^\]\n]*\]\(([^)\s]+)\)")
FENCE = re.compile(r"^\s*(```|~~~)")


def prose_lines(text):
    """The lines of a Markdown text outside fenced code blocks."""
    inside = False
    for line in text.splitlines():
        if FENCE.match(line):
            inside = not inside
            continue
        if not inside:
            yield line


def links(text):
    """Every link target of a page, outside fenced code, in order."""
    return LINK.findall("\n".join(prose_lines(text)))


def heading_anchors(text):
    """The anchors a Markdown renderer gives the page's headings (GitHub's rule)."""
    anchors = set()
    seen = {}
    for line in prose_lines(text):
        match = re.match(r"^#{1,6}\s+(.*?)\s*#*\s*$", line)
        if not match:
            continue
        slug = re.sub(r"[^\w\- ]", "", match.group(1).lower()).replace(" ", "-")
        count = seen.get(slug, 0)
        seen[slug] = count + 1
        anchors.add(slug if count == 0 else "%s-%d" % (slug, count))
    return anchors
