"""The installer's "I AGREE": the folders, the manifest, the copies, the configuration file and
the report; what it does on a second run, with files missing and with names that would leave
their folder; and how the program ends."""

import os
import stat
import unittest

import vista
from installer_support import (INSTALL, MISSING_FILE, PATIENT, PROCESSING, Installation,
                               already_exists, captions, control, incomplete, machine_files,
                               messages, read_ini, success)

MEDIA = "C:\\BrevmontCD\\"
OPTIONS = [("Sound", "1"), ("Seq", "0"), ("Status", "0"), ("Repeat", "0"), ("Change", "1"),
           ("EventTime", "1"), ("Color", "4"), ("Size", "155"), ("Abend Key", "215"),
           ("Time", "2"), ("Colorcodes", "23"), ("Namea", "Windows"), ("Picdis", "2"),
           ("Height", "25"), ("Width", "25")]
# Clicks "I AGREE" once; the report, if it comes, is closed by its close box; then OK.
AGREE = "at 10 click Button1\nat 20 dump\nat 30 close Frmcomplete\nat 40 dump\nat 50 click BitBtn2\n"


def slots(values):
    """The 500 configuration entries for list values given in slot order."""
    return [("Name%d" % i, values[i - 1] if i <= len(values) else "Null") for i in range(1, 501)]


class FreshInstallation(unittest.TestCase):
    def test_everything_is_installed_written_and_reported_in_order(self):
        m = vista.Machine(self)
        inst = Installation(m)
        inst.standard(pictures=("p1.bmp", "p2.jpg"), sounds=("s1.wav", "s2.mid"))
        run = inst.run(INSTALL)
        self.assertEqual(run.code, 0)
        self.assertEqual(messages(run), [])
        self.assertEqual(captions(run, "Form1", "Label2"), [PROCESSING, PATIENT])

        shown = run.dump(0)
        self.assertEqual(control(shown, "Frmcomplete", "ListBox1")["items"], [
            MEDIA + "p1.bmp", MEDIA + "p2.jpg", MEDIA + "s1.wav", MEDIA + "s2.mid",
            "C:\\WINDOWS\\vistaloop.scr", "C:\\WINDOWS\\vistaloop.ini"])
        self.assertEqual(control(shown, "Frmcomplete", "Label1")["caption"], success("vistaloop"))
        self.assertEqual(control(shown, "Frmcomplete", "Label2")["caption"],
                         "Screensaver Name -> vistaloop")
        report = [r for r in run.events("window", form="Frmcomplete") if r["op"] != "create"]
        self.assertEqual([(r["op"], r["modal"]) for r in report], [("show", True), ("hide", True)])
        # After "Return" the agreement window is back, its status line as the run left it.
        after = run.dump(1)
        self.assertTrue(vista.form(after, "Form1")["visible"])
        self.assertFalse(vista.form(after, "Frmcomplete")["visible"])
        self.assertEqual(control(after, "Form1", "Label2")["caption"], PATIENT)
        self.assertEqual(run.events("window", form="Form1", op="close")[0]["t"], 50)

        for name in ("p1.bmp", "p2.jpg", "s1.wav", "s2.mid"):
            with open(m.linux(MEDIA + name), "rb") as f:
                self.assertEqual(f.read(), ("bytes of " + name).encode())
        program = m.linux("C:\\WINDOWS\\vistaloop.scr")
        self.assertTrue(os.stat(program).st_mode & stat.S_IXUSR, "the program stays runnable")
        # Nothing of the copies' temporary files is left.
        self.assertEqual(sorted(os.listdir(m.linux(MEDIA))), ["p1.bmp", "p2.jpg", "s1.wav", "s2.mid"])

        config = read_ini(m.linux("C:\\WINDOWS\\vistaloop.ini"))
        self.assertEqual([s for s, _ in config], ["JpegConfig", "WavConfig", "Options"])
        self.assertEqual(config[0][1], slots([MEDIA + "p1.bmp", MEDIA + "p2.jpg"]))
        self.assertEqual(config[1][1], slots([MEDIA + "s1.wav", MEDIA + "s2.mid"]))
        self.assertEqual(config[2][1], OPTIONS)
        with open(m.linux("C:\\WINDOWS\\vistaloop.ini"), "rb") as f:
            raw = f.read().decode("latin-1")
        self.assertEqual(raw, "".join("[%s]\r\n" % section + "".join(
            "%s=%s\r\n" % pair for pair in keys) for section, keys in config))

    def test_media_folder_is_made_before_the_manifest_is_looked_for(self):
        m = vista.Machine(self)
        inst = Installation(m)  # no manifest
        before = machine_files(m)
        run = inst.run(AGREE + "answer message OK\n")
        self.assertEqual(messages(run), [("information", MISSING_FILE)])
        box = run.first("message")
        self.assertEqual((box["title"], box["buttons"]), ("Information", ["OK"]))
        self.assertEqual(captions(run, "Form1", "Label2"), [PROCESSING, ""])
        self.assertTrue(os.path.isdir(m.linux("C:\\BrevmontCD")))
        self.assertEqual(machine_files(m), before)
        self.assertEqual(run.events("window", form="Frmcomplete", op="show"), [])

    def test_values_are_trimmed_and_nulls_keep_their_place(self):
        m = vista.Machine(self)
        inst = Installation(m)
        for name in ("a.bmp", "b.jpg", "gap.bmp", "s.wav", "vistaloop.scr"):
            inst.file(name)
        # Blanks and tabs around values; a used entry after the first "Null" (a gap); an
        # absent key after it; "Null" itself with blanks round it.
        inst.manifest(pictures=(" a.bmp\t", "\tb.jpg ", " Null ", "gap.bmp", None),
                      sounds=("s.wav",))
        run = inst.run(AGREE)
        self.assertEqual(messages(run), [])
        self.assertEqual(control(run.dump(0), "Frmcomplete", "ListBox1")["items"], [
            MEDIA + "a.bmp", MEDIA + "b.jpg", MEDIA + "s.wav", "C:\\WINDOWS\\vistaloop.scr",
            "C:\\WINDOWS\\vistaloop.ini"])
        self.assertFalse(os.path.exists(m.linux(MEDIA + "gap.bmp")))
        # The configuration names only what was copied: nothing after the first "Null".
        config = dict(read_ini(m.linux("C:\\WINDOWS\\vistaloop.ini")))
        self.assertEqual(config["JpegConfig"], slots([MEDIA + "a.bmp", MEDIA + "b.jpg"]))

    def test_the_installed_display_shows_the_slideshow_whatever_follows_the_first_null(self):
        m = vista.Machine(self)
        inst = Installation(m)
        inst.file("a.bmp", vista.bitmap_bytes(40, 30))
        inst.file("s.wav", vista.wave_bytes(100))
        inst.file("vistaloop.scr")
        # After the first "Null": an entry that is not copied, an absent key, an empty one.
        inst.manifest(pictures=("a.bmp", "Null", "gap.bmp", None, ""),
                      sounds=("s.wav", "Null", "gap.wav", None, " "))
        inst.run(AGREE)
        config = dict(read_ini(m.linux("C:\\WINDOWS\\vistaloop.ini")))
        self.assertEqual(config["JpegConfig"], slots([MEDIA + "a.bmp"]))
        self.assertEqual(config["WavConfig"], slots([MEDIA + "s.wav"]))
        run = m.run(["/S"], script="at 1500 dump\nend 1600\n")
        state = run.dump()["state"]
        self.assertEqual((state["PictureList"], state["SoundList"], state["SoundOn"]),
                         ([MEDIA + "a.bmp"], [MEDIA + "s.wav"], True))
        self.assertFalse(control(run.dump(), "Form1", "lblinfo")["visible"])

    def test_nothing_listed_installs_the_program_with_empty_lists(self):
        m = vista.Machine(self)
        inst = Installation(m)
        inst.file("vistaloop.scr")
        inst.manifest(pictures=(), sounds=())
        run = inst.run(AGREE)
        self.assertEqual(control(run.dump(0), "Frmcomplete", "ListBox1")["items"],
                         ["C:\\WINDOWS\\vistaloop.scr", "C:\\WINDOWS\\vistaloop.ini"])
        config = dict(read_ini(m.linux("C:\\WINDOWS\\vistaloop.ini")))
        self.assertEqual(config["JpegConfig"], slots([]))
        self.assertEqual(config["WavConfig"], slots([]))
        self.assertEqual(os.listdir(m.linux(MEDIA)), [])

    def test_a_full_list_is_checked_to_its_last_slot(self):
        m = vista.Machine(self)
        inst = Installation(m)
        names = ["p%03d.bmp" % i for i in range(1, 501)]
        for name in names + ["vistaloop.scr"]:
            inst.file(name, b"p")
        inst.manifest(pictures=names)
        run = inst.run(AGREE)
        self.assertEqual(messages(run), [])
        items = control(run.dump(0), "Frmcomplete", "ListBox1")["items"]
        self.assertEqual(len(items), 502)
        self.assertEqual(items[499], MEDIA + "p500.bmp")

    def test_the_screensaver_name_in_the_report(self):
        for scrin, name in (("My Saver.scr", "My Saver"), ("a.b.c.scr", "a"),
                            ("noext", "noext")):
            with self.subTest(scrin=scrin):
                m = vista.Machine(self)
                inst = Installation(m)
                inst.file(scrin)
                inst.manifest(scrin=scrin)
                run = inst.run(AGREE)
                shown = run.dump(0)
                self.assertEqual(control(shown, "Frmcomplete", "Label2")["caption"],
                                 "Screensaver Name -> " + name)
                self.assertEqual(control(shown, "Frmcomplete", "Label1")["caption"],
                                 success(name))
                self.assertTrue(os.path.exists(m.linux("C:\\WINDOWS\\" + scrin)))

    def test_a_windows_directory_that_cannot_be_had_gives_c_windows(self):
        # The installer asks with a buffer of 200 characters, the terminating NUL included.
        folder = "d" * 188
        fits = "C:\\" + folder + "\\WINDOWS"
        self.assertEqual(len(fits), 199)
        fallback = ("c:\\windows\\", "c:\\BrevmontCD\\", "WINDOWS/", "BrevmontCD/")
        cases = [
            ("no Windows directory", "", fallback),
            ("one character too long", "C:\\" + "d" * 189 + "\\WINDOWS", fallback),
            ("a longer one", "C:\\" + "\\".join(["d" * 200] * 3), fallback),
            ("the longest that fits", fits, (fits + "\\", "C:\\" + folder + "\\BrevmontCD\\",
                                             folder + "/WINDOWS/", folder + "/BrevmontCD/")),
        ]
        for label, windows, (used, media, used_on_disk, media_on_disk) in cases:
            with self.subTest(label):
                m = vista.Machine(self, machine_ini="[Machine]\r\nWindowsDir=%s\r\n" % windows)
                os.makedirs(m.linux(fits))
                inst = Installation(m)
                inst.standard(pictures=("p.bmp",), sounds=())
                # Started in a folder of the machine: whatever would go to the current drive or
                # folder stays in the test's machine.
                here = m.linux("C:\\HERE")
                os.makedirs(here)
                before = machine_files(m)
                run = inst.run(AGREE, cwd=here)
                self.assertEqual(messages(run), [])
                self.assertEqual(control(run.dump(0), "Frmcomplete", "ListBox1")["items"], [
                    media + "p.bmp", used + "vistaloop.scr", used + "vistaloop.ini"])
                self.assertEqual(sorted(set(machine_files(m)) - set(before)), sorted([
                    media_on_disk + "p.bmp", used_on_disk + "vistaloop.scr",
                    used_on_disk + "vistaloop.ini"]))
                self.assertEqual(os.listdir(here), [])


class RepeatedInstallation(unittest.TestCase):
    def test_second_run_copies_nothing_and_rewrites_the_configuration(self):
        m = vista.Machine(self)
        inst = Installation(m)
        inst.standard()
        self.assertEqual(inst.run(AGREE).code, 0)
        config = m.linux("C:\\WINDOWS\\vistaloop.ini")
        # What a person changed in the settings, and keys the installer never writes.
        with open(config, "rb") as f:
            text = f.read().decode("latin-1")
        text = text.replace("Picdis=2", "Picdis=5").replace("Name1=" + MEDIA + "p1.bmp",
                                                            "Name1=Null")
        text = text.replace("[Options]\r\n", "[Options]\r\nMine=kept\r\n")
        text += "[Other]\r\nKey=also kept\r\n"
        with open(config, "wb") as f:
            f.write(text.encode("latin-1"))
        media_before = {n: os.stat(m.linux(MEDIA + n)).st_ino for n in os.listdir(m.linux(MEDIA))}

        # Twice in one run: each click starts afresh.
        script = ("at 10 click Button1\nat 20 dump\nat 30 click BitBtn1\n"
                  "at 40 click Button1\nat 50 dump\nat 60 click BitBtn1\nat 70 click BitBtn2\n"
                  "answer message OK\nanswer message OK\n")
        run = inst.run(script)
        exists = already_exists("C:\\WINDOWS\\vistaloop.scr", "C:\\WINDOWS\\vistaloop.ini")
        self.assertEqual(messages(run), [("information", exists)] * 2)
        self.assertIn("NOT be  replaced", exists)
        for index in (0, 1):
            self.assertEqual(control(run.dump(index), "Frmcomplete", "ListBox1")["items"],
                             ["C:\\WINDOWS\\vistaloop.ini"])
        # Nothing was copied, so the status line never said more than "Processing.....".
        self.assertEqual(control(run.dump(1), "Form1", "Label2")["caption"], PROCESSING)
        self.assertEqual({n: os.stat(m.linux(MEDIA + n)).st_ino for n in os.listdir(m.linux(MEDIA))},
                         media_before)
        sections = dict(read_ini(config))
        self.assertEqual(sections["JpegConfig"][0], ("Name1", MEDIA + "p1.bmp"))
        options = sections["Options"]
        self.assertEqual(options[0], ("Mine", "kept"))
        self.assertEqual(dict(options)["Picdis"], "2")
        self.assertEqual(sections["Other"], [("Key", "also kept")])

    def test_existing_targets_are_left_alone_and_not_listed(self):
        m = vista.Machine(self)
        inst = Installation(m)
        inst.standard(pictures=("p1.bmp", "p2.jpg"), sounds=())
        m.write_windows_file(MEDIA + "P1.BMP", b"the person's own")
        m.write_windows_file("C:\\WINDOWS\\VISTALOOP.SCR", b"the person's own program")
        run = inst.run(AGREE + "answer message OK\n")
        self.assertEqual(messages(run), [("information", already_exists(
            "C:\\WINDOWS\\vistaloop.scr", "C:\\WINDOWS\\vistaloop.ini"))])
        self.assertEqual(control(run.dump(0), "Frmcomplete", "ListBox1")["items"],
                         [MEDIA + "p2.jpg", "C:\\WINDOWS\\vistaloop.ini"])
        self.assertEqual(control(run.dump(0), "Frmcomplete", "Label1")["caption"],
                         success("vistaloop"))
        with open(m.linux(MEDIA + "P1.BMP"), "rb") as f:
            self.assertEqual(f.read(), b"the person's own")
        with open(m.linux("C:\\WINDOWS\\VISTALOOP.SCR"), "rb") as f:
            self.assertEqual(f.read(), b"the person's own program")
        self.assertEqual(sorted(os.listdir(m.linux("C:\\WINDOWS"))),
                         ["SYSTEM", "VISTALOOP.SCR", "vistaloop.ini"])

    def test_a_configuration_without_its_program_gets_the_program(self):
        # What a run whose program copy failed leaves: the configuration but no program.
        m = vista.Machine(self)
        inst = Installation(m)
        inst.standard(pictures=("p1.bmp",), sounds=())
        m.write_windows_file("C:\\WINDOWS\\vistaloop.ini", b"[Options]\r\nSound=0\r\n")
        run = inst.run(AGREE)
        self.assertEqual(messages(run), [])
        shown = run.dump(0)
        self.assertEqual(control(shown, "Frmcomplete", "ListBox1")["items"], [
            MEDIA + "p1.bmp", "C:\\WINDOWS\\vistaloop.scr", "C:\\WINDOWS\\vistaloop.ini"])
        self.assertEqual(control(shown, "Frmcomplete", "Label1")["caption"], success("vistaloop"))
        with open(m.linux("C:\\WINDOWS\\vistaloop.scr"), "rb") as f:
            self.assertEqual(f.read(), b"bytes of vistaloop.scr")
        options = dict(dict(read_ini(m.linux("C:\\WINDOWS\\vistaloop.ini")))["Options"])
        self.assertEqual(options["Sound"], "1")


class ProgramNotInstalled(unittest.TestCase):
    """A program that could not be copied leaves an incomplete installation, which the report
    says, and which running the installation again completes."""

    def test_the_report_says_incomplete_and_a_second_run_installs_the_program(self):
        m = vista.Machine(self)
        inst = Installation(m)
        inst.standard(pictures=("p1.bmp",), sounds=("s1.wav",))
        program = inst.file("vistaloop.scr", b"P" * 600_000)
        os.chmod(program, 0o755)
        run = inst.run_with_file_limit(AGREE + "answer message OK\n", 300_000)
        self.assertEqual(run.code, 0, run.stderr)
        (text,) = [t for _, t in messages(run)]
        target = "C:\\WINDOWS\\vistaloop.scr"
        self.assertTrue(text.startswith("The file " + target + " could not be installed. "), text)
        reason = text[len("The file " + target + " could not be installed. "):
                      -len(" The installation goes on without it.")]
        self.assertIn("File too large", reason)
        shown = run.dump(0)
        self.assertEqual(control(shown, "Frmcomplete", "Label1")["caption"],
                         incomplete("vistaloop", reason))
        self.assertEqual(control(shown, "Frmcomplete", "Label2")["caption"],
                         "Screensaver Name -> vistaloop")
        self.assertEqual(control(shown, "Frmcomplete", "ListBox1")["items"], [
            MEDIA + "p1.bmp", MEDIA + "s1.wav", "C:\\WINDOWS\\vistaloop.ini"])
        self.assertFalse(os.path.exists(m.linux(target)))

        # The problem solved, the same installation again: the program goes in, nothing else
        # is copied, and no message says that anything exists.
        run = inst.run(AGREE)
        self.assertEqual(messages(run), [])
        shown = run.dump(0)
        self.assertEqual(control(shown, "Frmcomplete", "ListBox1")["items"],
                         [target, "C:\\WINDOWS\\vistaloop.ini"])
        self.assertEqual(control(shown, "Frmcomplete", "Label1")["caption"], success("vistaloop"))
        with open(m.linux(target), "rb") as f:
            self.assertEqual(f.read(), b"P" * 600_000)
        self.assertTrue(os.stat(m.linux(target)).st_mode & stat.S_IXUSR)


class MissingFiles(unittest.TestCase):
    def test_each_missing_file_stops_the_installation(self):
        # (pictures, sounds, scrin, pictures copied before it stopped)
        cases = [
            ("missing picture", ("p1.bmp", "gone.bmp"), ("s1.wav",), "vistaloop.scr", ["p1.bmp"]),
            ("absent key before the first Null", ("p1.bmp", None), (), "vistaloop.scr",
             ["p1.bmp"]),
            ("empty value", ("",), (), "vistaloop.scr", []),
            ("null in lower case is a name", ("null",), (), "vistaloop.scr", []),
            ("missing sound", ("p1.bmp",), ("gone.wav",), "vistaloop.scr", ["p1.bmp"]),
            ("missing program", ("p1.bmp",), ("s1.wav",), "gone.scr", ["p1.bmp", "s1.wav"]),
            ("empty program name", ("p1.bmp",), ("s1.wav",), "", ["p1.bmp", "s1.wav"]),
            ("a folder is no file", ("folder.bmp",), (), "vistaloop.scr", []),
        ]
        for label, pictures, sounds, scrin, copied in cases:
            with self.subTest(label):
                m = vista.Machine(self)
                inst = Installation(m)
                for name in ("p1.bmp", "s1.wav", "vistaloop.scr"):
                    inst.file(name)
                os.makedirs(os.path.join(inst.dir, "folder.bmp"))
                inst.manifest(scrin=scrin, pictures=pictures, sounds=sounds)
                run = inst.run(AGREE + "answer message OK\n")
                self.assertEqual(run.code, 0)
                self.assertEqual(messages(run), [("information", MISSING_FILE)])
                self.assertEqual(captions(run, "Form1", "Label2")[-1], "")
                self.assertEqual(sorted(os.listdir(m.linux(MEDIA))), sorted(copied))
                windows = sorted(os.listdir(m.linux("C:\\WINDOWS")))
                self.assertEqual(windows, ["SYSTEM"], "no program, no configuration")
                self.assertEqual(run.events("window", form="Frmcomplete", op="show"), [])


class UnsafeNames(unittest.TestCase):
    """A manifest value that would leave its folder is a file the installation lacks: nothing
    is read from or written to outside the installer's folder, the media folder and the
    Windows directory."""

    def test_names_that_leave_their_folder(self):
        cases = [
            ("picture climbing out", {"pictures": ("..\\outside.bmp",)}),
            ("picture climbing with slashes", {"pictures": ("sub/../../outside.bmp",)}),
            ("picture climbing by dots and blanks", {"pictures": (".. \\outside.bmp",)}),
            ("absolute picture", {"pictures": ("\\outside.bmp",)}),
            ("drive-qualified picture", {"pictures": ("C:\\outside.bmp",)}),
            ("drive-relative sound", {"sounds": ("C:outside.bmp",)}),
            ("program climbing out", {"scrin": "..\\outside.bmp"}),
            ("absolute program", {"scrin": "\\outside.bmp"}),
            ("configuration climbing out", {"iniin": "..\\evil.ini"}),
            ("configuration on another drive", {"iniin": "Z:\\tmp\\evil.ini"}),
        ]
        for label, manifest in cases:
            with self.subTest(label):
                m = vista.Machine(self)
                inst = Installation(m)
                for name in ("vistaloop.scr", "s1.wav", "sub\\keep.txt"):
                    inst.file(name)
                # The file each of them reaches is really there.
                m.write_windows_file("C:\\outside.bmp", b"outside")
                inst.manifest(**manifest)
                before = machine_files(m)
                run = inst.run(AGREE + "answer message OK\n")
                self.assertEqual(messages(run), [("information", MISSING_FILE)])
                self.assertEqual(machine_files(m), before)
                self.assertFalse(os.path.exists("/tmp/evil.ini"))


class Wildcards(unittest.TestCase):
    def test_a_name_with_a_wildcard_is_a_missing_file(self):
        cases = [
            ("picture pattern", {"pictures": ("*.jpg",)}),
            ("picture pattern in a subfolder", {"pictures": ("sub\\*.jpg",)}),
            ("picture with a question mark", {"pictures": ("a?jpg",)}),
            ("pattern in a folder's name", {"pictures": ("s*b\\b.jpg",)}),
            ("sound pattern", {"sounds": ("*.wav",)}),
            ("program pattern", {"scrin": "*.scr"}),
            ("configuration pattern", {"iniin": "*.ini"}),
        ]
        for label, manifest in cases:
            with self.subTest(label):
                m = vista.Machine(self)
                inst = Installation(m)
                # Files each pattern matches, and files named as the patterns themselves.
                for name in ("a.jpg", "sub\\b.jpg", "s1.wav", "vistaloop.scr", "*.jpg", "*.scr",
                             "s*b\\b.jpg"):
                    inst.file(name)
                m.write_windows_file("C:\\WINDOWS\\other.ini", b"[Options]\r\n")
                inst.manifest(**manifest)
                before = machine_files(m)
                run = inst.run(AGREE + "answer message OK\n")
                self.assertEqual(messages(run), [("information", MISSING_FILE)])
                self.assertEqual(machine_files(m), before)
                self.assertEqual(run.events("window", form="Frmcomplete", op="show"), [])


class Links(unittest.TestCase):
    """A symbolic link in the installation folder may point anywhere inside it; a source whose
    real path lies outside the folder is a file the installation lacks."""

    def installation(self, links):
        m = vista.Machine(self)
        inst = Installation(m)
        for name in ("p1.bmp", "sub\\p2.bmp", "vistaloop.scr", "s1.wav"):
            inst.file(name)
        # Outside the installation: a folder of the machine's C: drive and one beyond it.
        m.write_windows_file("C:\\OUTSIDE\\secret.bmp", b"secret")
        beyond = os.path.join(m.root, "beyond")
        os.makedirs(beyond)
        with open(os.path.join(beyond, "secret.bmp"), "wb") as f:
            f.write(b"secret")
        for name, target in links:
            os.symlink(target.replace("<beyond>", beyond), os.path.join(inst.dir, name))
        return m, inst

    def test_a_link_that_leaves_the_folder_is_a_missing_file(self):
        # (label, link, manifest, media subfolder that would let the copy succeed)
        cases = [
            ("a folder link to another drive's folder", ("out", "<beyond>"),
             {"pictures": ("out\\secret.bmp",)}, "out"),
            ("a folder link to the host's /etc", ("etc", "/etc"),
             {"pictures": ("etc\\passwd",)}, "etc"),
            ("a folder link up to the drive", ("up", ".."),
             {"pictures": ("up\\OUTSIDE\\secret.bmp",)}, "up\\OUTSIDE"),
            ("a file link", ("link.bmp", "../OUTSIDE/secret.bmp"), {"pictures": ("link.bmp",)},
             None),
            ("a sound", ("link.wav", "<beyond>/secret.bmp"), {"sounds": ("link.wav",)}, None),
            ("the program", ("prog.scr", "<beyond>/secret.bmp"), {"scrin": "prog.scr"}, None),
        ]
        for label, link, manifest, subfolder in cases:
            with self.subTest(label):
                m, inst = self.installation([link])
                if subfolder:
                    os.makedirs(m.linux(MEDIA + subfolder))
                inst.manifest(**manifest)
                before = machine_files(m)
                run = inst.run(AGREE + "answer message OK\n")
                self.assertEqual(messages(run), [("information", MISSING_FILE)])
                self.assertEqual(machine_files(m), before)

    def test_links_inside_the_folder_are_followed(self):
        m, inst = self.installation([("again.bmp", "p1.bmp"), ("folder", "sub"),
                                     ("prog.scr", "vistaloop.scr")])
        inst.manifest(scrin="prog.scr", pictures=("again.bmp", "folder\\p2.bmp"))
        os.makedirs(m.linux(MEDIA + "folder"))
        run = inst.run(AGREE)
        self.assertEqual(messages(run), [])
        self.assertEqual(control(run.dump(0), "Frmcomplete", "ListBox1")["items"], [
            MEDIA + "again.bmp", MEDIA + "folder\\p2.bmp", "C:\\WINDOWS\\prog.scr",
            "C:\\WINDOWS\\vistaloop.ini"])
        with open(m.linux(MEDIA + "folder\\p2.bmp"), "rb") as f:
            self.assertEqual(f.read(), b"bytes of sub\\p2.bmp")
        self.assertFalse(os.path.islink(m.linux(MEDIA + "again.bmp")))


class Failures(unittest.TestCase):
    def test_a_failed_copy_is_told_and_the_installation_goes_on(self):
        m = vista.Machine(self)
        inst = Installation(m)
        inst.standard(pictures=("p1.bmp", "sub\\p2.bmp", "pipe.bmp", "p3.bmp"), sounds=("s1.wav",))
        os.unlink(os.path.join(inst.dir, "pipe.bmp"))
        os.mkfifo(os.path.join(inst.dir, "pipe.bmp"))
        run = inst.run(AGREE + "answer message OK\nanswer message OK\n")
        texts = [t for _, t in messages(run)]
        self.assertEqual([k for k, _ in messages(run)], ["information", "information"])
        # The media folder has no "sub" folder; the pipe is no regular file.
        self.assertTrue(texts[0].startswith("The file " + MEDIA + "sub\\p2.bmp could not be "
                                            "installed. "), texts[0])
        self.assertIn("No such file or directory", texts[0])
        self.assertTrue(texts[1].startswith("The file " + MEDIA + "pipe.bmp could not be "
                                            "installed. "), texts[1])
        self.assertIn("not a regular file", texts[1])
        self.assertTrue(texts[1].endswith(" The installation goes on without it."))
        self.assertEqual(control(run.dump(0), "Frmcomplete", "ListBox1")["items"], [
            MEDIA + "p1.bmp", MEDIA + "p3.bmp", MEDIA + "s1.wav", "C:\\WINDOWS\\vistaloop.scr",
            "C:\\WINDOWS\\vistaloop.ini"])
        self.assertEqual(sorted(os.listdir(m.linux(MEDIA))), ["p1.bmp", "p3.bmp", "s1.wav"])
        # The configuration still names every slot as the manifest does.
        jpeg = dict(read_ini(m.linux("C:\\WINDOWS\\vistaloop.ini")))["JpegConfig"]
        self.assertEqual(jpeg[1], ("Name2", MEDIA + "sub\\p2.bmp"))

    def test_a_copy_that_fails_while_writing_leaves_no_partial_file(self):
        m = vista.Machine(self)
        inst = Installation(m)
        inst.standard(pictures=("small.bmp", "big.bmp"), sounds=())
        inst.file("big.bmp", bytes(600_000))
        run = inst.run_with_file_limit(AGREE + "answer message OK\n", 300_000)
        self.assertEqual(run.code, 0, run.stderr)
        (text,) = [t for _, t in messages(run)]
        self.assertTrue(text.startswith("The file " + MEDIA + "big.bmp could not be installed."))
        self.assertIn("File too large", text)
        self.assertEqual(sorted(os.listdir(m.linux(MEDIA))), ["small.bmp"])
        self.assertEqual(control(run.dump(0), "Frmcomplete", "ListBox1")["items"], [
            MEDIA + "small.bmp", "C:\\WINDOWS\\vistaloop.scr", "C:\\WINDOWS\\vistaloop.ini"])

    def test_a_configuration_key_that_cannot_be_written(self):
        m = vista.Machine(self)
        inst = Installation(m)
        inst.standard(pictures=("p1.bmp",), sounds=())
        # The name of a folder in the Windows directory: no file can be written there.
        inst.manifest(iniin="SYSTEM", pictures=("p1.bmp",))
        run = inst.run(AGREE + "answer message OK\n")
        (box,) = run.events("message")
        self.assertEqual((box["kind"], box["text"]),
                         ("exception", "Unable to write to C:\\WINDOWS\\SYSTEM."))
        self.assertEqual(run.events("window", form="Frmcomplete", op="show"), [])
        self.assertTrue(os.path.exists(m.linux("C:\\WINDOWS\\vistaloop.scr")))
        self.assertTrue(vista.form(run.dump(1), "Form1")["visible"])

    def test_a_media_folder_that_cannot_be_made(self):
        m = vista.Machine(self, machine_ini="[Machine]\r\nWindowsDir=C:\\NOPE\\WINDOWS\r\n")
        inst = Installation(m)
        inst.standard()
        before = machine_files(m)
        run = inst.run(AGREE + "answer message OK\n")
        (box,) = run.events("message")
        self.assertEqual(box["kind"], "exception")
        self.assertEqual(box["text"], "Cannot create the folder C:\\NOPE\\BrevmontCD\\: "
                                      "No such file or directory.")
        self.assertEqual(captions(run, "Form1", "Label2"), [PROCESSING])
        self.assertEqual(machine_files(m), before)


class Leaving(unittest.TestCase):
    def test_disagree_ok_and_the_close_box_end_with_nothing_written(self):
        for label, action in (("I DISAGREE", "click Button2"), ("OK", "click BitBtn2"),
                              ("close box", "close Form1")):
            with self.subTest(label):
                m = vista.Machine(self)
                inst = Installation(m)
                inst.standard()
                before = machine_files(m)
                run = inst.run("at 10 %s\nat 20 click Button1\n" % action)
                self.assertEqual(run.code, 0)
                self.assertEqual(run.records[-1]["ev"], "exit")
                self.assertEqual(run.events("window", form="Form1", op="close")[0]["t"], 10)
                self.assertEqual(messages(run), [])
                self.assertEqual(run.events("control"), [])
                self.assertEqual(machine_files(m), before)
                self.assertFalse(os.path.exists(m.linux("C:\\BrevmontCD")))


if __name__ == "__main__":
    vista.main()
