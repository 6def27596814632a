"""`cmake --install` into a scratch prefix: the files where a Linux user looks for them, man pages
that render, a menu entry that validates, and installed programs that work from any folder,
with the prefix moved elsewhere after the install; and an install into a scratch home's
~/.local, whose demo installs into the default machine folder and shows."""

import configparser
import glob
import os
import re
import shutil
import subprocess
import tempfile
import unittest

import installed

BUILD = os.environ.get("VISTA_BUILD_DIR", "")
CMAKE = os.environ.get("CMAKE_COMMAND", "cmake")
VERSION = os.environ.get("VISTA_VERSION", "")

EXPECTED = [
    "bin/vistaloop", "bin/vistasetup", "bin/vistaloop-make-installation",
    "share/man/man1/vistaloop.1.gz", "share/man/man1/vistasetup.1.gz",
    "share/man/man1/vistaloop-make-installation.1.gz",
    "share/applications/vistaloop-settings.desktop",
    "share/icons/hicolor/48x48/apps/vistaloop.png",
    "share/icons/hicolor/256x256/apps/vistaloop.png",
    "lib/vistaloop/demo/vistasetup", "lib/vistaloop/demo/vistaloop.scr",
    "lib/vistaloop/demo/Quillora.ini",
    "share/doc/vistaloop/README.md", "share/doc/vistaloop/docs/usage.md",
    "share/doc/vistaloop/copyright", "share/doc/vistaloop/changelog.gz",
    "share/doc/vistaloop/xscreensaver/programs.txt", "share/xscreensaver/config/vistaloop.xml",
]
DEMO = "lib/vistaloop/demo"
EXIT_CODES = {"vistaloop": ["0", "1", "2", "3", "4"], "vistasetup": ["0", "1", "2", "3", "4"],
              "vistaloop-make-installation": ["0", "1"]}
SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "ENVIRONMENT", "FILES", "EXAMPLES"]


def demo_lists(demo):
    """The pictures and sounds the demo's manifest lists."""
    with open(os.path.join(demo, "Quillora.ini"), encoding="latin-1") as f:
        text = f.read()
    lists = {"JpegConfig": [], "WavConfig": []}
    section = None
    for line in text.splitlines():
        line = line.strip()
        if line.startswith("["):
            section = line.strip("[]")
        elif section in lists and "=" in line and line.split("=", 1)[1] != "Null":
            lists[section].append(line.split("=", 1)[1])
    return lists["JpegConfig"], lists["WavConfig"]


class Install(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="vista-install-")
        cls.prefix = os.path.join(cls.root, "first")
        proc = subprocess.run([CMAKE, "--install", BUILD, "--prefix", cls.prefix, "--strip"],
                              capture_output=True, text=True)
        if proc.returncode != 0:
            shutil.rmtree(cls.root, True)
            raise AssertionError("cmake --install failed:\n" + proc.stdout + proc.stderr)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, True)

    def test_1_files_are_where_a_linux_user_looks_for_them(self):
        for relative in EXPECTED:
            with self.subTest(file=relative):
                path = os.path.join(self.prefix, relative)
                self.assertTrue(os.path.isfile(path))
                wanted = relative.startswith("bin/") or relative.endswith(("vistasetup", ".scr"))
                self.assertEqual(os.access(path, os.X_OK), wanted)
        pictures, sounds = demo_lists(os.path.join(self.prefix, DEMO))
        for name in pictures + sounds:
            self.assertTrue(os.path.isfile(os.path.join(self.prefix, DEMO, name)))
        # The demo's programs are the installed ones.
        for program, copy in (("vistaloop", "vistaloop.scr"), ("vistasetup", "vistasetup")):
            with open(os.path.join(self.prefix, "bin", program), "rb") as a, \
                    open(os.path.join(self.prefix, DEMO, copy), "rb") as b:
                self.assertTrue(a.read() == b.read(), copy)
        # share/vistaloop is the default machine folder of an install into ~/.local.
        self.assertFalse(os.path.exists(os.path.join(self.prefix, "share/vistaloop")))

    def test_1_menu_entry_validates_and_names_an_installed_icon(self):
        entry = os.path.join(self.prefix, "share/applications/vistaloop-settings.desktop")
        proc = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
        self.assertEqual((proc.returncode, proc.stdout + proc.stderr), (0, ""))
        desktop = configparser.ConfigParser(interpolation=None)
        desktop.optionxform = str
        desktop.read(entry)
        fields = desktop["Desktop Entry"]
        self.assertEqual(fields["Exec"], "vistaloop /C")
        icons = glob.glob(os.path.join(self.prefix, "share/icons/hicolor/*/apps",
                                       fields["Icon"] + ".png"))
        self.assertGreaterEqual(len(icons), 5)

    def test_1_man_pages_render_with_the_usual_sections_and_the_prefix_paths(self):
        for page in ("vistaloop", "vistasetup", "vistaloop-make-installation"):
            with self.subTest(page=page):
                path = os.path.join(self.prefix, "share/man/man1", page + ".1.gz")
                proc = subprocess.run(["man", "--warnings=all", "-l", path], capture_output=True,
                                      text=True, env=dict(os.environ, MANWIDTH="100",
                                                          MANPAGER="cat", LC_ALL="C.UTF-8"))
                self.assertEqual(proc.returncode, 0, proc.stderr)
                self.assertEqual(proc.stderr, "")
                headings = [line for line in proc.stdout.splitlines() if line[:1].isupper()]
                wanted = SECTIONS if page != "vistaloop-make-installation" else \
                    [s for s in SECTIONS if s not in ("ENVIRONMENT", "FILES")]
                self.assertEqual([h for h in headings if h in SECTIONS], wanted)
                self.assertIn(f"vistaloop {VERSION}", proc.stdout)
                # Every exit code the programs give (docs/usage.md) has its line.
                status = proc.stdout.split("\nEXIT STATUS\n", 1)[1].split("\nEXAMPLES\n", 1)[0]
                codes = re.findall(r"(?m)^ {7}(\d) ", status)
                self.assertEqual(codes, EXIT_CODES[page], status)
                if page != "vistaloop-make-installation":
                    self.assertIn(os.path.join(self.prefix, DEMO), proc.stdout)

    def test_2_installed_programs_work_from_any_folder_after_the_prefix_moves(self):
        # Moved after the install: nothing may lead back to the build tree or the first prefix.
        moved = os.path.join(self.root, "moved")
        os.rename(self.prefix, moved)
        self.addCleanup(os.rename, moved, self.prefix)
        demo = os.path.join(moved, DEMO)
        pictures, sounds = demo_lists(demo)
        out = os.path.join(self.root, "run")
        codes = installed.run_demo(os.path.join(moved, "bin/vistaloop"), demo, out)
        self.assertEqual(codes, [0, 0])
        installed.check_demo(self, out, len(pictures), len(sounds))

        # --help names the installed docs, found by the program's own place.
        for program in ("vistaloop", "vistasetup"):
            proc = subprocess.run([os.path.join(moved, "bin", program), "--help"],
                                  capture_output=True, text=True, cwd=out)
            self.assertEqual(proc.returncode, 0)
            self.assertIn(f"Documentation: man {program}, {moved}/share/doc/vistaloop\n",
                          proc.stdout)

        # The installed make-installation takes the programs installed beside it.
        made = os.path.join(self.root, "made")
        proc = subprocess.run([os.path.join(moved, "bin/vistaloop-make-installation"), "-q", "-o",
                               made, os.path.join(demo, pictures[0])],
                              capture_output=True, text=True, cwd=out)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        with open(os.path.join(moved, "bin/vistaloop"), "rb") as a, \
                open(os.path.join(made, "vistaloop.scr"), "rb") as b:
            self.assertTrue(a.read() == b.read())
        proc = subprocess.run([os.path.join(moved, "bin/vistaloop-make-installation"),
                               "--version"], capture_output=True, text=True, cwd=out)
        self.assertEqual((proc.returncode, proc.stdout, proc.stderr),
                         (0, f"vistaloop-make-installation {VERSION}\n", ""))


class HomeInstall(unittest.TestCase):
    """README's first recipe: `cmake --install build --prefix ~/.local`, then the demo's
    vistasetup and `vistaloop /S`, with the machine folder where it is by default."""

    def test_the_demo_installs_and_shows_from_a_home_folder_install(self):
        root = tempfile.mkdtemp(prefix="vista-home-install-")
        self.addCleanup(shutil.rmtree, root, True)
        home = os.path.join(root, "home")
        os.makedirs(home)
        local = os.path.join(home, ".local")
        proc = subprocess.run([CMAKE, "--install", BUILD, "--prefix", local, "--strip"],
                              capture_output=True, text=True)
        self.assertEqual(proc.returncode, 0, proc.stdout + proc.stderr)
        vistaloop = os.path.join(local, "bin/vistaloop")
        demo = os.path.join(local, DEMO)
        out = os.path.join(root, "run")
        os.makedirs(out)

        # A first start with nothing installed: the designed box, and a line on where to go.
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "VISTA_MACHINE", "XDG_DATA_HOME",
                            "VISTA_TRACE")}
        script = os.path.join(out, "first.txt")
        with open(script, "w") as f:
            f.write("answer message OK\nend 1000\n")
        env.update(HOME=home, VISTA_BACKEND="headless", VISTA_SCRIPT=script)
        proc = subprocess.run([vistaloop, "/S"], capture_output=True, text=True, env=env,
                              cwd=out, timeout=120)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertIn(f"install the demo with {demo}/vistasetup", proc.stderr)
        self.assertIn("vistaloop-make-installation", proc.stderr)

        pictures, sounds = demo_lists(demo)
        codes = installed.run_demo(vistaloop, demo, out, home=home)
        self.assertEqual(codes, [0, 0])
        installed.check_demo(self, out, len(pictures), len(sounds))
        machine = os.path.join(local, "share/vistaloop")
        self.assertTrue(os.path.isfile(os.path.join(machine, "drive_c/WINDOWS/vistaloop.ini")))
        self.assertTrue(os.path.isfile(os.path.join(machine, "machine.ini")))


if __name__ == "__main__":
    unittest.main(verbosity=2)
