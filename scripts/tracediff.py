#!/usr/bin/env python3
"""Compares two folders of traces kept by the scenario tests (VISTA_TRACE_ARCHIVE, see
tests/scenarios/vista.py) record for record, and prints the first difference of each trace
that differs. The machine folders' random names and the resident-memory figure of dumps are
not compared. Exit code 0 when every trace is the same.

    cd build && VISTA_TRACE_ARCHIVE=/tmp/before ctest -R scenario -j8
    ... change, rebuild ...
    cd build && VISTA_TRACE_ARCHIVE=/tmp/after ctest -R scenario -j8
    scripts/tracediff.py /tmp/before /tmp/after
"""

import json
import os
import re
import sys


def load(folder, name):
    records = []
    with open(os.path.join(folder, name), encoding="utf-8") as f:
        for line in f:
            line = re.sub(r"vista-machine-[A-Za-z0-9_]+", "vista-machine-X", line)
            record = json.loads(line)
            record.pop("memoryKb", None)
            records.append(json.dumps(record, sort_keys=True))
    return records


def main():
    a, b = sys.argv[1], sys.argv[2]
    names_a, names_b = set(os.listdir(a)), set(os.listdir(b))
    differing = 0
    for name in sorted(names_a ^ names_b):
        print("only in one:", name)
        differing += 1
    for name in sorted(names_a & names_b):
        x, y = load(a, name), load(b, name)
        if x == y:
            continue
        differing += 1
        for i, (p, q) in enumerate(zip(x, y)):
            if p != q:
                print(f"{name} record {i}\n  - {p[:300]}\n  + {q[:300]}")
                break
        else:
            print(f"{name}: {len(x)} records against {len(y)}")
    print(f"differing: {differing} of {len(names_a | names_b)}")
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main())
