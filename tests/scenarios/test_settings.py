"""The settings dialog (vistaloop /C): the file it creates, how it shows what it reads, what OK
saves, the size scroll bars, the one-picture note, the disclaimer, and the display that runs on
what it saved."""

import os
import shutil
import unittest

import vista
from vista import control, form
from settings_support import (COLORS, INI, MODES, ORDER, SOUND, TIMES, checked, configure,
                              created_file_bytes, ini_bytes, items, options, picture, sound)

NOTE = ("Note: This screensaver will display your pictures at random. If you only enter one "
        "picture, the screen will never change as there will be only one picture to choose "
        "from.")


class MissingFile(unittest.TestCase):
    def test_created_with_the_defaults_and_shown(self):
        m = vista.Machine(self)
        run = configure(m, ["at 10 dump", "end 20"])
        self.assertEqual(run.code, 0, run.stderr)
        self.assertEqual(ini_bytes(m), created_file_bytes())
        d = run.dump()
        dialog = form(d, "Form2")
        self.assertEqual((dialog["class"], dialog["title"], dialog["visible"], dialog["color"]),
                         ("TForm2", "Screensaver Settings/Options", True, [95, 115, 175]))
        # 607 x 374, centred on the 1024 x 768 screen.
        self.assertEqual((dialog["left"], dialog["top"], dialog["width"], dialog["height"]),
                         (208, 197, 607, 374))
        self.assertFalse(form(d, "frmdisc")["visible"])
        self.assertEqual(checked(d, SOUND), ["Radsndof"])
        self.assertEqual(checked(d, ORDER), ["Radseq"])
        self.assertEqual(checked(d, MODES), ["radpicti"])
        self.assertEqual(checked(d, COLORS), ["Radcol4"])
        self.assertEqual(checked(d, TIMES), ["Radtime2"])
        # No sound entry: the sound choice cannot be changed.
        self.assertFalse(control(d, "Form2", "Radsndon")["enabled"])
        self.assertFalse(control(d, "Form2", "Radsndof")["enabled"])
        self.assertEqual(control(d, "Form2", "Lblwidth")["caption"], "25")
        self.assertEqual(control(d, "Form2", "Lblheight")["caption"], "25")
        w, h = control(d, "Form2", "ScrollBarW"), control(d, "Form2", "ScrollBarH")
        self.assertEqual((w["position"], w["min"], w["max"]), (25, 25, 1024))
        self.assertEqual((h["position"], h["min"], h["max"]), (25, 25, 768))
        for box in ("ListBox1", "ListBox2"):
            self.assertEqual((items(d, box), control(d, "Form2", box)["itemIndex"]), ([], -1))
        # The list controls and "About" exist but are hidden.
        for name in ("Label1", "ListBox1", "ListBox2", "GroupBox2", "GroupBox4", "cmdhelp"):
            self.assertFalse(control(d, "Form2", name)["visible"], name)
        self.assertEqual(control(d, "Form2", "Button2")["parent"], "GroupBox2")
        self.assertEqual(run.records[-1]["ev"], "end")  # the dialog waits for OK

    def test_ok_adds_seq_and_replaces_the_others_in_place(self):
        m = vista.Machine(self)
        configure(m, ["end 20"])
        run = configure(m, ["at 10 click cmdclose"])
        self.assertEqual(run.code, 0, run.stderr)
        self.assertEqual(run.records[-1], {"t": 10, "ev": "exit", "code": 0})
        expected = created_file_bytes().replace(b"Width=25\r\n", b"Width=25\r\nSeq=1\r\n")
        self.assertEqual(ini_bytes(m), expected)
        self.assertEqual(run.events("message"), [])

    def test_the_file_is_named_after_the_program_in_the_windows_directory(self):
        for windows_dir, expected in (("C:\\WINNT", "C:\\WINNT\\my.ini"),
                                      ("", "C:\\WINDOWS\\my.ini")):  # the call fails
            with self.subTest(windows_dir=windows_dir):
                m = vista.Machine(self, machine_ini=f"[Machine]\nWindowsDir={windows_dir}\n")
                os.makedirs(m.linux("C:\\WINNT"), exist_ok=True)
                exe = os.path.join(m.root, "my.saver.scr")
                shutil.copy(vista.VISTALOOP, exe)
                run = configure(m, ["at 10 click cmdclose"], exe=exe)
                self.assertEqual(run.code, 0, run.stderr)
                self.assertEqual(options(m, expected)["Seq"], "1")
                self.assertFalse(os.path.exists(m.linux(INI)))


class ReadingTheFile(unittest.TestCase):
    """How each stored value is shown and saved again by OK."""

    def check(self, m, stored, shown, saved, extra_lines=()):
        m.write_config(options=stored)
        run = configure(m, list(extra_lines) + ["at 10 dump", "at 20 click cmdclose"])
        self.assertEqual(run.code, 0, run.stderr)
        d = run.dump()
        for group, name in shown:
            self.assertEqual(checked(d, group), [name])
        written = options(m)
        for key, value in saved.items():
            self.assertEqual(written.get(key), value, key)
        return d

    def test_option_values_and_their_choices(self):
        m = vista.Machine(self)
        cases = [
            # stored, the choice it selects, what OK writes back
            ({"Time": "5"}, (TIMES, "Rad120"), {"Time": "120"}),
            ({"Time": "120"}, (TIMES, "Rad120"), {"Time": "120"}),
            ({"Time": "1"}, (TIMES, "Radtime1"), {"Time": "1"}),
            ({"Time": "2"}, (TIMES, "Radtime2"), {"Time": "2"}),
            ({"Time": "3"}, (TIMES, "Radtime3"), {"Time": "3"}),
            ({"Time": "4"}, (TIMES, "Radtime4"), {"Time": "4"}),
            ({"Time": "8"}, (TIMES, "Rad8"), {"Time": "8"}),
            ({}, (TIMES, "Rad120"), {"Time": "120"}),
            ({"Picdis": "0"}, (MODES, "Radslide"), {"Picdis": "7"}),
            ({"Picdis": "9"}, (MODES, "Radslide"), {"Picdis": "7"}),
            ({"Picdis": "1"}, (MODES, "radpicst"), {"Picdis": "1"}),
            ({"Picdis": "2"}, (MODES, "radpicde"), {"Picdis": "2"}),
            ({"Picdis": "3"}, (MODES, "radpicin"), {"Picdis": "3"}),
            ({"Picdis": "4"}, (MODES, "radpicti"), {"Picdis": "4"}),
            ({"Picdis": "5"}, (MODES, "Radpictcust"), {"Picdis": "5"}),
            ({"Picdis": "6"}, (MODES, "Radoverlap"), {"Picdis": "6"}),
            ({"Picdis": "7"}, (MODES, "Radslide"), {"Picdis": "7"}),
            ({"Sound": "abc"}, (SOUND, "Radsndon"), {"Sound": "1"}),
            ({"Sound": "2"}, (SOUND, "Radsndon"), {"Sound": "1"}),
            ({"Sound": "0"}, (SOUND, "Radsndof"), {"Sound": "0"}),
            ({}, (ORDER, "Radseq"), {"Seq": "1"}),
            ({"Seq": "0"}, (ORDER, "Radran"), {"Seq": "0"}),
            ({"Color": "0x2"}, (COLORS, "Radcol2"), {"Color": "2"}),
            ({"Color": "$2"}, (COLORS, "Radcol2"), {"Color": "2"}),
            ({"Color": "0x"}, (COLORS, "Radcol4"), {"Color": "4"}),
            ({"Color": "1"}, (COLORS, "Radcol1"), {"Color": "1"}),
            ({"Color": "3"}, (COLORS, "Radcol3"), {"Color": "3"}),
            ({"Color": "7"}, (COLORS, "Radcol4"), {"Color": "4"}),
        ]
        for stored, shown, saved in cases:
            with self.subTest(stored=stored):
                self.check(m, stored, [shown], saved)

    def test_sizes_below_25_show_25_and_larger_ones_are_kept(self):
        m = vista.Machine(self)
        cases = [
            # stored, labels (width, height), bars (width, height), saved (Width, Height)
            ({"Height": "10"}, ("25", "25"), (25, 25), ("25", "25")),
            ({"Width": "24", "Height": "-1"}, ("25", "25"), (25, 25), ("25", "25")),
            ({"Width": "300", "Height": "200"}, ("300", "200"), (300, 200), ("300", "200")),
            ({"Width": "3000", "Height": "5000"}, ("3000", "5000"), (1024, 768),
             ("3000", "5000")),
            ({"Width": "$100", "Height": "x"}, ("256", "25"), (256, 25), ("256", "25")),
        ]
        for stored, labels, bars, saved in cases:
            with self.subTest(stored=stored):
                d = self.check(m, stored, [], {"Width": saved[0], "Height": saved[1]})
                self.assertEqual((control(d, "Form2", "Lblwidth")["caption"],
                                  control(d, "Form2", "Lblheight")["caption"]), labels)
                self.assertEqual((control(d, "Form2", "ScrollBarW")["position"],
                                  control(d, "Form2", "ScrollBarH")["position"]), bars)

    def test_stored_sound_on_without_sound_entries_stays_on_but_disabled(self):
        m = vista.Machine(self)
        d = self.check(m, {"Sound": "1"}, [(SOUND, "Radsndon")], {"Sound": "1"},
                       extra_lines=["at 5 click Radsndof"])
        self.assertFalse(control(d, "Form2", "Radsndon")["enabled"])
        self.assertFalse(control(d, "Form2", "Radsndof")["enabled"])
        # With a sound entry the choice can be changed.
        m.write_config(options={"Sound": "1"}, sounds={4: sound(m, 1)})
        run = configure(m, ["at 5 click Radsndof", "at 10 dump", "at 20 click cmdclose"])
        self.assertEqual(checked(run.dump(), SOUND), ["Radsndof"])
        self.assertTrue(control(run.dump(), "Form2", "Radsndon")["enabled"])
        self.assertEqual(options(m)["Sound"], "0")


class Choosing(unittest.TestCase):
    def test_each_group_keeps_one_choice_and_ok_saves_them_all(self):
        m = vista.Machine(self)
        m.write_config(options={}, sounds={1: sound(m, 1)})
        run = configure(m, ["at 5 click Radsndof", "at 6 click Radran", "at 7 click Radcol3",
                            "at 8 click Radoverlap", "at 9 click Radtime4", "at 10 click Rad8",
                            "at 11 dump", "at 20 click cmdclose"])
        d = run.dump()
        self.assertEqual([checked(d, g) for g in (SOUND, ORDER, COLORS, MODES, TIMES)],
                         [["Radsndof"], ["Radran"], ["Radcol3"], ["Radoverlap"], ["Rad8"]])
        self.assertEqual({k: options(m)[k] for k in ("Sound", "Seq", "Color", "Picdis", "Time")},
                         {"Sound": "0", "Seq": "0", "Color": "3", "Picdis": "6", "Time": "8"})

    def test_the_scroll_bars_set_the_labels_and_stay_in_range(self):
        m = vista.Machine(self)
        m.write_config(options={"Width": "3000", "Picdis": "2"})
        run = configure(m, ["at 5 dump", "at 10 scroll ScrollBarW 500", "at 11 dump",
                            "at 12 scroll ScrollBarH 9999", "at 13 scroll ScrollBarW -4",
                            "at 14 dump", "at 20 click cmdclose"])
        before, moved, ends = run.dump(0), run.dump(1), run.dump(2)
        self.assertEqual(control(before, "Form2", "Lblwidth")["caption"], "3000")
        self.assertEqual(control(before, "Form2", "ScrollBarW")["position"], 1024)
        self.assertEqual(control(moved, "Form2", "Lblwidth")["caption"], "500")
        self.assertEqual(control(moved, "Form2", "ScrollBarW")["position"], 500)
        self.assertEqual(control(ends, "Form2", "Lblheight")["caption"], "768")
        self.assertEqual(control(ends, "Form2", "Lblwidth")["caption"], "25")
        # Moving a bar does not choose the custom size.
        self.assertEqual(checked(ends, MODES), ["radpicde"])
        self.assertEqual((options(m)["Width"], options(m)["Height"]), ("25", "768"))
        # The label follows the bar on every notification of the drag, ending at the position.
        captions = [r["caption"] for r in run.events("control", name="Lblwidth")]
        self.assertEqual(captions[-1], "25")
        self.assertIn("500", captions)


class OnePictureNote(unittest.TestCase):
    def test_the_note_comes_for_exactly_one_listed_entry(self):
        m = vista.Machine(self)
        p1, p2 = picture(m, 1), picture(m, 2)
        cases = [
            ({}, {}, (), False),
            ({7: p1}, {}, (), True),
            ({7: p1}, {"Seq": "1"}, (), True),  # whichever order is chosen
            ({1: p1, 2: p2}, {}, (), False),
            # A missing slot key is a blank entry: one picture and one blank make two.
            ({1: p1}, {}, (3,), False),
        ]
        for pictures, opts, omitted, note in cases:
            with self.subTest(pictures=pictures, opts=opts, omitted=omitted):
                m.write_config(options=opts, pictures=pictures, omit_picture_slots=omitted)
                run = configure(m, ["answer message OK", "at 10 click cmdclose"])
                self.assertEqual(run.code, 0, run.stderr)
                boxes = run.events("message")
                if note:
                    self.assertEqual(len(boxes), 1)
                    box = boxes[0]
                    self.assertEqual((box["kind"], box["title"], box["text"], box["buttons"]),
                                     ("confirmation", "Confirm", NOTE, ["OK"]))
                    # After the options are written, before the dialog closes.
                    self.assertIn("Seq", options(m))
                    self.assertLess(run.records.index(box),
                                    run.records.index(run.first("window", op="close")))
                else:
                    self.assertEqual(boxes, [])
                self.assertEqual(run.records[-1]["ev"], "exit")


class Disclaimer(unittest.TestCase):
    def test_about_shows_it_modally_and_return_closes_it_again_and_again(self):
        m = vista.Machine(self)
        run = configure(m, ["at 10 click cmdhelp", "at 11 dump", "at 12 click cmdclose",
                            "at 13 click Button1", "at 14 dump", "at 20 click cmdhelp",
                            "at 21 dump", "at 22 click Button1", "at 30 dump", "end 40"])
        self.assertEqual(run.code, 0, run.stderr)
        shows = [(r["op"], r["modal"]) for r in run.events("window", form="frmdisc")]
        self.assertEqual(shows, [("create", False), ("show", True), ("hide", True),
                                 ("show", True), ("hide", True)])
        first, between, second, after = (run.dump(i) for i in range(4))
        disc = form(first, "frmdisc")
        self.assertEqual((disc["visible"], disc["modal"], disc["color"]),
                         (True, True, [65, 168, 190]))
        self.assertEqual((disc["left"], disc["top"], disc["width"], disc["height"]),
                         (255, 228, 514, 312))
        self.assertEqual(control(first, "frmdisc", "GroupBox2")["caption"], "Disclaimer")
        self.assertEqual(control(first, "frmdisc", "GroupBox2")["parent"], "GroupBox1")
        self.assertEqual(control(first, "frmdisc", "Button1")["caption"], "Return")
        texts = [control(first, "frmdisc", n)["caption"] for n in ("Label2", "Label3", "Label4")]
        self.assertEqual(texts, ["", "  ", ""])
        # While it shows, the dialog cannot be used: its OK is not reachable.
        self.assertIn({"t": 12, "ev": "script", "line": 3, "error": "no control cmdclose"},
                      run.records)
        self.assertFalse(form(between, "frmdisc")["visible"])
        self.assertTrue(form(second, "frmdisc")["visible"])
        self.assertEqual([control(second, "frmdisc", n)["caption"]
                          for n in ("Label2", "Label3", "Label4")], texts)
        self.assertFalse(form(after, "frmdisc")["visible"])
        self.assertTrue(form(after, "Form2")["visible"])
        self.assertNotIn("Seq", options(m))  # OK was never pressed


class WayOut(unittest.TestCase):
    def test_close_box_and_escape_do_nothing_while_ok_can_save(self):
        m = vista.Machine(self)
        configure(m, ["end 5"])
        before = ini_bytes(m)
        run = configure(m, ["at 10 close Form2", "at 11 key down 27", "at 12 key down 115 alt",
                            "end 50"])
        self.assertEqual(run.records[-1]["ev"], "end")
        self.assertEqual(run.events("window", op="close"), [])
        self.assertEqual(ini_bytes(m), before)


class DisplayAfterSettings(unittest.TestCase):
    def test_the_display_runs_with_what_the_dialog_saved(self):
        m = vista.Machine(self)
        pic, snd = picture(m, 1), sound(m, 1, ms=60000)
        run = configure(m, [f"answer file {pic}", f"answer file {snd}", "answer message OK",
                            "at 5 click Button2", "at 6 click cmdwav", "at 7 click Radsndon",
                            "at 8 click Radran", "at 9 click Radcol2", "at 10 click Radpictcust",
                            "at 11 click Rad8", "at 12 scroll ScrollBarW 300",
                            "at 13 scroll ScrollBarH 200", "at 20 click cmdclose"])
        self.assertEqual(run.code, 0, run.stderr)
        self.assertEqual(len(run.events("message", kind="confirmation")), 1)  # one picture
        show = m.run(["/S"], script="at 100 dump\nend 200\n")
        self.assertEqual(show.code, 0, show.stderr)
        self.assertEqual(show.events("message"), [])  # the file is there
        state = show.dump()["state"]
        self.assertEqual(
            {k: state[k] for k in ("SoundOn", "InOrder", "ColorScheme", "DisplayMode",
                                   "PictureInterval", "CustomWidth", "CustomHeight",
                                   "PictureList", "SoundList")},
            {"SoundOn": True, "InOrder": False, "ColorScheme": 2, "DisplayMode": 5,
             "PictureInterval": 8000, "CustomWidth": 300, "CustomHeight": 200,
             "PictureList": [pic], "SoundList": [snd]})
        self.assertTrue(show.events("media", op="play"))


if __name__ == "__main__":
    vista.main()
