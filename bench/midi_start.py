#!/usr/bin/env python3
"""How long a MIDI that starts at a tick holds that tick's picture back: the display on a private
Xvfb (Stretch, the demo pictures, a picture every 8 s) with one MIDI listed (the demo melody, 6 s,
so that it has ended by each tick and starts again there), played through SDL's dummy driver;
from each tick's record to its sound's "play" record in the trace (the tick starts the sound
before it loads the picture), over the ticks at 9, 17, 25 and 33 s (the first, at 1 s, which
reads the soundfont, on its own), `runs` times (3). Beside it the same ticks without sound: from
the tick to the picture shown.

    bench/midi_start.py [runs]    (VISTALOOP and MAKE_DEMO_MEDIA point at the programs;
                                   default build/)
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from benchlib import VISTALOOP, make_machine, start_xvfb  # noqa: E402


def ticks_of(trace):
    """For each tick after the first: (ms to the sound's play or None, ms to the picture shown)."""
    out = []
    tick = None
    played = None
    for line in open(trace):
        if not line.endswith("\n"):
            continue
        r = json.loads(line)
        if r["ev"] == "tick":
            tick, played = r["t"], None
        elif tick is not None and r["ev"] == "media" and r.get("op") == "play":
            played = r["t"] - tick
        elif (tick is not None and r["ev"] == "control" and r.get("name") == "Image1"
              and r.get("visible")):
            out.append((played, r["t"] - tick))
            tick = None
    return out


def run(machine, display, trace):
    env = dict(os.environ, DISPLAY=display, VISTA_BACKEND="desktop", VISTA_MACHINE=machine,
               SDL_AUDIODRIVER="dummy", VISTA_TRACE=trace)
    program = subprocess.Popen([VISTALOOP, "/S"], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    time.sleep(34)
    # SDL turns the ending signals into events of its own: the run is ended outright.
    program.kill()
    program.wait()
    return ticks_of(trace)


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    with tempfile.TemporaryDirectory() as work:
        xvfb, display = start_xvfb(1920, 1080)
        try:
            with_sound, without, first = [], [], []
            for r in range(runs):
                for sound in (True, False):
                    machine = make_machine(os.path.join(work, f"{r}-{sound}"),
                                           f"Picdis=1\r\nSound={int(sound)}\r\n",
                                           sounds=["melody.mid"] if sound else ())
                    got = run(machine, display, os.path.join(work, f"trace-{r}-{sound}.jsonl"))
                    # The run's first tick opens the sound device and reads the soundfont.
                    if sound and got:
                        first.append(got[0])
                    (with_sound if sound else without).extend(got[1:])
        finally:
            xvfb.kill()
            xvfb.wait()
    played = [p for p, _ in with_sound if p is not None]
    if not played:
        sys.exit("midi_start: no MIDI started at a tick")
    print(f"a MIDI starting at a tick (the demo melody, {len(played)} ticks): the picture held "
          f"back {statistics.median(played):.0f} ms (median; {min(played)} to {max(played)}; "
          f"aim: under 10 ms)")
    opened = [p for p, _ in first if p is not None]
    if opened:
        print(f"  the run's first tick, which reads the soundfont: held back "
              f"{statistics.median(opened):.0f} ms (median of {len(opened)})")
    print(f"  tick to picture shown: {statistics.median(s for _, s in with_sound):.0f} ms with the "
          f"MIDI, {statistics.median(s for _, s in without):.0f} ms without sound (medians)")


if __name__ == "__main__":
    main()
