"""The recipes of README.md and docs/desktop.md for using the display as the desktop's
screensaver, run as written (each command line taken from the page) on the test display, in a
home folder of the test's own: the installation made and installed, the X server's screensaver
set, and the display started by xss-lock and by xautolock and ended by a key."""

import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

import desk

SOURCE_DIR = os.path.abspath(desk.SOURCE_DIR)
DISPLAY_CLASS, DISPLAY_TITLE = "TForm1", "^marovane$"


def commands(page, heading, until=None):
    """The command lines of a page's section: its lines indented by four blanks, up to the next
    heading (or to a line starting with `until`)."""
    with open(os.path.join(SOURCE_DIR, page), encoding="utf-8") as f:
        text = f.read()
    section = text.split("\n## " + heading + "\n", 1)[1].split("\n## ", 1)[0]
    lines = []
    for line in section.split("\n"):
        if until and line.startswith(until):
            break
        if line.startswith("    ") and line.strip():
            lines.append(line[4:])
    return lines


def one(lines, prefix):
    found = [line for line in lines if line.startswith(prefix)]
    assert len(found) == 1, f"one line starting {prefix!r} in {lines}"
    return found[0]


class Recipe(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="vista-home-")
        self.addCleanup(shutil.rmtree, self.home, True)
        self.env = dict(os.environ, HOME=self.home, DISPLAY=desk.display(),
                        SDL_AUDIODRIVER="dummy", VISTA_BACKEND="desktop")
        for k in ("VISTA_MACHINE", "VISTA_SCRIPT", "VISTA_TRACE", "XDG_DATA_HOME"):
            self.env.pop(k, None)
        if os.path.exists(desk.LSAN_SUPPRESSIONS):
            self.env["LSAN_OPTIONS"] = "suppressions=" + desk.LSAN_SUPPRESSIONS
        self.addCleanup(self.server_screensaver_off)

    def server_screensaver_off(self):
        subprocess.run(["xset", "s", "0", "0"], env=self.env, check=False)
        subprocess.run(["xset", "s", "blank"], env=self.env, check=False)

    def shell(self, line, prelude=()):
        """Runs a command line as bash runs it, after the shell lines of `prelude`."""
        script = "\n".join(list(prelude) + [line])
        proc = subprocess.run(["bash", "-c", script], env=self.env, cwd=SOURCE_DIR,
                              capture_output=True, timeout=120)
        self.assertEqual(proc.returncode, 0, f"{line}: {proc.stderr.decode('latin-1')}")
        self.assertEqual(proc.stderr.decode("latin-1").strip(), "", line)
        return proc.stdout.decode("latin-1")

    def background(self, line, prelude=()):
        """Starts a command line that the page runs in the background ("... &")."""
        self.assertTrue(line.endswith("&"), line)
        script = "\n".join(list(prelude) + [line[:-1].rstrip()])
        proc = subprocess.Popen(["bash", "-c", script], env=self.env, cwd=SOURCE_DIR,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                start_new_session=True)

        def stop():
            try:
                os.killpg(proc.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            proc.wait()
        self.addCleanup(stop)
        return proc

    def xset_lines_work(self, lines):
        for line in [one(lines, "xset s 300"), one(lines, "xset s noblank")]:
            self.shell(line)
        state = self.shell("xset q")
        self.assertRegex(state, r"prefer blanking:\s+no")
        self.assertRegex(state, r"timeout:\s+300\s+cycle:\s+0")

    def display_starts_and_ends(self, start):
        """`start()` makes the watcher start the display; a key ends it."""
        start()
        window = desk.wait_for(
            lambda: sorted(set(desk.windows("--class", DISPLAY_CLASS)) &
                           set(desk.windows("--name", DISPLAY_TITLE))),
            timeout=20, what="the display started by the watcher")[0]
        time.sleep(1)
        desk.xdotool("key", "a")
        desk.wait_for(lambda: window not in desk.windows("--class", DISPLAY_CLASS),
                      what="the display to end")

    def test_readme(self):
        lines = commands("README.md", "Using it as your screensaver")
        # An installation of the person's own photos and music, installed by its vistasetup
        # (by keys: Enter on I AGREE, Enter on Return, then I DISAGREE to leave).
        pictures = os.path.join(self.home, "Pictures", "Holiday")
        music = os.path.join(self.home, "Music")
        os.makedirs(pictures)
        os.makedirs(music)
        subprocess.run([os.environ["MAKE_DEMO_MEDIA"], pictures], check=True, capture_output=True)
        for name in os.listdir(pictures):
            if name.endswith(".mid") and name != "waltz.mid" or name.endswith(".wav"):
                os.unlink(os.path.join(pictures, name))
        os.rename(os.path.join(pictures, "waltz.mid"), os.path.join(music, "waltz.mid"))
        self.shell(one(lines, "scripts/make-installation.sh"))
        setup = subprocess.Popen(["bash", "-c", one(lines, "~/my-install/vistasetup")],
                                 env=self.env, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: setup.poll() is None and (setup.kill(), setup.wait()))
        desk.wait_for(lambda: desk.windows("--name", "^Installation and Help FAQ$"),
                      what="the agreement window")
        desk.xdotool("key", "Return")
        desk.wait_for(lambda: desk.windows("--onlyvisible", "--name", r"^Installing\.\.\.\.$"),
                      what="the report window")
        for key in ("Return", "Tab", "Return"):
            time.sleep(0.3)
            desk.xdotool("key", key)
        self.assertEqual(setup.wait(timeout=20), 0)
        installed = os.path.join(self.home, ".local/share/vistaloop/drive_c/WINDOWS")
        self.assertTrue(os.path.isfile(os.path.join(installed, "vistaloop.scr")))

        self.xset_lines_work(lines)
        self.background(one(lines, "xss-lock"))
        time.sleep(1)
        self.display_starts_and_ends(lambda: self.shell("xset s activate"))
        self.shell("xset s reset")

        self.background(one(lines, "xautolock"))
        time.sleep(1)
        self.display_starts_and_ends(lambda: self.shell("xautolock -locknow"))

    def test_desktop_page(self):
        lines = commands("docs/desktop.md", "Running it as the desktop's screensaver",
                         until="[Desktop Entry]")
        # The built program where the page expects it (on the PATH, and as the menu entry's
        # example names it), and a machine with pictures there.
        for folder in ("bin", os.path.join("vistaloop", "build")):
            os.makedirs(os.path.join(self.home, folder))
            os.symlink(os.path.abspath(desk.VISTALOOP),
                       os.path.join(self.home, folder, "vistaloop"))
        self.env["PATH"] = os.path.join(self.home, "bin") + os.pathsep + self.env["PATH"]
        machine = desk.demo_machine(self, {"Sound": 0, "Seq": 1, "Color": 4, "Picdis": 2,
                                           "Time": 8})
        os.makedirs(os.path.join(self.home, ".local", "share"))
        os.symlink(machine.folder, os.path.join(self.home, ".local/share/vistaloop"))
        prelude = [one(lines, "VISTALOOP="), one(lines, "export VISTA_MACHINE=")]

        self.xset_lines_work(lines)
        self.background(one(lines, "xss-lock"), prelude)
        time.sleep(1)
        self.display_starts_and_ends(lambda: self.shell("xset s activate"))
        self.shell("xset s reset")

        self.background(one(lines, "xautolock"), prelude)
        time.sleep(1)
        self.display_starts_and_ends(lambda: self.shell("xautolock -locknow"))

        # The menu entry's command, with the page's example home replaced by the test's.
        with open(os.path.join(SOURCE_DIR, "docs/desktop.md"), encoding="utf-8") as f:
            exec_line = re.search(r"^    Exec=(.*)$", f.read(), re.M).group(1)
        settings = subprocess.Popen(exec_line.replace("/home/me", self.home).split(),
                                    env=self.env, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: settings.poll() is None and (settings.kill(), settings.wait()))
        desk.wait_for(lambda: desk.windows("--name", "^Screensaver Settings/Options$"),
                      what="the settings dialog from the menu entry")
        for _ in range(6):
            desk.xdotool("key", "Tab")
        desk.xdotool("key", "Return")  # OK
        self.assertEqual(settings.wait(timeout=20), 0)


if __name__ == "__main__":
    unittest.main()
