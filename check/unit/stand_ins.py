#!/usr/bin/env python3
"""Fails a host test's link when one of its stand-ins replaces nothing.

A test file may stand in for a collaborator of the code under test by
defining a function of the same name: the linker takes the test's definition
first (--allow-multiple-definition).  When the real function is renamed, or
its linkage changes (C against C++), the stand-in no longer matches: the
real code links in silence and the test runs it, believing it stubbed out.

    stand_ins.py LIBRARY OBJECT...

Every global name an OBJECT defines at namespace scope must be one the
LIBRARY defines (a stand-in) or needs (a fake of the machine).  Fixtures
belong in a namespace or in an anonymous one; gtest's own names, main,
operators and PrintTo overloads are the test's business.
"""
import re
import subprocess
import sys

STRONG = set("TDBR")
# Itanium names at namespace scope: _Z<length><name>...; nested names
# (_ZN...), special names (_ZT.. vtables and typeinfo, _ZGV guards) and
# operators (_Z<two letters>) are not stand-ins.
GLOBAL_CXX = re.compile(r"^_Z(\d+)([A-Za-z_]\w*)")
NOT_STAND_INS = {"main", "PrintTo"}


def symbols(paths, undefined):
    flag = "-u" if undefined else "--defined-only"
    out = subprocess.run(["nm", "-g", flag] + paths, capture_output=True, text=True,
                         check=True).stdout
    found = set()
    for line in out.splitlines():
        parts = line.split()
        if undefined and len(parts) == 2 and parts[0] == "U":
            found.add(parts[1])
        elif not undefined and len(parts) == 3 and parts[1] in STRONG:
            found.add(parts[2])
    return found


def plain_name(sym):
    """The name a definition has at namespace scope, or None for a nested
    or special one."""
    m = GLOBAL_CXX.match(sym)
    if m:
        return m.group(2)[:int(m.group(1))]
    if sym.startswith("_Z") or sym.startswith("."):
        return None
    return sym


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    library, objects = argv[1], argv[2:]
    known = symbols([library], False) | symbols([library], True)
    stray = []
    for sym in sorted(symbols(objects, False)):
        name = plain_name(sym)
        if name is None or name in NOT_STAND_INS or "_Test" in name:
            continue
        if sym not in known:
            stray.append(sym)
    for sym in stray:
        shown = subprocess.run(["c++filt", sym], capture_output=True, text=True).stdout.strip()
        print(f"stand_ins: {shown} is defined by the test but neither defined nor used by "
              f"the tester's code: a stand-in that replaces nothing, or a fixture that "
              f"belongs in a namespace", file=sys.stderr)
    return 1 if stray else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
