"""Sound on the desktop through SDL2_mixer, heard through SDL's disk driver (raw S16LE stereo at
44.1 kHz into a file; the driver starts the file afresh each time the device opens): the first
listed sound plays, wave and MIDI alike; the end of a play is notified once, when its last note
ends; MIDI comes out at the level of FluidSynth's own rendering of the same file and waves at
their own; the device closes while nothing sounds and opens again for the next sound; a file
that is not what its name says switches sound off as the headless device does."""

import array
import glob
import math
import os
import signal
import struct
import subprocess
import time
import unittest

import desk
import vista

OPTIONS = {"Sound": 1, "Seq": 1, "Color": 4, "Picdis": 2, "Time": 8}
RATE = 44100
SOUNDFONT = "/usr/share/sounds/sf2/TimGM6mb.sf2"  # the one the desktop picks first
MUSIC_BOX = 10  # General MIDI programs
PIANO = 0
TRUMPET = 56


def song_bytes(chords, programs, velocity=100, volume=100, beat_ticks=480, tempo_us=500000):
    """A format 0 MIDI file: each chord sounds for one beat (0.5 s at the default tempo), on
    one channel per program at once."""
    track = b"\x00\xFF\x51\x03" + tempo_us.to_bytes(3, "big")
    for channel, program in enumerate(programs):
        track += bytes([0, 0xC0 | channel, program, 0, 0xB0 | channel, 7, volume])
    for chord in chords:
        for channel in range(len(programs)):
            for note in chord:
                track += bytes([0, 0x90 | channel, note, velocity])
        delta = vista.midi_vlq(beat_ticks)
        for channel in range(len(programs)):
            for note in chord:
                track += delta + bytes([0x80 | channel, note, 0])
                delta = b"\x00"
    return vista.midi_file(track, beat_ticks)


def tone_wave_bytes(ms, amplitude, hz=440):
    """A 16-bit stereo wave at the device's own rate: nothing to convert on the way out."""
    frames = RATE * ms // 1000
    data = array.array("h")
    for i in range(frames):
        s = int(amplitude * math.sin(2 * math.pi * hz * i / RATE))
        data.extend((s, -s))
    pcm = data.tobytes()
    fmt = struct.pack("<HHIIHH", 1, 2, RATE, RATE * 4, 4, 16)
    body = (b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" +
            struct.pack("<I", len(pcm)) + pcm)
    return b"RIFF" + struct.pack("<I", len(body)) + body, pcm


def samples(path):
    out = array.array("h")
    with open(path, "rb") as f:
        data = f.read()
    out.frombytes(data[:len(data) // 2 * 2])
    return out


def peak(path):
    s = samples(path)
    return max((abs(v) for v in s), default=0), len(s) // 2


def onset(s, threshold=64):
    """The first frame that is more than dither."""
    return next(i for i, v in enumerate(s) if abs(v) > threshold) // 2


def clipped(s):
    return sum(1 for v in s if v >= 32767 or v <= -32767)


def rms_db(s):
    return 10 * math.log10(sum(v * v for v in s) / len(s))


def audio_threads(pid):
    """SDL's audio threads (SDLAudioP<n>) of a process."""
    names = []
    for comm in glob.glob(f"/proc/{pid}/task/*/comm"):
        try:
            with open(comm) as f:
                names.append(f.read().strip())
        except OSError:
            pass  # a thread that just ended
    return [n for n in names if n.startswith("SDLAudio")]


def plays(run):
    return [r for r in run.records("media") if r["op"] == "play"]


class DesktopSound(unittest.TestCase):
    def start(self, sounds, files=()):
        machine = desk.demo_machine(self, OPTIONS, sounds=sounds)
        # A wave file the stream decoder does not take: IMA ADPCM, as old sound collections have.
        subprocess.run(["sox", "-n", "-r", "22050", "-c", "1", "-e", "ima-adpcm",
                        machine.linux("C:\\Media\\tone-ima.wav"), "synth", "1.5", "sine", "440"],
                       check=True)
        for name, data in files:
            machine.write_windows_file("C:\\Media\\" + name, data)
        raw = os.path.join(machine.root, "audio.raw")
        run = desk.Display(self, machine, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=raw)
        run.wait_window()
        desk.wait_for(lambda: plays(run), what="the first sound to start")
        run.first_play_seen = time.monotonic()
        return run, raw

    def end(self, run):
        desk.xdotool("key", "space")
        self.assertEqual(run.wait_exit(), 0, run.stderr())

    def play(self, sounds, seconds, files=()):
        run, raw = self.start(sounds, files)
        time.sleep(seconds)
        self.end(run)
        return run, raw

    def play_to_the_end(self, sounds, files=()):
        """Runs until the first sound has ended and its tail has died away (the device closes
        then; a few seconds at most), so that the capture holds the whole of it."""
        run, raw = self.start(sounds, files)
        desk.wait_for(lambda: [r for r in run.records("media") if r["op"] == "notify"],
                      timeout=20, what="the end of the sound")
        deadline = time.monotonic() + 4
        while audio_threads(run.proc.pid) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.end(run)
        return run, raw

    def test_first_listed_sound_reaches_the_device(self):
        for first in ("chord.wav", "melody.mid", "tone-ima.wav"):
            with self.subTest(first=first):
                run, raw = self.play([first, "chime.wav"], 2.5)
                self.assertEqual(plays(run)[0]["file"], "C:\\Media\\" + first)
                self.assertTrue(plays(run)[0]["ok"])
                loudest, frames = peak(raw)
                self.assertGreater(frames, RATE, "less than a second reached the device")
                self.assertGreater(loudest, 1000, f"{first} came out silent")

    def test_end_of_play_is_notified_once_when_its_last_note_ends(self):
        # Streamed, converted whole, and a sequence whose music-box notes ring on for seconds
        # after their release; the next sound starts only on a later tick (8 s on).
        box = song_bytes([[72], [76], [79], [84]], [MUSIC_BOX])
        for sound, length in (("chime.wav", 1500), ("tone-ima.wav", 1500), ("box.mid", 2000)):
            with self.subTest(sound=sound):
                run, _ = self.play([sound], length / 1000 + 1.5, files=[("box.mid", box)])
                media = run.records("media")
                play = next(r for r in media if r["op"] == "play")
                notifies = [r for r in media if r["op"] == "notify"]
                self.assertEqual(len(notifies), 1, media)
                self.assertGreaterEqual(notifies[0]["t"] - play["t"], length - 100)
                self.assertLessEqual(notifies[0]["t"] - play["t"], length + 250)

    def test_midi_has_the_level_of_the_synthesisers_own_rendering_and_does_not_clip(self):
        # Piano and trumpet in six-note chords at full velocity and volume: loud, yet within
        # full scale at FluidSynth's own gain.
        chords = [[48, 55, 60, 64, 67, 72], [50, 57, 62, 65, 69, 74], [43, 55, 59, 62, 67, 71],
                  [48, 55, 60, 64, 67, 72]]
        song = song_bytes(chords, [PIANO, TRUMPET], velocity=127, volume=127)
        length = RATE * 2  # frames: four beats
        run, raw = self.play_to_the_end(["band.mid"], files=[("band.mid", song)])
        ours = samples(raw)

        midi = os.path.join(run.machine.root, "band.mid")
        with open(midi, "wb") as f:
            f.write(song)
        rendered = os.path.join(run.machine.root, "fluidsynth.raw")
        subprocess.run(["fluidsynth", "-q", "-n", "-i", "-r", str(RATE), "-F", rendered, "-T",
                        "raw", "-O", "s16", SOUNDFONT, midi], check=True, capture_output=True,
                       timeout=60)
        theirs = samples(rendered)
        self.assertEqual(clipped(theirs), 0, "the reference itself clips")

        def sequence(s):
            start = onset(s)
            return s[2 * start:2 * (start + length)]
        self.assertEqual(clipped(ours), 0, "samples at full scale")
        difference = rms_db(sequence(ours)) - rms_db(sequence(theirs))
        self.assertLess(abs(difference), 1.0, f"{difference:+.2f} dB from fluidsynth -F")

    def test_wave_plays_at_its_own_level(self):
        wave, pcm = tone_wave_bytes(1000, 12000)
        _, raw = self.play_to_the_end(["tone.wav"], files=[("tone.wav", wave)])
        with open(raw, "rb") as f:
            heard = f.read()
        self.assertGreaterEqual(heard.find(pcm), 0, "the samples did not reach the device as "
                                "they are in the file")

    def test_device_closes_while_nothing_sounds_and_opens_for_the_next_sound(self):
        # One sound of 2 s, so it repeats, each time starting on a tick (8 s apart).
        box = song_bytes([[72], [76], [79], [84]], [MUSIC_BOX])
        run, raw = self.start(["box.mid"], files=[("box.mid", box)])
        self.assertTrue(audio_threads(run.proc.pid), "no audio thread while the sound plays")
        first = plays(run)[0]
        desk.wait_for(lambda: not audio_threads(run.proc.pid), timeout=6,
                      what="the device to close after the sound")
        time.sleep(max(0.0, run.first_play_seen + 7.0 - time.monotonic()))
        self.assertFalse(audio_threads(run.proc.pid), "the device woke up between two ticks")
        desk.wait_for(lambda: len(plays(run)) >= 2, timeout=5, what="the next tick's sound")
        second = plays(run)[1]
        self.assertTrue(second["ok"])
        # The first tick after its 2 s started it again (ticks come 8 s apart).
        self.assertLess(second["t"] - first["t"], 2000 + 8000)
        self.assertTrue(audio_threads(run.proc.pid), "no audio thread for the next sound")
        time.sleep(1)
        self.end(run)
        loudest, _ = peak(raw)  # the capture of the device opened again
        self.assertGreater(loudest, 1000, "the next sound came out silent")

    def test_a_signal_ends_a_display_that_plays_within_half_a_second(self):
        # SDL's own handlers would take SIGINT and SIGTERM while its audio runs. Each signal
        # ends the display with code 0, sound stopped and grabs let go, playing a MIDI file or
        # a wave file (SDL's disk driver plays in real time, so both are still sounding).
        client = desk.XClient()
        self.addCleanup(client.close)
        song = song_bytes([[60, 64, 67]] * 20, [PIANO])
        wave, _ = tone_wave_bytes(10000, 8000)
        for sound, sig in (("long.mid", signal.SIGTERM), ("long.wav", signal.SIGTERM),
                           ("long.mid", signal.SIGINT), ("long.wav", signal.SIGHUP)):
            with self.subTest(sound=sound, signal=sig.name):
                run, _ = self.start([sound], files=[("long.mid", song), ("long.wav", wave)])
                desk.wait_for(lambda: audio_threads(run.proc.pid), what="the audio thread")
                time.sleep(0.5)
                sent = time.monotonic()
                run.proc.send_signal(sig)
                code = run.wait_exit()
                self.assertLess(time.monotonic() - sent, 0.5)
                self.assertEqual(code, 0, run.stderr())
                self.assertFalse(client.keyboard_taken_by_another(), "the grab is still held")

    def test_text_file_named_wave_switches_sound_off(self):
        machine = desk.demo_machine(self, OPTIONS, sounds=["fake.wav"])
        machine.write_windows_file("C:\\Media\\fake.wav", b"just some words, not a sound\n")
        run = desk.Display(self, machine)
        run.wait_window()
        desk.wait_for(lambda: [r for r in run.records("media") if r["op"] == "open"],
                      what="the open")
        opened = [r for r in run.records("media") if r["op"] == "open"]
        self.assertEqual(opened[0]["ok"], False)
        self.assertFalse(plays(run))
        self.assertTrue(run.running())
        self.end(run)


def notes_at_once(count):
    """A piano playing `count` notes at the first instant, four bytes a note."""
    one_round = b"".join(bytes([0, 0x90, key, 100]) for key in range(36, 96))
    rounds, rest = divmod(count, 60)
    track = b"\x00\xC0\x00" + one_round * rounds + one_round[:4 * rest]
    return vista.midi_file(track + vista.midi_vlq(480) + b"\x80\x3C\x00", 480)


def system_resets(instants=20, per_instant=1000):
    """`per_instant` General MIDI system resets at each of `instants` instants half a
    millisecond apart, then a second of nothing: no more at one instant or within a second than
    the sound check lets through, yet FluidSynth spends about 25 us on each, half a second on
    the lot, inside one render."""
    track = b"\x00\xFF\x51\x03" + (1000000).to_bytes(3, "big")  # 2000 ticks a second
    reset = b"\xF0\x05\x7E\x7F\x09\x01\xF7"
    for instant in range(instants):
        track += vista.midi_vlq(1 if instant else 0) + reset
        track += (b"\x00" + reset) * (per_instant - 1)
    return vista.midi_file(track + vista.midi_vlq(2000) + b"\x90\x3C\x00", 2000)


class EndingWithHeavyMidi(unittest.TestCase):
    """A key ends the display within half a second whatever the MIDI file asks of the
    synthesiser: the stop never waits for its rendering."""

    def test_a_key_ends_the_display_within_half_a_second(self):
        # The three million notes take FluidSynth seconds at their one instant (unless the
        # sound check refuses them: the sound is off then); the resets, which the check lets
        # through, take it half a second at the start of each play.
        for name, data, playable, after in (("notes3m.mid", notes_at_once(3_000_000), None, 1.0),
                                            ("resets.mid", system_resets(), True, 0.0)):
            with self.subTest(sound=name):
                machine = desk.demo_machine(self, OPTIONS, sounds=[name])
                machine.write_windows_file("C:\\Media\\" + name, data)
                run = desk.Display(self, machine)
                run.wait_window()
                opened = desk.wait_for(
                    lambda: [r for r in run.records("media") if r["op"] == "open"], timeout=30,
                    what="the sound's open")
                if playable:
                    self.assertTrue(opened[0]["ok"], "a file a synthesiser can play was refused")
                if opened[0]["ok"]:
                    desk.wait_for(lambda: plays(run), what="the play", interval=0.005)
                time.sleep(after)
                self.assertTrue(run.running(), run.stderr())
                pressed = time.monotonic()
                desk.xdotool("key", "space")
                self.assertEqual(run.wait_exit(timeout=60), 0, run.stderr())
                ended = time.monotonic() - pressed
                self.assertLessEqual(ended, 0.5, f"the display ended {ended:.2f} s after the key")
                if plays(run):
                    self.assertTrue([r for r in run.records("media") if r["op"] == "stop"],
                                    "the sound was not stopped")


if __name__ == "__main__":
    vista.main()
