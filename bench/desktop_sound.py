#!/usr/bin/env python3
"""Sound on the desktop beside its peers, heard through SDL's disk driver on an X display of
its own (a private Xvfb unless DESKTOP_DISPLAY names one):

  - when the end of a play is notified, against the end of its last note (the file's length),
    beside when FluidSynth's own player says it is done with the same file (`fluidsynth -F`);
  - the level of MIDI (RMS over the sequence, in dB below full scale) and its samples at full
    scale, beside `fluidsynth -F` with the same soundfont; a wave's level against the file's.

Each sound plays `runs` times (3): the times are medians, the levels the median run's (with
the lowest and the highest when the runs differ).

    bench/desktop_sound.py [runs]   (VISTALOOP and MAKE_DEMO_MEDIA point at the programs;
                                     default build/)
"""

import array
import importlib.util
import math
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HERE, "..", "tests", "scenarios"),
                os.path.join(HERE, "..", "tests", "desktop")]
BUILD = os.path.join(HERE, "..", "build")
os.environ.setdefault("VISTALOOP", os.path.join(BUILD, "vistaloop"))
os.environ.setdefault("MAKE_DEMO_MEDIA", os.path.join(BUILD, "make_demo_media"))
os.environ.setdefault("VISTA_SOURCE_DIR", os.path.join(HERE, ".."))

import vista  # noqa: E402

vista.VISTALOOP = os.environ["VISTALOOP"]
import desk  # noqa: E402

desk.VISTALOOP = vista.VISTALOOP
# The desktop sound test's own files and measures.
_found = importlib.util.spec_from_file_location(
    "desktop_sound_test", os.path.join(HERE, "..", "tests", "desktop", "test_sound.py"))
sound = importlib.util.module_from_spec(_found)
_found.loader.exec_module(sound)

FULL_SCALE_DB = 20 * math.log10(32768)


class Holder:
    """Stands in for a test case: collects the clean-ups and runs them at the end."""

    def __init__(self):
        self.cleanups = []

    def addCleanup(self, f, *args):
        self.cleanups.append((f, args))

    def id(self):
        return "bench.desktop_sound"

    def close(self):
        for f, args in reversed(self.cleanups):
            f(*args)


def hear(name, data, length_ms):
    """Plays one sound to its end: (ms from the play to its notification, the capture)."""
    holder = Holder()
    try:
        machine = desk.demo_machine(holder, sound.OPTIONS, sounds=[name])
        if data is not None:
            machine.write_windows_file("C:\\Media\\" + name, data)
        raw = os.path.join(machine.root, "audio.raw")
        run = desk.Display(holder, machine, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=raw)
        run.wait_window()
        notify = desk.wait_for(
            lambda: [r for r in run.records("media") if r["op"] == "notify"],
            timeout=length_ms / 1000 + 20, what="the end of " + name)[0]
        play = next(r for r in run.records("media") if r["op"] == "play")
        deadline = time.monotonic() + 5
        while sound.audio_threads(run.proc.pid) and time.monotonic() < deadline:
            time.sleep(0.05)
        desk.xdotool("key", "space")
        run.wait_exit()
        with open(machine.linux("C:\\Media\\" + name), "rb") as f:
            data = f.read()
        return notify["t"] - play["t"], sound.samples(raw), data
    finally:
        holder.close()


def render(data):
    """`fluidsynth -F` of a MIDI file: (the samples, the seconds its player ran)."""
    with tempfile.TemporaryDirectory() as folder:
        midi = os.path.join(folder, "song.mid")
        with open(midi, "wb") as f:
            f.write(data)
        out = os.path.join(folder, "song.raw")
        subprocess.run(["fluidsynth", "-q", "-n", "-i", "-r", str(sound.RATE), "-F", out, "-T",
                        "raw", "-O", "s16", sound.SOUNDFONT, midi], check=True,
                       capture_output=True, timeout=120)
        s = sound.samples(out)
    return s, len(s) / 2 / sound.RATE


def sequence(s, frames):
    start = sound.onset(s)
    return s[2 * start:2 * (start + frames)]


def level(s):
    return sound.rms_db(s) - FULL_SCALE_DB


def main():
    band = sound.song_bytes(
        [[48, 55, 60, 64, 67, 72], [50, 57, 62, 65, 69, 74], [43, 55, 59, 62, 67, 71],
         [48, 55, 60, 64, 67, 72]], [sound.PIANO, sound.TRUMPET], velocity=127, volume=127)
    box = sound.song_bytes([[72], [76], [79], [84]], [sound.MUSIC_BOX])
    wave, _ = sound.tone_wave_bytes(1000, 12000)
    midis = [("box.mid", box, 2000), ("melody.mid", None, 6000), ("band.mid", band, 2000)]

    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 3

    print(f"end of play: notified after the play started, median of {runs} (file length; "
          "FluidSynth's player)")
    results = {}
    for name, data, length in midis + [("chime.wav", None, 1500), ("tone.wav", wave, 1000)]:
        heard = []
        for _ in range(runs):
            delay, capture, file_data = hear(name, data, length)
            heard.append((delay, capture))
        heard.sort(key=lambda h: h[0])
        delay = heard[len(heard) // 2][0]
        results[name] = ([h[1] for h in heard], file_data, length)
        peer = ""
        if name.endswith(".mid"):
            peer = f"; fluidsynth -F runs {render(file_data)[1]:.2f} s"
        print(f"  {name}: {delay} ms for {length} ms ({delay - length:+d} ms; "
              f"{heard[0][0]} to {heard[-1][0]}){peer}")

    def levels(captures, frames):
        """The median run's level and clipped samples, with the range when the runs differ."""
        found = sorted((level(sequence(c, frames)), sound.clipped(c)) for c in captures)
        db, clipped = found[len(found) // 2]
        spread = "" if found[-1][0] - found[0][0] < 0.005 else \
            f" [{found[0][0]:.2f} to {found[-1][0]:.2f}]"
        return db, f"{db:.2f} dB{spread} ({max(c for _, c in found)})", clipped

    print("level over the sequence, dB below full scale (most samples at full scale in a run)")
    for name, _, length in midis:
        captures, data, _ = results[name]
        theirs, _ = render(data)
        frames = sound.RATE * length // 1000
        ours_db, ours_text, _ = levels(captures, frames)
        theirs_db = level(sequence(theirs, frames))
        print(f"  {name}: {ours_text}; fluidsynth -F {theirs_db:.2f} dB "
              f"({sound.clipped(theirs)}); difference {ours_db - theirs_db:+.2f} dB "
              "(aim: within 1 dB, none at full scale)")
    captures, _, length = results["tone.wav"]
    frames = sound.RATE * length // 1000
    _, pcm = sound.tone_wave_bytes(1000, 12000)
    own = array.array("h")
    own.frombytes(pcm)
    _, text, _ = levels(captures, frames)
    print(f"  tone.wav: {text}; the file itself {level(own):.2f} dB")


if __name__ == "__main__":
    main()
