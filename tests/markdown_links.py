#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Copyright The wifi-client developers. MIT licence.
"""Checks that every relative link in Markdown files leads somewhere.

Usage: markdown_links.py ROOT [FILE...]

Without FILEs, the Markdown files git tracks under ROOT are checked (or, in
a tree that is not a git checkout, every *.md under ROOT outside build
directories). A link is relative when it names no scheme (https:, mailto:):
its path, from the linking file's directory (from ROOT when it starts with
/), must be a file or directory that exists, and its #fragment, in a
Markdown file, a heading there (as GitHub makes a heading's anchor). Links
in code (fenced or indented blocks, `code spans`) are text, not links.
Prints each broken link as FILE:LINE: and exits 1 when there is one.
"""

import os
import re
import subprocess
import sys
import urllib.parse

FENCE = re.compile(r"^ {0,3}(`{3,}|~{3,})")
CODE_SPAN = re.compile(r"(`+)(?:.+?)\1")
INLINE_LINK = re.compile(r"\]\(\s*(<[^>]*>|[^)\s]*)(?:\s+(?:\"[^\"]*\"|'[^']*'))?\s*\)")
REFERENCE = re.compile(r"^ {0,3}\[[^\]]+\]:\s*(<[^>]*>|\S+)")
HEADING = re.compile(r"^ {0,3}(#{1,6})\s+(.*?)\s*#*\s*$")
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")
LIST_ITEM = re.compile(r"^\s*(?:[-*+]|\d+[.)])\s")


def markdown_files(root):
    try:
        listed = subprocess.run(["git", "-C", root, "ls-files", "-z", "--", "*.md"],
                                check=True, capture_output=True).stdout
        return [os.path.join(root, name) for name in listed.decode().split("\0") if name]
    except (OSError, subprocess.CalledProcessError):
        found = []
        for directory, subdirs, names in os.walk(root):
            subdirs[:] = [d for d in subdirs if not (d.startswith("build") or d.startswith("."))]
            found += [os.path.join(directory, n) for n in names if n.endswith(".md")]
        return sorted(found)


def text_lines(path):
    """(line number, line, line with its code spans blanked) of the lines
    that are not code."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    fence = None
    previous_blank = True
    in_list = False
    for number, line in enumerate(lines, 1):
        opening = FENCE.match(line)
        if fence is not None:
            if opening and opening.group(1)[0] == fence[0] and len(opening.group(1)) >= len(fence):
                fence = None
            continue
        if opening:
            fence = opening.group(1)
            continue
        blank = not line.strip()
        if LIST_ITEM.match(line):
            in_list = True
        elif not blank and not line.startswith(" "):
            in_list = False
        # An indented block starts after a blank line and goes on through
        # the indented (and blank) lines after it.
        indented_code = line.startswith(("    ", "\t")) and previous_blank and not in_list
        if not indented_code:
            yield number, line, CODE_SPAN.sub(lambda m: " " * len(m.group(0)), line)
        previous_blank = blank or indented_code


def anchor(heading, seen):
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", heading)  # a link's text only
    text = re.sub(r"[`*_~]", lambda m: "_" if m.group(0) == "_" else "", text)
    slug = re.sub(r"[^\w\- ]", "", text.lower()).replace(" ", "-")
    count = seen.get(slug, 0)
    seen[slug] = count + 1
    return slug if count == 0 else f"{slug}-{count}"


def anchors_of(path, cache):
    if path not in cache:
        seen = {}
        cache[path] = {anchor(m.group(2), seen)
                       for _, line, _ in text_lines(path) if (m := HEADING.match(line))}
    return cache[path]


def broken(source, target, root, cache):
    """Why the link from source to target leads nowhere, or None."""
    if target.startswith("<") and target.endswith(">"):
        target = target[1:-1]
    if not target or SCHEME.match(target) or target.startswith("//"):
        return None
    path, _, fragment = target.partition("#")
    path = urllib.parse.unquote(path)
    if not path:
        resolved = source
    elif path.startswith("/"):
        resolved = os.path.join(root, path.lstrip("/"))
    else:
        resolved = os.path.join(os.path.dirname(source), path)
    if not os.path.exists(resolved):
        return "no such file"
    if fragment and resolved.endswith(".md") and os.path.isfile(resolved):
        if urllib.parse.unquote(fragment).lower() not in anchors_of(resolved, cache):
            return f"no heading #{fragment} there"
    return None


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    root = argv[1]
    files = argv[2:] or markdown_files(root)
    cache = {}
    links = 0
    failures = 0
    for source in files:
        for number, _, line in text_lines(source):
            targets = [m.group(1) for m in INLINE_LINK.finditer(line)]
            if (m := REFERENCE.match(line)):
                targets.append(m.group(1))
            for target in targets:
                links += 1
                why = broken(source, target, root, cache)
                if why:
                    failures += 1
                    print(f"{os.path.relpath(source, root)}:{number}: broken link {target}: {why}")
    print(f"{links} links in {len(files)} Markdown files, {failures} broken")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
