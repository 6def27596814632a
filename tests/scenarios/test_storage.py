"""The files the programs read and write: a FIFO in a file's place never blocks, a write
never makes a file its own reader refuses, links stay links, one action is one replace, the
configuration never lands in a program, temporary files do not pile up, the registry stays
private."""

import os
import subprocess
import unittest

import vista
from installer_support import Installation
from settings_support import INI, TITLE, configure, ini_bytes, options, run_restricted

# A run that hangs fails here instead of holding up the whole suite.
TIMEOUT = 30


class NotRegularFiles(unittest.TestCase):
    """A FIFO (or any file that is not a regular file) is a file that cannot be loaded."""

    def setUp(self):
        self.m = vista.Machine(self)
        self.good = "C:\\pics\\good.bmp"
        self.m.write_windows_file(self.good, vista.bitmap_bytes(10, 10))

    def test_a_fifo_listed_as_picture_shows_the_fallback(self):
        os.makedirs(self.m.linux("C:\\pics"), exist_ok=True)
        os.mkfifo(self.m.linux("C:\\pics\\pipe.jpg"))
        self.m.write_config(options={"Sound": 0, "Seq": 1, "Picdis": 2, "Time": 8},
                            pictures={1: "C:\\pics\\pipe.jpg", 2: self.good})
        run = self.m.run(["/S"], script="end 12000\n", timeout=TIMEOUT)
        self.assertEqual(run.code, 0, run.stderr)
        sources = [r["picture"]["source"] for r in run.events("control", name="Image1")
                   if r["visible"] and r.get("picture")]
        self.assertEqual(sources[:2], ["fallback", self.good])

    def test_a_fifo_listed_as_sound_switches_sound_off(self):
        os.makedirs(self.m.linux("C:\\snd"), exist_ok=True)
        os.mkfifo(self.m.linux("C:\\snd\\pipe.wav"))
        self.m.write_config(options={"Sound": 1, "Time": 8}, pictures={1: self.good},
                            sounds={1: "C:\\snd\\pipe.wav"})
        run = self.m.run(["/S"], script="at 2000 dump\nend 3000\n", timeout=TIMEOUT)
        self.assertEqual(run.code, 0, run.stderr)
        opens = [(r["op"], r["ok"]) for r in run.events("media")]
        self.assertEqual(opens, [("open", False)])
        self.assertFalse(run.dump()["state"]["SoundOn"])

    def test_a_fifo_machine_ini_gives_the_defaults(self):
        os.unlink(self.m.path("machine.ini"))
        os.mkfifo(self.m.path("machine.ini"))
        self.m.write_config(options={"Sound": 0, "Time": 8}, pictures={1: self.good})
        run = self.m.run(["/S"], script="at 2000 dump\nend 3000\n", timeout=TIMEOUT)
        self.assertEqual(run.code, 0, run.stderr)
        self.assertEqual(run.dump()["state"]["PictureCount"], 1)  # C: and C:\WINDOWS as default

    def test_a_fifo_registry_stores_no_password(self):
        self.m.write_config(options={"Sound": 0, "Time": 8}, pictures={1: self.good})
        os.unlink(self.m.path("user.reg"))
        os.mkfifo(self.m.path("user.reg"))
        run = self.m.run(["/S"], script="at 500 key down 65\n", timeout=TIMEOUT)
        self.assertEqual(run.records[-1], {"t": 500, "ev": "exit", "code": 0})
        self.assertEqual(run.events("call"), [])


# The largest configuration file the programs read.
READ_LIMIT = 8 * 1024 * 1024


def unable(path=INI):
    return ("exception", TITLE, f"Unable to write to {path}.", ["OK"])


def error_boxes(run):
    return [(b["kind"], b["title"], b["text"], b["buttons"])
            for b in run.events("message", kind="exception")]


class SizeLimit(unittest.TestCase):
    def test_a_save_that_would_pass_the_readers_limit_is_refused(self):
        m = vista.Machine(self)
        options = {"Sound": 0, "Color": 2, "Picdis": 2, "Time": 4, "Height": 25, "Width": 25}
        m.write_config(options=options)  # no Seq: OK adds it
        base = len(ini_bytes(m))
        head = "[Padding]\r\nPad="
        extra = head + "x" * (READ_LIMIT - base - len(head) - 2) + "\r\n"
        m.write_config(options=options, extra=extra)
        before = ini_bytes(m)
        self.assertEqual(len(before), READ_LIMIT)
        listing = sorted(os.listdir(m.linux("C:\\WINDOWS")))

        run = configure(m, ["answer message OK", "at 10 click cmdclose", "end 50"],
                        timeout=TIMEOUT)
        self.assertEqual(run.code, 0, run.stderr)
        self.assertEqual(error_boxes(run), [unable()])
        self.assertEqual(ini_bytes(m), before)
        self.assertEqual(sorted(os.listdir(m.linux("C:\\WINDOWS"))), listing)
        # The file is still one its readers take.
        run = m.run(["/S"], script="at 10 dump\nend 20\n", timeout=TIMEOUT)
        self.assertEqual(run.dump()["state"]["PictureInterval"], 60000)


class Links(unittest.TestCase):
    """A file we write that is a symbolic link stays one: its file is replaced."""

    def test_the_configuration_file_in_a_dotfiles_folder(self):
        m = vista.Machine(self)
        dotfiles = os.path.join(m.root, "dotfiles")
        os.makedirs(dotfiles)
        m.write_config(options={"Sound": 0, "Seq": 1, "Time": 8})
        target = os.path.join(dotfiles, "vistaloop.ini")
        os.rename(m.linux(INI), target)
        for link in (target, os.path.relpath(target, m.linux("C:\\WINDOWS"))):
            with self.subTest(link=link):
                if os.path.lexists(m.linux(INI)):
                    os.unlink(m.linux(INI))
                os.symlink(link, m.linux(INI))
                run = configure(m, ["at 5 click Radran", "at 10 click cmdclose"],
                                timeout=TIMEOUT)
                self.assertEqual(run.code, 0, run.stderr)
                self.assertTrue(os.path.islink(m.linux(INI)))
                with open(target, "rb") as f:
                    self.assertIn(b"Seq=0\r\n", f.read())
                self.assertEqual(sorted(os.listdir(dotfiles)), ["vistaloop.ini"])
                # Back to in order, and the display reads what was saved through the link.
                run = configure(m, ["at 5 click Radseq", "at 10 click cmdclose"],
                                timeout=TIMEOUT)
                run = m.run(["/S"], script="at 10 dump\nend 20\n", timeout=TIMEOUT)
                self.assertTrue(run.dump()["state"]["InOrder"])

    def test_the_registry(self):
        m = vista.Machine(self)
        elsewhere = os.path.join(m.root, "private", "user.reg")
        os.makedirs(os.path.dirname(elsewhere))
        os.rename(m.path("user.reg"), elsewhere)
        os.symlink(elsewhere, m.path("user.reg"))
        run = m.run(["/A"], script="answer newpassword Corvid-Tangent-77\n", timeout=TIMEOUT)
        self.assertEqual(run.code, 0, run.stderr)
        self.assertTrue(os.path.islink(m.path("user.reg")))
        with open(elsewhere, encoding="latin-1") as f:
            self.assertIn("ScreenSavePasswordHash", f.read())
        self.assertEqual(os.stat(elsewhere).st_mode & 0o777, 0o600)


class RegistryMode(unittest.TestCase):
    def setUp(self):
        self.old_mask = os.umask(0o022)
        self.addCleanup(os.umask, self.old_mask)

    def test_a_registry_made_for_a_password_is_its_owners_only(self):
        m = vista.Machine(self)
        self.assertEqual(os.stat(m.path("user.reg")).st_mode & 0o777, 0o600)
        os.unlink(m.path("user.reg"))
        run = m.run(["/A"], script="answer newpassword Corvid-Tangent-77\n", timeout=TIMEOUT)
        self.assertEqual(run.code, 0, run.stderr)
        self.assertEqual(os.stat(m.path("user.reg")).st_mode & 0o777, 0o600)
        self.assertEqual(run.stderr, "")

    def test_a_registry_others_can_read_is_made_private_before_a_hash_goes_in(self):
        m = vista.Machine(self)
        os.chmod(m.path("user.reg"), 0o644)
        run = m.run(["/A"], script="answer newpassword Corvid-Tangent-77\n", timeout=TIMEOUT)
        self.assertEqual(run.code, 0, run.stderr)
        self.assertEqual(os.stat(m.path("user.reg")).st_mode & 0o777, 0o600)
        self.assertIn("ScreenSavePasswordHash", m.registry_text())
        lines = run.stderr.splitlines()
        self.assertEqual(len(lines), 1, run.stderr)
        self.assertIn(m.path("user.reg"), lines[0])


def small_program(test):
    """The bytes of vistaloop without its debugging sections: a program of the size a
    configuration file may have."""
    stripped = os.path.join(test.m.root, "vistaloop.stripped")
    subprocess.run(["strip", "-o", stripped, vista.VISTALOOP], check=True)
    with open(stripped, "rb") as f:
        return f.read()


class OneReplacePerAction(unittest.TestCase):
    def test_a_save_that_fails_part_way_leaves_the_file_as_it_was(self):
        m = vista.Machine(self)
        # Large enough that the run's trace fits under the limit; no Picdis, so the save's
        # fourth write makes the file longer, after three that keep its size.
        padding = "[Padding]\r\n" + "".join(f"Pad{n}={'x' * 1000}\r\n" for n in range(120))
        m.write_config(options={"Sound": 0, "Seq": 1, "Color": 4, "Time": 2, "Height": 25,
                                "Width": 25}, extra=padding)
        before = ini_bytes(m)
        run = run_restricted(m, ["/C"], ["answer message OK", "at 5 click Radran",
                                         "at 10 click cmdclose", "end 50"],
                             file_size_limit=len(before) + 3, timeout=TIMEOUT)
        self.assertEqual(run.code, 0, run.stderr)
        self.assertEqual(error_boxes(run), [unable()])
        self.assertEqual(ini_bytes(m), before, "no write of the save is in the file")
        # The same save without the limit makes all of them.
        run = configure(m, ["at 5 click Radran", "at 10 click cmdclose"], timeout=TIMEOUT)
        self.assertEqual(options(m)["Seq"], "0")
        self.assertEqual(options(m)["Picdis"], "7")


# Clicks "I AGREE", closes the report if it comes, then OK.
AGREE = ("at 10 click Button1\nat 20 dump\nat 30 close Frmcomplete\nat 40 dump\n"
         "at 50 click BitBtn2\n")


class ProgramNotOverwritten(unittest.TestCase):
    def setUp(self):
        self.m = vista.Machine(self)

    def test_a_configuration_named_as_the_program_is_not_written_into_it(self):
        m = self.m
        inst = Installation(m)
        program = small_program(self)
        inst.file("vistaloop.scr", program)
        os.chmod(os.path.join(inst.dir, "vistaloop.scr"), 0o755)
        inst.manifest(scrin="vistaloop.scr", iniin="vistaloop.scr")
        run = inst.run(AGREE + "answer message OK\n", timeout=TIMEOUT)
        self.assertEqual(run.code, 0, run.stderr)
        self.assertEqual([(b["kind"], b["text"]) for b in run.events("message")],
                         [("exception", "Unable to write to C:\\WINDOWS\\vistaloop.scr.")])
        self.assertEqual(run.events("window", form="Frmcomplete", op="show"), [])
        installed = m.linux("C:\\WINDOWS\\vistaloop.scr")
        with open(installed, "rb") as f:
            self.assertEqual(f.read(), program)
        # Still a program that runs (without arguments it only opens the machine).
        done = subprocess.run([installed], env=m.env(), capture_output=True, timeout=TIMEOUT)
        self.assertEqual(done.returncode, 0, done.stderr)

    def test_a_configuration_that_names_the_program_in_other_letters_is_not_written(self):
        # A program the content check cannot tell from a profile file (plain text): the names
        # alone tell that the configuration would go into the program.
        m = self.m
        inst = Installation(m)
        inst.file("vistaloop.scr", b"plain text that stands for a program\n")
        inst.manifest(scrin="vistaloop.scr", iniin="VISTALOOP.SCR")
        run = inst.run(AGREE + "answer message OK\n", timeout=TIMEOUT)
        self.assertEqual([(b["kind"], b["text"]) for b in run.events("message")],
                         [("exception", "Unable to write to C:\\WINDOWS\\VISTALOOP.SCR.")])
        with open(m.linux("C:\\WINDOWS\\vistaloop.scr"), "rb") as f:
            self.assertEqual(f.read(), b"plain text that stands for a program\n")

    def test_the_settings_dialog_does_not_save_into_a_program(self):
        m = self.m
        program = small_program(self)
        m.write_windows_file(INI, program)
        run = configure(m, ["answer message OK", "at 10 click cmdclose", "end 50"],
                        timeout=TIMEOUT)
        self.assertEqual(error_boxes(run), [unable()])
        self.assertEqual(ini_bytes(m), program)


class Temporaries(unittest.TestCase):
    def test_a_save_removes_stale_temporaries_of_ours_and_nothing_else(self):
        m = vista.Machine(self)
        m.write_config(options={"Sound": 0, "Seq": 1, "Time": 8})
        windows = m.linux("C:\\WINDOWS")
        ours = os.path.join(windows, ".vistaloop.ini.vista-new-k1LLed")
        fresh = os.path.join(windows, ".vistaloop.ini.vista-new-at0Wrk")
        theirs = [os.path.join(windows, name)
                  for name in (".vistaloop.ini.Ab12Cd", "vistaloop.ini.tmp", ".editor.swp")]
        for path in [ours, fresh] + theirs:
            with open(path, "wb") as f:
                f.write(b"x" * 1000)
            if path != fresh:
                os.utime(path, (1_000_000_000, 1_000_000_000))
        run = configure(m, ["at 10 click cmdclose"], timeout=TIMEOUT)
        self.assertEqual(run.code, 0, run.stderr)
        self.assertFalse(os.path.exists(ours))
        for path in [fresh] + theirs:
            self.assertTrue(os.path.exists(path), path)


if __name__ == "__main__":
    vista.main()
