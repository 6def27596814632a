"""Sound during the display: the first listed sound at start-up, restarts only on ticks,
and sound switched off for good when a sound cannot be opened."""

import unittest

import vista


def media_ops(run):
    # Each open closes the device before it; those closes are left out here.
    return [(r["t"], r["op"], r["file"].rsplit("\\", 1)[-1], r["ok"]) for r in run.events("media")
            if r["op"] != "close"]


class SoundPlayback(unittest.TestCase):
    def setUp(self):
        self.m = vista.Machine(self)
        self.m.write_windows_file("C:\\pics\\a.bmp", vista.bitmap_bytes(3, 2))

    def run_with(self, sounds, time=8, script="end 30000\n"):
        self.m.write_config(options={"Time": time}, pictures={1: "C:\\pics\\a.bmp"},
                            sounds=sounds)
        return self.m.run(["/S"], script=script)

    def sound(self, name, data):
        path = "C:\\snd\\" + name
        self.m.write_windows_file(path, data)
        return path

    def test_a_short_sound_is_followed_by_silence_until_the_next_tick(self):
        s = self.sound("short.wav", vista.wave_bytes(2500))
        run = self.run_with({1: s})
        self.assertEqual(media_ops(run), [
            (0, "open", "short.wav", True), (0, "play", "short.wav", True),
            (2500, "notify", "short.wav", True), (2500, "stop", "short.wav", True),
            # Ticks at 1000, 9000, 17000, 25000: the first one finds it still playing.
            (9000, "open", "short.wav", True), (9000, "play", "short.wav", True),
            (11500, "notify", "short.wav", True), (11500, "stop", "short.wav", True),
            (17000, "open", "short.wav", True), (17000, "play", "short.wav", True),
            (19500, "notify", "short.wav", True), (19500, "stop", "short.wav", True),
            (25000, "open", "short.wav", True), (25000, "play", "short.wav", True),
            (27500, "notify", "short.wav", True), (27500, "stop", "short.wav", True),
        ])

    def test_a_long_sound_plays_to_its_end_and_its_successor_starts_on_a_tick(self):
        s = self.sound("long.mid", vista.midi_bytes(40))  # 40 quarters at 120 bpm: 20 s
        run = self.run_with({1: s})
        starts = [t for t, op, _, _ in media_ops(run) if op == "play"]
        self.assertEqual(starts, [0, 25000])
        self.assertEqual(run.first("media", op="notify")["t"], 20000)

    def test_a_sound_that_cannot_be_opened_switches_sound_off(self):
        cases = {
            "text.wav": b"this is not a wave file\n",
            "wave.mid": vista.wave_bytes(500),
            "tune.ogg": b"OggS" + bytes(64),
            # 100,000 notes at once (400 KB): more than a synthesiser can play in time.
            "chord.mid": vista.midi_file(b"\x00\x90\x3C\x40" * 100000, 480),
        }
        for name, data in cases.items():
            with self.subTest(name):
                s = self.sound(name, data)
                run = self.run_with({1: s}, script="at 20000 dump\nend 30000\n")
                self.assertEqual(media_ops(run), [(0, "open", name, False)])
                self.assertFalse(run.dump()["state"]["SoundOn"])
                self.assertEqual(run.events("message"), [])
                self.assertEqual([r["t"] for r in run.events("tick")], [1000, 9000, 17000, 25000])

    def test_deleting_the_next_sound_switches_sound_off_at_the_restart(self):
        s = self.sound("short.wav", vista.wave_bytes(2000))
        run = self.run_with({1: s}, script="at 5000 delete C:\\snd\\short.wav\n"
                                           "at 20000 dump\nend 30000\n")
        self.assertEqual(media_ops(run)[-1], (9000, "open", "short.wav", False))
        self.assertFalse(run.dump()["state"]["SoundOn"])

    def test_sound_off_or_no_sounds_never_plays(self):
        s = self.sound("short.wav", vista.wave_bytes(2000))
        self.m.write_config(options={"Sound": 0, "Time": 8}, pictures={1: "C:\\pics\\a.bmp"},
                            sounds={1: s})
        self.assertEqual(self.m.run(["/S"], script="end 30000\n").events("media"), [])
        run = self.run_with({}, script="at 20000 dump\nend 30000\n")
        self.assertEqual(run.events("media"), [])
        self.assertTrue(run.dump()["state"]["SoundOn"])


if __name__ == "__main__":
    vista.main()
