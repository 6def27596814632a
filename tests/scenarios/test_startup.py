"""The display's start-up: the states it ends in, the lists it loads and the options it maps."""

import unittest

import vista
from vista import control

NO_PICTURES = ('You have not entered any pictures for display!  Go into screensaver "settings" '
               'for "Zephyra", and enter some pictures for viewing.')
MISSING_INI = ("The ini file is missing. Please reinstall this software or copy the included ini "
               "file into your windows directory.")


def missing_text(path):
    return (f"File {path} no longer exists on your system!  This file was removed from its "
            "installed location, please reinstall.")


class Media:
    """Pictures and sounds on the machine's C: drive."""

    def __init__(self, machine):
        self.m = machine

    def picture(self, n):
        path = f"C:\\pics\\p{n}.bmp"
        self.m.write_windows_file(path, vista.bitmap_bytes(3, 2))
        return path

    def sound(self, n, ms=1500):
        path = f"C:\\snd\\s{n}.wav"
        self.m.write_windows_file(path, vista.wave_bytes(ms))
        return path


class StartUpStates(unittest.TestCase):
    def test_missing_configuration_file(self):
        m = vista.Machine(self)
        run = m.run(["/S"], script="answer message OK\nat 5 dump\nend 100\n")
        self.assertEqual(run.code, 0)
        # Beside the box, one line on stderr says where an installation comes from (the
        # program runs from the build folder, so the demo's place is the install's pattern).
        self.assertEqual(run.stderr, "vistaloop: the configuration file C:\\WINDOWS\\vistaloop.ini "
                         "is missing: install the demo with <prefix>/lib/vistaloop/demo/"
                         "vistasetup, or make an installation of your own pictures and sounds "
                         "with vistaloop-make-installation\n")
        box = run.first("message")
        self.assertEqual((box["kind"], box["title"], box["text"], box["buttons"], box["answer"]),
                         ("information", "Information", MISSING_INI, ["OK"], "OK"))
        # The order of start-up as a person would see it.
        order = [(r["ev"], r.get("op"), r.get("name"), r.get("rgb"), r.get("show"))
                 for r in run.records if r["ev"] in ("window", "spi", "message", "cursor",
                                                     "color", "control")]
        self.assertEqual(order, [
            ("window", "create", None, None, None),
            ("spi", None, None, None, None),
            ("message", None, None, None, None),
            ("cursor", None, None, None, False),
            ("color", None, None, [0, 0, 0], None),
            ("control", None, "lblinfo", None, None),   # the missing-file text
            ("control", None, "lblinfo", None, None),   # made visible
            ("color", None, None, [255, 255, 255], None),
            ("window", "show", None, None, None),
        ])
        window = run.first("window", op="create")
        self.assertEqual((window["class"], window["title"]), ("TForm1", "marovane"))
        self.assertEqual(run.first("spi")["action"], 97)
        self.assertEqual(run.first("spi")["param"], 1)
        self.assertEqual(run.first("cursor")["count"], -1)
        self.assertEqual(len(run.events("cursor")), 1)
        label = control(run.dump(), "Form1", "lblinfo")
        self.assertTrue(label["visible"])
        self.assertEqual(label["caption"], missing_text(" "))
        self.assertIn("File   no longer exists", label["caption"])
        state = run.dump()["state"]
        self.assertEqual((state["PictureCount"], state["SoundCount"]), (0, 0))
        self.assertEqual(run.events("timer"), [])
        self.assertEqual(run.events("media"), [])

    def test_missing_file_box_needs_an_answer(self):
        m = vista.Machine(self)
        run = m.run(["/S"], script="end 100\n")
        self.assertEqual(run.code, 3)
        self.assertEqual(run.records[-1], {"t": 0, "ev": "stuck", "dialog": "message"})

    def test_every_slot_null_shows_the_caption_and_plays_the_first_sound_once(self):
        m = vista.Machine(self)
        media = Media(m)
        m.write_config(sounds={2: media.sound(2, ms=1500)})
        run = m.run(["/S"], script="at 10 dump\nend 60000\n")
        label = control(run.dump(), "Form1", "lblinfo")
        self.assertTrue(label["visible"])
        self.assertEqual(label["caption"], NO_PICTURES)
        self.assertEqual(vista.form(run.dump(), "Form1")["color"], [255, 255, 255])
        media_ops = [(r["t"], r["op"]) for r in run.events("media")]
        self.assertEqual(media_ops, [(0, "open"), (0, "play"), (1500, "notify"), (1500, "stop")])
        self.assertEqual(run.events("tick"), [])

    def test_slideshow_state(self):
        m = vista.Machine(self)
        media = Media(m)
        m.write_config(options={"Time": 1}, pictures={3: media.picture(3), 7: media.picture(7)})
        run = m.run(["/S"], script="at 0 dump\nend 40000\n")
        state = run.dump()["state"]
        self.assertEqual(state["PictureCount"], 2)
        self.assertEqual(state["PictureList"], ["C:\\pics\\p3.bmp", "C:\\pics\\p7.bmp"])
        self.assertEqual((state["QuadrantPhase"], state["FirstTick"]), (1, True))
        self.assertEqual(vista.form(run.dump(), "Form1")["color"], [0, 0, 0])
        self.assertFalse(control(run.dump(), "Form1", "lblinfo")["visible"])
        self.assertEqual(run.first("timer"), {"t": 0, "ev": "timer", "name": "Timer1",
                                              "enabled": True, "interval": 1000})
        # First tick after one second; from then on every picture interval.
        self.assertEqual([r["t"] for r in run.events("tick")], [1000, 16000, 31000])
        self.assertEqual(run.events("timer")[1]["interval"], 15000)


class SlotRules(unittest.TestCase):
    def state(self, m, **kw):
        run = m.run(["/S"], script="at 0 dump\nend 10\n", **kw)
        self.assertEqual(run.code, 0, run.stderr)
        return run, run.dump()["state"]

    def test_all_thousand_slots_load(self):
        m = vista.Machine(self)
        media = Media(m)
        pictures = {n: media.picture(n) for n in range(1, 501)}
        sounds = {n: media.sound(n, ms=100) for n in range(1, 501)}
        m.write_config(pictures=pictures, sounds=sounds)
        _, state = self.state(m)
        self.assertEqual((state["PictureCount"], state["SoundCount"]), (500, 500))
        self.assertEqual(state["PictureList"][499], "C:\\pics\\p500.bmp")
        self.assertEqual(state["SoundList"][0], "C:\\snd\\s1.wav")

    def test_a_missing_picture_stops_loading_both_lists(self):
        m = vista.Machine(self)
        media = Media(m)
        pictures = {n: media.picture(n) for n in range(1, 5)}
        pictures[5] = "C:\\pics\\gone.jpg"
        sounds = {n: media.sound(n) for n in range(1, 7)}
        m.write_config(pictures=pictures, sounds=sounds)
        run, state = self.state(m)
        self.assertEqual((state["PictureCount"], state["SoundCount"]), (0, 4))
        self.assertEqual(control(run.dump(), "Form1", "lblinfo")["caption"],
                         missing_text("C:\\pics\\gone.jpg"))
        self.assertEqual(run.first("media", op="open")["file"], "C:\\snd\\s1.wav")
        self.assertEqual(state["CurrentSound"], "C:\\snd\\s1.wav")

    def test_a_missing_sound_switches_sound_off(self):
        m = vista.Machine(self)
        media = Media(m)
        pictures = {n: media.picture(n) for n in range(1, 11)}
        m.write_config(pictures=pictures, sounds={1: media.sound(1), 2: "C:\\snd\\gone.wav"})
        run, state = self.state(m)
        self.assertEqual((state["PictureCount"], state["SoundCount"], state["SoundOn"]),
                         (2, 0, False))
        self.assertEqual(run.events("media"), [])
        self.assertEqual(run.events("message"), [])

    def test_values_that_are_not_existing_files(self):
        m = vista.Machine(self)
        media = Media(m)
        cases = {
            "null": "null",                    # the marker is compared with case
            "folder": "C:\\pics",              # a folder is not a file
            "blank": None,                     # a key missing from the file
        }
        for name, value in cases.items():
            with self.subTest(name):
                media.picture(1)
                pictures = {1: "C:\\pics\\p1.bmp"}
                if value is not None:
                    pictures[2] = value
                m.write_config(pictures=pictures, omit_picture_slots=() if value else (2,))
                run, state = self.state(m)
                self.assertEqual(state["PictureCount"], 0)
                caption = control(run.dump(), "Form1", "lblinfo")["caption"]
                self.assertEqual(caption, missing_text(value if value is not None else " "))


class OptionMapping(unittest.TestCase):
    def test_options_map_onto_their_sets(self):
        m = vista.Machine(self)
        m.write_windows_file("C:\\pics\\a.bmp", vista.bitmap_bytes(3, 2))
        fields = ("SoundOn", "InOrder", "ColorScheme", "DisplayMode", "PictureInterval",
                  "CustomHeight", "CustomWidth")
        cases = [
            ({}, (True, True, 4, 7, 120000, -1, -1)),
            ({"Time": 8, "Picdis": 9, "Color": 0}, (True, True, 4, 7, 8000, -1, -1)),
            ({"Time": 5, "Picdis": 0}, (True, True, 4, 7, 120000, -1, -1)),
            ({"Time": 2, "Picdis": 6, "Color": 3}, (True, True, 3, 6, 30000, -1, -1)),
            ({"Sound": "abc", "Seq": 0, "Color": "0x2"}, (True, False, 2, 7, 120000, -1, -1)),
            ({"Sound": 2, "Color": "$2", "Time": 4}, (True, True, 2, 7, 60000, -1, -1)),
            ({"Sound": 0, "Color": "0x", "Time": 3}, (False, True, 4, 7, 45000, -1, -1)),
            ({"Height": 10}, (True, True, 4, 7, 120000, 10, -1)),
            ({"Height": -7, "Width": "2147483648"}, (True, True, 4, 7, 120000, -7, -1)),
            ({"Picdis": " 2 ", "Time": '"1"'}, (True, True, 4, 2, 15000, -1, -1)),
        ]
        for options, expected in cases:
            with self.subTest(options=options):
                m.write_config(options=options, pictures={1: "C:\\pics\\a.bmp"})
                run = m.run(["/S"], script="at 0 dump\nend 10\n")
                state = run.dump()["state"]
                self.assertEqual(tuple(state[f] for f in fields), expected)


if __name__ == "__main__":
    vista.main()
