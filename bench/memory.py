#!/usr/bin/env python3
"""Peak memory of a headless PictureInPicture display with 4000 x 3000 photographs, against
three decoded pictures plus 40 MB.

    bench/memory.py        (VISTALOOP and MAKE_DEMO_MEDIA point at the programs; default build/)
"""

import os
import resource
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "scenarios"))
import vista  # noqa: E402

BUILD = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build")


def main():
    exe = os.environ.get("VISTALOOP", os.path.join(BUILD, "vistaloop"))
    maker = os.environ.get("MAKE_DEMO_MEDIA", os.path.join(BUILD, "make_demo_media"))
    vista.VISTALOOP = exe

    class Holder:
        def addCleanup(self, *a):
            pass

        def id(self):
            return "bench"

    m = vista.Machine(Holder())
    try:
        folder = m.linux("C:\\photos")
        subprocess.run([maker, "--photos", folder, "5", "4000", "3000"], check=True,
                       stdout=subprocess.DEVNULL)
        pictures = {n: f"C:\\photos\\photo{n}.jpg" for n in range(1, 6)}
        m.write_config(options={"Sound": 0, "Picdis": 3, "Time": 8}, pictures=pictures)
        before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
        script = os.path.join(m.root, "pip.txt")
        with open(script, "w") as f:
            f.write("end 90000\n")  # eleven ticks
        subprocess.run([exe, "/S"], env=m.env(VISTA_SCRIPT=script), check=True)
        peak_kb = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
        if peak_kb <= before:
            print("could not measure: an earlier child had a higher peak")
            return 1
        decoded_mb = 4000 * 3000 * 4 / (1 << 20)
        limit_mb = 3 * decoded_mb + 40
        peak_mb = peak_kb / 1024
        print(f"PictureInPicture, 4000x3000 photographs: peak {peak_mb:.1f} MB; "
              f"aim {limit_mb:.1f} MB (3 x {decoded_mb:.1f} MB + 40 MB): "
              f"{'ok' if peak_mb <= limit_mb else 'ABOVE'}")
        return 0 if peak_mb <= limit_mb else 1
    finally:
        shutil.rmtree(m.root, True)


if __name__ == "__main__":
    sys.exit(main())
