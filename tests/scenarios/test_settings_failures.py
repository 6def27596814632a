"""The settings dialog when the configuration file cannot be written: the application's error
box, the dialog left open, nothing half-written, nothing lost, and a way out after a failed
save."""

import os
import shutil
import subprocess
import unittest

import vista
from vista import VISTALOOP, control, form
from settings_support import (INI, MODES, SOUND, TITLE, checked, configure, ini_bytes, items,
                              options, picture, run_restricted)

# A configuration file far larger than the file size limit below, while the trace of a run
# with a few dumps stays well under it.
PADDING = "[Padding]\r\n" + "".join(f"Pad{n}={'x' * 1000}\r\n" for n in range(120))
LIMIT = 90_000


def unable(path=INI):
    return f"Unable to write to {path}."


def error_boxes(run):
    return [(b["kind"], b["title"], b["text"], b["buttons"])
            for b in run.events("message", kind="exception")]


def folder_listing(m, windows_folder="C:\\WINDOWS"):
    return sorted(os.listdir(m.linux(windows_folder)))


class FailedSave(unittest.TestCase):
    def setUp(self):
        self.m = vista.Machine(self)
        self.pic = picture(self.m, 1)
        self.m.write_config(options={"Sound": "0", "Time": "4"}, pictures={1: self.pic},
                            extra=PADDING)
        self.before = ini_bytes(self.m)
        self.listing = folder_listing(self.m)

    def assertNothingChanged(self):
        self.assertEqual(ini_bytes(self.m), self.before)
        self.assertEqual(folder_listing(self.m), self.listing)  # no temporary left behind

    def test_ok_shows_the_error_and_the_dialog_stays_open(self):
        run = run_restricted(self.m, ["/C"], ["answer message OK", "answer message OK",
                                              "at 5 click Radran", "at 10 click cmdclose",
                                              "at 11 dump", "at 20 click cmdclose", "end 50"],
                             file_size_limit=LIMIT)
        self.assertEqual(run.code, 0, run.stderr)
        # The same box each time; no one-picture note, as the save did not get that far.
        self.assertEqual(error_boxes(run), [("exception", TITLE, unable(), ["OK"])] * 2)
        self.assertEqual(len(run.events("message")), 2)
        self.assertTrue(form(run.dump(), "Form2")["visible"])
        self.assertEqual(run.events("window", op="close"), [])
        self.assertEqual(run.records[-1]["ev"], "end")
        self.assertNothingChanged()

    def test_after_a_failed_save_the_close_box_or_escape_leaves_without_writing(self):
        for way in ("at 20 close Form2", "at 20 key down 27", "at 20 key down 115 alt"):
            with self.subTest(way=way):
                run = run_restricted(self.m, ["/C"], ["answer message OK", "at 5 close Form2",
                                                      "at 10 click cmdclose", way, "end 50"],
                                     file_size_limit=LIMIT)
                self.assertEqual(run.code, 0, run.stderr)
                # Before the failure the close box did nothing; after it, it closes.
                closes = run.events("window", form="Form2", op="close")
                self.assertEqual([r["t"] for r in closes], [20])
                self.assertEqual(run.records[-1], {"t": 20, "ev": "exit", "code": 0})
                self.assertEqual(len(run.events("message")), 1)
                self.assertNothingChanged()

    def test_a_held_enter_presses_ok_once(self):
        # Shift+Tab takes the focus round to OK. Enter held down: the keyboard's repeats (the
        # previous-key-state bit set) do not press OK again; Enter pressed anew does.
        run = run_restricted(self.m, ["/C"], ["answer message OK"] * 4 + [
            "at 5 key down 16", "at 5 key down 9", "at 5 key up 9", "at 5 key up 16",
            "at 10 key down 13", "at 40 key down 13 repeat", "at 70 key down 13 repeat",
            "at 100 key up 13", "at 200 key down 13", "at 200 key up 13", "at 210 dump",
            "end 300"], file_size_limit=LIMIT)
        self.assertEqual(run.code, 0, run.stderr)
        self.assertEqual(vista.form(run.dump(), "Form2")["focus"], "cmdclose")
        self.assertEqual([b["t"] for b in run.events("message", kind="exception")], [10, 200])
        self.assertNothingChanged()

    def test_a_failed_list_change_leaves_list_and_file_as_they_were(self):
        new = picture(self.m, 2)
        run = run_restricted(self.m, ["/C"], [f"answer file {new}", "answer message OK",
                                              "answer message OK", "answer message OK",
                                              "at 5 click Button2", "at 6 click Button3",
                                              "at 7 dump", "end 20"],
                             file_size_limit=LIMIT)
        self.assertEqual(run.code, 0, run.stderr)
        self.assertEqual(error_boxes(run), [("exception", TITLE, unable(), ["OK"])] * 2)
        d = run.dump()
        self.assertEqual((items(d, "ListBox1"), control(d, "Form2", "ListBox1")["itemIndex"]),
                         ([self.pic], 0))
        self.assertNothingChanged()
        # Once the file can be written again, the dialog works on.
        run = configure(self.m, [f"answer file {new}", "answer message OK",
                                 "at 5 click Button2", "at 10 click cmdclose"])
        self.assertEqual(run.events("message", kind="exception"), [])
        self.assertEqual(options(self.m)["Time"], "4")
        self.assertIn(f"Name2={new}", ini_bytes(self.m).decode("latin-1"))


class FailedCreation(unittest.TestCase):
    def test_a_windows_folder_that_is_a_file_gives_the_error_and_a_dialog_as_far_as_it_got(self):
        m = vista.Machine(self, machine_ini="[Machine]\nWindowsDir=C:\\BLOCKER\n")
        m.write_windows_file("C:\\BLOCKER", b"not a folder")
        run = configure(m, ["answer message OK", "answer message OK", "at 5 dump",
                            "at 10 click cmdclose", "at 20 key down 27"])
        self.assertEqual(run.code, 0, run.stderr)
        path = "C:\\BLOCKER\\vistaloop.ini"
        self.assertEqual(error_boxes(run), [("exception", TITLE, unable(path), ["OK"])] * 2)
        d = run.dump()
        # The rest of the open sequence was skipped: nothing chosen, nothing listed, the sound
        # choice not disabled.
        for group in (SOUND, MODES):
            self.assertEqual(checked(d, group), [])
        self.assertTrue(control(d, "Form2", "Radsndon")["enabled"])
        self.assertEqual(items(d, "ListBox1"), [])
        self.assertEqual(control(d, "Form2", "Lblwidth")["caption"], "25")
        self.assertTrue(form(d, "Form2")["visible"])
        self.assertEqual(run.records[-1]["ev"], "exit")  # Escape after the failed OK
        with open(m.linux("C:\\BLOCKER"), "rb") as f:
            self.assertEqual(f.read(), b"not a folder")

    def test_creation_cut_short_by_the_file_size_leaves_no_file(self):
        m = vista.Machine(self)
        run = run_restricted(m, ["/C"], ["answer message OK", "end 10"], file_size_limit=4000)
        self.assertEqual(error_boxes(run), [("exception", TITLE, unable(), ["OK"])])
        # The whole creation is one write: nothing of it, rather than a file cut short.
        self.assertFalse(os.path.exists(m.linux(INI)))
        self.assertEqual(folder_listing(m), ["SYSTEM"])


class ReadOnlyMachine(unittest.TestCase):
    """The machine's Windows folder belongs to root and the dialog runs as nobody."""

    def setUp(self):
        if os.geteuid() != 0 or not shutil.which("setpriv"):
            self.skipTest("needs root and setpriv")
        self.m = vista.Machine(self)
        self.pic = picture(self.m, 1)
        self.m.write_config(options={"Color": "2"}, pictures={1: self.pic})
        for top, dirs, files in os.walk(self.m.root):
            os.chmod(top, 0o755)
            for f in files:
                os.chmod(os.path.join(top, f), 0o644)
        probe = subprocess.run(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                VISTALOOP], capture_output=True, env=self.m.env())
        if probe.returncode != 0:
            self.skipTest("nobody cannot run the program here: " + probe.stderr.decode())

    def test_every_write_fails_with_the_error_box_and_nothing_is_lost(self):
        before = ini_bytes(self.m)
        run = run_restricted(self.m, ["/C"], ["answer file C:\\pics\\new.bmp",
                                              "answer message OK", "answer message OK",
                                              "at 5 click Button2", "at 6 click Radcol3",
                                              "at 7 click cmdclose", "at 8 dump",
                                              "at 9 close Form2"], as_nobody=True)
        self.assertEqual(run.code, 0, run.stderr)
        self.assertEqual(error_boxes(run), [("exception", TITLE, unable(), ["OK"])] * 2)
        self.assertEqual(items(run.dump(), "ListBox1"), [self.pic])
        self.assertEqual(run.records[-1]["ev"], "exit")
        self.assertEqual(ini_bytes(self.m), before)
        self.assertEqual(options(self.m)["Color"], "2")


if __name__ == "__main__":
    vista.main()
