#!/usr/bin/env python3
"""Peak memory of headless displays, each beside its aim:

  - PictureInPicture with 4000 x 3000 photographs and with 30000 x 5000 panoramas (decoded at
    a reduced scale), against three decoded pictures plus 40 MB;
  - every mode with five bitmaps of a few bytes that each declare 16384 x 8192 (512 MB whole),
    against about a gigabyte: five picture budgets, the most the display holds at once.

Each display runs `runs` times (3); the figure is the median, with the lowest and the highest.

    bench/memory.py [runs]  (VISTALOOP and MAKE_DEMO_MEDIA point at the programs; default build/)
"""

import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "scenarios"))
import vista  # noqa: E402
from test_pictures import pillow, rle8_bitmap  # noqa: E402

BUILD = os.path.join(HERE, "..", "build")
MB = 1 << 20
BUDGET_MB = 192  # platform/graphics/budget.h
MODES = {1: "Stretch", 2: "DefaultSize", 3: "PictureInPicture", 4: "Tiled", 5: "CustomSize",
         6: "Overlap", 7: "Slide"}


class Holder:
    def addCleanup(self, *a):
        pass

    def id(self):
        return "bench"


def peak_mb(exe, m, options, pictures, virtual_ms, runs):
    """Runs the display for `virtual_ms`, `runs` times: (median, lowest, highest) of its peak
    resident memory in MB."""
    peaks = sorted(one_peak_mb(exe, m, options, pictures, virtual_ms) for _ in range(runs))
    return peaks[len(peaks) // 2], peaks[0], peaks[-1]


def spread(low, high):
    return f"({low:.1f} to {high:.1f})"


def one_peak_mb(exe, m, options, pictures, virtual_ms):
    m.write_config(options={"Sound": 0, "Seq": 1, "Time": 8, **options},
                   pictures=dict(enumerate(pictures, 1)))
    script = os.path.join(m.root, "memory.txt")
    with open(script, "w") as f:
        f.write(f"end {virtual_ms}\n")
    proc = subprocess.Popen([exe, "/S"], env=m.env(VISTA_SCRIPT=script))
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        raise SystemExit(f"the display ended with {proc.returncode}")
    return usage.ru_maxrss / 1024


def main():
    exe = os.environ.get("VISTALOOP", os.path.join(BUILD, "vistaloop"))
    maker = os.environ.get("MAKE_DEMO_MEDIA", os.path.join(BUILD, "make_demo_media"))
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    vista.VISTALOOP = exe
    m = vista.Machine(Holder())
    ok = True
    try:
        print(f"medians of {runs} runs (lowest to highest)")
        print("PictureInPicture, 11 ticks; aim: 3 decoded pictures + 40 MB")
        folder = m.linux("C:\\photos")
        subprocess.run([maker, "--photos", folder, "5", "4000", "3000"], check=True,
                       stdout=subprocess.DEVNULL)
        for n in range(1, 6):
            pillow("jpeg", os.path.join(folder, f"panorama{n}.jpg"), 30000, 5000, "gradient")
        cases = (("4000 x 3000 photographs", "photo", 4000 * 3000 * 4 / MB),
                 # over the budget: decoded at 4/8, 15000 x 2500
                 ("30000 x 5000 panoramas", "panorama", 15000 * 2500 * 4 / MB))
        for label, stem, decoded in cases:
            pictures = [f"C:\\photos\\{stem}{n}.jpg" for n in range(1, 6)]
            peak, low, high = peak_mb(exe, m, {"Picdis": 3}, pictures, 90000, runs)
            aim = 3 * decoded + 40
            ok &= peak <= aim
            print(f"  {label:26} peak {peak:7.1f} MB {spread(low, high)}   aim {aim:7.1f} MB "
                  f"(3 x {decoded:.1f} + 40)  {'ok' if peak <= aim else 'ABOVE'}")

        print("Five 80-byte bitmaps declaring 16384 x 8192 each (512 MB whole), 7 ticks; "
              f"aim: about 1 GB (5 x {BUDGET_MB} MB budgets + 64 MB)")
        huge = []
        for n in range(1, 6):
            path = f"C:\\huge\\h{n}.bmp"
            m.write_windows_file(path, rle8_bitmap(16384, 8192, [b"\x40\x01\x00\x00"] * 4))
            huge.append(path)
        aim = 5 * BUDGET_MB + 64
        for mode, name in MODES.items():
            extra = {"Width": 800, "Height": 600} if mode == 5 else {}
            peak, low, high = peak_mb(exe, m, {"Picdis": mode, **extra}, huge, 50000, runs)
            ok &= peak <= aim
            print(f"  {mode} {name:18} peak {peak:7.1f} MB {spread(low, high)}   aim {aim} MB  "
                  f"{'ok' if peak <= aim else 'ABOVE'}")
        return 0 if ok else 1
    finally:
        shutil.rmtree(m.root, True)


if __name__ == "__main__":
    sys.exit(main())
