"""scripts/make-installation.sh: an installation folder from a person's own files, which
vistasetup then installs; and what the lists cannot hold, refused before anything is made."""

import os
import subprocess
import tempfile
import shutil
import unittest

import vista
from installer_support import VISTASETUP, control, read_ini

SCRIPT = os.path.join(os.environ.get("VISTA_SOURCE_DIR",
                                     os.path.join(os.path.dirname(__file__), "..", "..")),
                      "scripts", "make-installation.sh")


class MakeInstallation(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="vista-make-")
        self.addCleanup(shutil.rmtree, self.root, True)

    def own(self, relative, data=b"x"):
        path = os.path.join(self.root, "own", relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def make(self, *sources, output=None, name=None):
        output = output or os.path.join(self.root, "out")
        args = [SCRIPT, "--program", vista.VISTALOOP, "--setup", VISTASETUP, "--output", output]
        if name:
            args += ["--name", name]
        return subprocess.run(args + list(sources), capture_output=True, timeout=300), output

    def test_a_folder_of_own_files_becomes_an_installation_that_installs(self):
        self.own("holiday/b-beach.JPG", vista.bitmap_bytes(2, 2))
        self.own("holiday/a-hill.bmp", vista.bitmap_bytes(3, 2))
        self.own("holiday/notes.txt")
        self.own("holiday/more/c-sea.jpeg")
        self.own("café tune.mid", vista.midi_bytes(2))
        loose = self.own("song.wav", vista.wave_bytes(100))
        proc, out = self.make(os.path.join(self.root, "own", "holiday"),
                              os.path.join(self.root, "own", "café tune.mid"), loose,
                              name="My Saver")
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertIn(b"3 pictures, 2 sounds", proc.stdout)
        self.assertEqual(sorted(os.listdir(out)), sorted([
            "Quillora.ini", "vistasetup", "My Saver.scr", "a-hill.bmp", "b-beach.JPG",
            "c-sea.jpeg", "café tune.mid", "song.wav"]))
        self.assertTrue(os.access(os.path.join(out, "My Saver.scr"), os.X_OK))
        with open(os.path.join(out, "Quillora.ini"), "rb") as f:
            raw = f.read()
        self.assertEqual(raw.count(b"\r\n"), raw.count(b"\n"))
        manifest = dict(read_ini(os.path.join(out, "Quillora.ini")))
        self.assertEqual(manifest["Options"], [("Scrin", "My Saver.scr"), ("Iniin", "My Saver.ini")])
        pictures = manifest["JpegConfig"]
        self.assertEqual([k for k, _ in pictures], ["Name%d" % i for i in range(1, 501)])
        self.assertEqual([v for _, v in pictures[:4]],
                         ["a-hill.bmp", "b-beach.JPG", "c-sea.jpeg", "Null"])
        # In the manifest's code page, 1252 (read_ini reads each byte as its character).
        self.assertIn("Name1=caf\xe9 tune.mid\r\n".encode("latin-1"), raw)
        self.assertEqual([v for _, v in manifest["WavConfig"][:3]],
                         ["café tune.mid", "song.wav", "Null"])

        # What a person then does with it.
        m = vista.Machine(self)
        target = m.linux("C:\\FROMFRIEND")
        shutil.copytree(out, target)
        run = m.run([], exe=os.path.join(target, "vistasetup"),
                    script="at 10 click Button1\nat 20 dump\nat 30 click BitBtn1\n"
                           "at 40 click BitBtn2\n")
        self.assertEqual(run.events("message"), [])
        items = control(run.dump(), "Frmcomplete", "ListBox1")["items"]
        self.assertEqual(len(items), 7)
        self.assertEqual(items[-2:], ["C:\\WINDOWS\\My Saver.scr", "C:\\WINDOWS\\My Saver.ini"])
        self.assertIn("C:\\BrevmontCD\\café tune.mid", items)
        self.assertTrue(os.path.isfile(m.linux("C:\\BrevmontCD\\café tune.mid")))

    def test_what_the_lists_cannot_hold_is_refused(self):
        def many(n):
            folder = os.path.join(self.root, "many%d" % n)
            os.makedirs(folder)
            for i in range(n):
                open(os.path.join(folder, "p%03d.bmp" % i), "wb").close()
            return [folder]

        cases = [
            ("501 pictures", lambda: many(501), "501 pictures: the list holds 500"),
            ("a line break", lambda: [self.own("two\nlines.jpg")], "line break"),
            ("a backslash", lambda: [self.own("back\\slash.jpg")], "Windows file names"),
            ("two dots", lambda: [self.own("a..b.jpg")], '".."'),
            ("a blank at the start", lambda: [self.own(" lead.jpg")], "begins or ends with a blank"),
            ("beyond the code page", lambda: [self.own("日本.jpg")], "code page 1252"),
            ("names alike but for case", lambda: [self.own("x/Sea.jpg"), self.own("y/SEA.JPG")],
             "already taken"),
            ("not a picture or a sound", lambda: [self.own("notes.txt")], "not a picture"),
            ("nothing there", lambda: [os.path.join(self.root, "absent.jpg")], "no such file"),
        ]
        for label, sources, reason in cases:
            with self.subTest(label):
                out = os.path.join(self.root, "out-" + label.replace(" ", "-"))
                proc, _ = self.make(*sources(), output=out)
                self.assertEqual(proc.returncode, 1)
                self.assertIn(reason, proc.stderr.decode("utf-8", "replace"))
                self.assertIn("nothing was made", proc.stderr.decode())
                self.assertFalse(os.path.exists(out))
                shutil.rmtree(os.path.join(self.root, "own"), True)

    def test_refused_names_and_places(self):
        picture = self.own("p.bmp")
        busy = os.path.join(self.root, "busy")
        os.makedirs(busy)
        open(os.path.join(busy, "something"), "w").close()
        for label, kwargs, reason in [
                ("a name with a dot", {"name": "my.saver"}, "must not be empty or hold"),
                ("a name with a colon", {"name": "c:saver"}, "Windows file names"),
                ("a folder in use", {"output": busy}, "exists and is not an empty folder")]:
            with self.subTest(label):
                proc, _ = self.make(picture, **kwargs)
                self.assertEqual(proc.returncode, 1)
                self.assertIn(reason, proc.stderr.decode())
        self.assertEqual(os.listdir(busy), ["something"])
        self.assertFalse(os.path.exists(os.path.join(self.root, "out")))


if __name__ == "__main__":
    vista.main()
