#!/usr/bin/env python3
"""Checks the include and link order of the tree against cmake/layers.txt.

Usage: check_layers.py ROOT LAYERS TARGETS

The tree's libraries live in ROOT/vestra/<dir>/; LAYERS and the messages name them by <dir>.
TARGETS is written by CMake at configure time: one line per library or program of the tree,
"name|directory|direct dependencies separated by ;". For every source and header of a directory
(and of its subdirectories that are no target of their own), each `#include "vestra/dir/.../X.h"`
of another directory of the tree must name a directory that

  1. has a lower rank in LAYERS, and
  2. is a library the directory's target depends on, directly or through another library,

and must not name a header of that directory's internal/ folder (private to the directory).

Every CMake dependency between two targets of the tree must go to a lower rank, and every
directory with sources must be listed in LAYERS. Prints one line per violation; exit 1 if any.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SOURCE_EXTENSIONS = (".h", ".hpp", ".cpp", ".cc")


def read_layers(path):
    rank = {}
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(l for l in f if l.strip() and not l.lstrip().startswith("#")):
            for d in line.split():
                rank[d] = n
    return rank


def read_targets(path, root):
    targets = {}  # name -> (dir, deps)
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line:
                continue
            name, directory, deps = (line.split("|") + ["", ""])[:3]
            rel = os.path.relpath(directory, os.path.join(root, "vestra")).replace(os.sep, "/")
            targets[name] = (rel, [d for d in deps.split(";") if d])
    return targets


def main(argv):
    repo, layers_path, targets_path = argv[1:4]
    root = os.path.join(repo, "vestra")
    rank = read_layers(layers_path)
    targets = read_targets(targets_path, repo)
    by_dir = {d: name for name, (d, _) in targets.items()}
    problems = []

    def closure(name, seen=None):
        seen = set() if seen is None else seen
        for dep in targets.get(name, ("", []))[1]:
            if dep in targets and dep not in seen:
                seen.add(dep)
                closure(dep, seen)
        return seen

    def sources_of(d):
        """The sources of directory d and of its subdirectories that are no target of their own."""
        out = []
        for here, dirs, files in os.walk(os.path.join(root, d)):
            rel = os.path.relpath(here, root).replace(os.sep, "/")
            dirs[:] = sorted(x for x in dirs if f"{rel}/{x}" not in by_dir)
            out += [f"{rel}/{f}" for f in sorted(files) if f.endswith(SOURCE_EXTENSIONS)]
        return out

    def owner(header):
        """The directory of the tree that holds `header` (the longest matching directory)."""
        d = os.path.dirname(header)
        while d:
            if d in by_dir:
                return d
            d = os.path.dirname(d)
        return None

    for name, (d, deps) in sorted(targets.items()):
        if d not in rank:
            problems.append(f"{d}: not listed in {layers_path}")
            continue
        for dep in deps:
            if dep in targets:
                dd = targets[dep][0]
                if dd in rank and rank[dd] >= rank[d]:
                    problems.append(f"{d}: links {dep} ({dd}), which is not below it")
        reachable = {targets[t][0] for t in closure(name)}
        for entry in sources_of(d):
            path = os.path.join(root, entry)
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            for m in INCLUDE.finditer(text):
                spelled = m.group(1)
                if not spelled.startswith("vestra/"):
                    continue  # a header of a dependency outside the tree
                header = spelled[len("vestra/"):]
                if not os.path.isfile(os.path.join(root, header)):
                    continue
                other = owner(header)
                if other is None or other == d:
                    continue
                line = text.count("\n", 0, m.start()) + 1
                where = f"vestra/{entry}:{line}"
                if "/internal/" in header:
                    problems.append(f"{where}: includes {header}, which is private to {other}")
                    continue
                if other not in rank or rank[other] >= rank[d]:
                    problems.append(f"{where}: includes {header} of {other}, which is not below {d}")
                elif other not in reachable:
                    problems.append(f"{where}: includes {header} of {other}, which {name} does not link")
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} layering violation(s); the order is in {layers_path} and docs/building.md")
        return 1
    print(f"layering: {len(targets)} directories in order")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
