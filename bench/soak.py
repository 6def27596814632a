#!/usr/bin/env python3
"""Soak run: one headless display per mode over many virtual hours with 500 listed pictures,
some damaged, some deleted during the run. Reports the resident memory at each hour.

    bench/soak.py [hours]      (VISTALOOP points at the program; default build/vistaloop)
"""

import json
import os
import random
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "scenarios"))
import vista  # noqa: E402

HOUR = 3600000


def main():
    hours = int(sys.argv[1]) if len(sys.argv) > 1 else 24
    exe = os.environ.get("VISTALOOP", os.path.join(os.path.dirname(__file__), "..", "build",
                                                   "vistaloop"))
    vista.VISTALOOP = exe
    rng = random.Random(7)
    failures = 0
    for mode in range(1, 8):
        class Holder:
            def addCleanup(self, *a):
                pass

            def id(self):
                return "bench"
        m = vista.Machine(Holder())
        try:
            pictures = {}
            for n in range(1, 501):
                path = f"C:\\pics\\p{n}.bmp"
                w, h = rng.randint(16, 400), rng.randint(16, 300)
                data = vista.bitmap_bytes(w, h, (n % 256, (n * 7) % 256, (n * 13) % 256))
                if n % 50 == 0:
                    data = data[: len(data) // 3]          # damaged
                if n % 77 == 0:
                    path = f"C:\\pics\\p{n}.jpg"
                    data = b"\xff\xd8\xff\xe0 damaged"
                m.write_windows_file(path, data)
                pictures[n] = path
            m.write_config(options={"Sound": 0, "Seq": mode % 2, "Color": 1, "Picdis": mode,
                                    "Time": 8, "Width": 300, "Height": 200},
                           pictures=pictures)
            script = [f"at {h * HOUR} dump" for h in range(1, hours + 1)]
            script += [f"at {h * HOUR + 5} delete C:\\pics\\p{h * 3}.bmp" for h in range(1, hours)]
            script.append(f"end {hours * HOUR + 10}")
            trace = os.path.join(m.root, "trace.jsonl")
            script_path = os.path.join(m.root, "soak.txt")
            with open(script_path, "w") as f:
                f.write("\n".join(script) + "\n")
            # Only the dumps are of interest: a trace of every slide step would be huge, so
            # the records go through a filter as they are written.
            proc = subprocess.Popen([exe, "/S"], env=m.env(VISTA_SCRIPT=script_path,
                                                           VISTA_TRACE="/dev/stdout"),
                                    stdout=subprocess.PIPE)
            memory, ended = [], False
            for line in proc.stdout:
                if b'"ev":"dump"' in line:
                    memory.append(json.loads(line)["memoryKb"])
                elif b'"ev":"end"' in line:
                    ended = True
            code = proc.wait()
            ok = code == 0 and ended and len(memory) == hours
            growth = (memory[-1] - memory[len(memory) // 2]) if len(memory) > 2 else 0
            flat = growth < 2048
            print(f"mode {mode}: exit {code}, {len(memory)} hourly samples, memory kB "
                  f"first {memory[0] if memory else '-'} mid {memory[len(memory) // 2] if memory else '-'} "
                  f"last {memory[-1] if memory else '-'}: {'ok' if ok and flat else 'FAILED'}")
            failures += 0 if ok and flat else 1
        finally:
            shutil.rmtree(m.root, True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
