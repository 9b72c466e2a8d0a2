#!/usr/bin/env python3
"""Checks that the image's sources include one way only: down the floors.

Every folder of the image is a floor.  A file may include headers of its own
folder and of folders below it, never of a folder above.  Within a folder,
modules (a header and its source share a stem) must not include each other
in a circle either.  boot/ (real-mode code of its own), efi/ (the UEFI
application, which includes startup/ for the hand-over record), check/ and tools/
are outside the image and are not looked at.

    tools/check_includes.py [ROOT]

prints every upward include and every circle and exits 1 when there is any.
"""
import os
import re
import sys

# Bottom to top.  A folder may include only from its own floor or below.
FLOORS = ["hw", "startup", "state", "console", "paging", "acpi", "memmap", "chipset", "usb",
          "sysinfo", "errors", "algos", "config", "control"]

SOURCE_SUFFIXES = (".h", ".cpp", ".S")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def floor_of(path):
    """The floor number of a path's folder, or None outside the floors."""
    top = path.split("/", 1)[0]
    return FLOORS.index(top) if top in FLOORS else None


def module_of(path):
    """folder/stem: a header and its sources are one module."""
    return os.path.splitext(path)[0]


def includes(root):
    """(file, included path) for every quoted include of the floors' files,
    paths relative to root.  A bare name, or one that starts with a dot, is
    taken relative to the including file's folder; any other path from the
    root, as the build's include path has it."""
    found = []
    for folder in FLOORS:
        base = os.path.join(root, folder)
        if not os.path.isdir(base):
            continue
        for dirpath, _, names in os.walk(base):
            for name in sorted(names):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                full = os.path.join(dirpath, name)
                rel = os.path.relpath(full, root).replace(os.sep, "/")
                with open(full, encoding="utf-8", errors="replace") as f:
                    for line in f:
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        target = m.group(1)
                        if "/" not in target or target.startswith("."):
                            target = os.path.normpath(
                                os.path.join(os.path.dirname(rel), target)).replace(os.sep, "/")
                        found.append((rel, target))
    return sorted(set(found))


def circles(edges):
    """Strongly connected groups of more than one module (Tarjan)."""
    graph = {}
    for a, b in edges:
        graph.setdefault(a, set()).add(b)
        graph.setdefault(b, set())
    index, low, stack, on_stack, groups = {}, {}, [], set(), []

    def visit(n):
        index[n] = low[n] = len(index)
        stack.append(n)
        on_stack.add(n)
        for m in sorted(graph[n]):
            if m not in index:
                visit(m)
                low[n] = min(low[n], low[m])
            elif m in on_stack:
                low[n] = min(low[n], index[m])
        if low[n] == index[n]:
            group = []
            while True:
                m = stack.pop()
                on_stack.discard(m)
                group.append(m)
                if m == n:
                    break
            if len(group) > 1:
                groups.append(sorted(group))

    sys.setrecursionlimit(10000)
    for n in sorted(graph):
        if n not in index:
            visit(n)
    return sorted(groups)


def check(root):
    """What fails the check, one message each."""
    problems = []
    module_edges = set()
    for src, target in includes(root):
        src_floor, target_floor = floor_of(src), floor_of(target)
        if target_floor is None:
            problems.append("%s includes %s, which is on no floor" % (src, target))
            continue
        if target_floor > src_floor:
            problems.append("%s includes %s: up from %s to %s"
                            % (src, target, FLOORS[src_floor], FLOORS[target_floor]))
            continue
        if module_of(src) != module_of(target):
            module_edges.add((module_of(src), module_of(target)))
    for group in circles(module_edges):
        problems.append("modules include each other in a circle: " + " -> ".join(group))
    return problems


def main(argv):
    if argv[1:2] in (["-h"], ["--help"]):
        sys.stdout.write(__doc__)
        return 0
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    problems = check(os.path.abspath(root))
    for p in problems:
        print("error: " + p)
    if problems:
        print("%d include problem(s); floors, bottom to top: %s"
              % (len(problems), " < ".join(FLOORS)))
        return 1
    print("includes go one way: " + " < ".join(FLOORS))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
