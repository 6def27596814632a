"""Sound on the desktop through SDL2_mixer, heard through SDL's disk driver (raw S16LE stereo at
44.1 kHz into a file): the first listed sound plays, wave and MIDI alike; the end of a play is
notified once, when it has played its length; a file that is not what its name says switches
sound off as the headless device does."""

import array
import os
import subprocess
import time
import unittest

import desk
import vista

OPTIONS = {"Sound": 1, "Seq": 1, "Color": 4, "Picdis": 2, "Time": 8}


def peak(path):
    samples = array.array("h")
    with open(path, "rb") as f:
        data = f.read()
    samples.frombytes(data[:len(data) // 2 * 2])
    return max((abs(s) for s in samples), default=0), len(samples) // 2


class DesktopSound(unittest.TestCase):
    def play(self, sounds, seconds, pictures=None):
        machine = desk.demo_machine(self, OPTIONS, pictures=pictures, sounds=sounds)
        # A wave file the stream decoder does not take: IMA ADPCM, as old sound collections have.
        subprocess.run(["sox", "-n", "-r", "22050", "-c", "1", "-e", "ima-adpcm",
                        machine.linux("C:\\Media\\tone-ima.wav"), "synth", "1.5", "sine", "440"],
                       check=True)
        raw = os.path.join(machine.root, "audio.raw")
        run = desk.Display(self, machine, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=raw)
        run.wait_window()
        desk.wait_for(lambda: [r for r in run.records("media") if r["op"] == "play"],
                      what="the first sound to start")
        time.sleep(seconds)
        desk.xdotool("key", "space")
        self.assertEqual(run.wait_exit(), 0, run.stderr())
        return run, raw

    def test_first_listed_sound_reaches_the_device(self):
        for first in ("chord.wav", "melody.mid", "tone-ima.wav"):
            with self.subTest(first=first):
                run, raw = self.play([first, "chime.wav"], 2.5)
                plays = [r for r in run.records("media") if r["op"] == "play"]
                self.assertEqual(plays[0]["file"], "C:\\Media\\" + first)
                self.assertTrue(plays[0]["ok"])
                loudest, frames = peak(raw)
                self.assertGreater(frames, 44100, "less than a second reached the device")
                self.assertGreater(loudest, 1000, f"{first} came out silent")

    def test_end_of_play_is_notified_once_after_its_length(self):
        # Both play 1500 ms, one streamed, one converted whole; the next sound starts only on a
        # later tick (8 s on).
        for sound in ("chime.wav", "tone-ima.wav"):
            with self.subTest(sound=sound):
                run, _ = self.play([sound], 3.0)
                media = run.records("media")
                play = next(r for r in media if r["op"] == "play")
                notifies = [r for r in media if r["op"] == "notify"]
                self.assertEqual(len(notifies), 1, media)
                self.assertGreaterEqual(notifies[0]["t"] - play["t"], 1450)
                self.assertLess(notifies[0]["t"] - play["t"], 2500)

    def test_text_file_named_wave_switches_sound_off(self):
        machine = desk.demo_machine(self, OPTIONS, sounds=["fake.wav"])
        machine.write_windows_file("C:\\Media\\fake.wav", b"just some words, not a sound\n")
        run = desk.Display(self, machine)
        run.wait_window()
        desk.wait_for(lambda: [r for r in run.records("media") if r["op"] == "open"],
                      what="the open")
        opened = [r for r in run.records("media") if r["op"] == "open"]
        self.assertEqual(opened[0]["ok"], False)
        self.assertFalse([r for r in run.records("media") if r["op"] == "play"])
        self.assertTrue(run.running())
        desk.xdotool("key", "space")
        self.assertEqual(run.wait_exit(), 0)


if __name__ == "__main__":
    vista.main()
