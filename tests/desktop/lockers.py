"""The recipes of README.md and docs/desktop.md that put a screen locker after the slideshow, run
as written but with short times, each on an X server of its own: xss-lock starts the display as
its notifier when the server's screensaver turns on and the locker (i3lock) when it cycles;
xautolock starts the display as its notice before the lock and the locker after the longer
time. After that second time the locker holds the screen and the keyboard, and the display has
ended. The two pages give the same lines.

Run as `lockers.py xss-lock` or `lockers.py xautolock`; ctest runs the two side by side. One
whose programs are not installed (Debian 13 has no xautolock) is skipped with a line saying so."""

import os
import re
import shutil
import subprocess
import sys
import time
import unittest

import desk
import vista
from test_docs import Reader, examples

RECIPES = {"xss-lock": "xset s 300 300", "xautolock": "xautolock -time 10"}
WATCHER = sys.argv.pop(1) if len(sys.argv) > 1 and sys.argv[1] in RECIPES else "xss-lock"
NEEDS = {"xss-lock": ["xss-lock", "i3lock", "xset", "dbus-daemon", "/usr/bin/python3"],
         "xautolock": ["xautolock", "i3lock"]}
# i3lock's screen (its colour unless -c says another), and the colours of a bare X screen
# (Xvfb's root, the server's own screensaver).
LOCKER = (163, 163, 163)
LOCKER_OR_BARE = [LOCKER, (0, 0, 0), (255, 255, 255)]
FAKE_LOGIND = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fake_logind.py")


def missing():
    absent = [p for p in NEEDS[WATCHER] if not shutil.which(p)]
    if WATCHER == "xss-lock" and not absent and subprocess.run(
            ["/usr/bin/python3", "-c", "import gi"], capture_output=True).returncode != 0:
        absent.append("python3-gi")
    return absent


def recipe():
    """The recipe's lines, the same on both pages."""
    found = [e.lines for e in examples() if e.lines[0].startswith(RECIPES[WATCHER])]
    assert sorted(e.page for e in examples() if e.lines[0].startswith(RECIPES[WATCHER])) == \
        ["README.md", "docs/desktop.md"], "each page has the recipe once"
    assert found[0] == found[1], "the pages give different lines"
    return found[0]


def children(pid):
    """The processes whose parent is `pid`."""
    out = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    if int(f.read().rsplit(")", 1)[1].split()[1]) == pid:
                        out.append(int(entry))
            except (OSError, ValueError, IndexError):
                pass
    return out


@unittest.skipIf(missing(), f"the {WATCHER} recipe cannot run here: {missing()} missing")
class TheLockersTurn(Reader):
    def screen(self):
        # Its own server: the watchers count the whole server's idle time.
        if not hasattr(self, "_screen"):
            self._screen = desk.private_display()
        return self._screen

    def setUp(self):
        super().setUp()
        self.built_programs_on_path()
        machine = desk.demo_machine(self, {"Sound": 0, "Seq": 1, "Color": 4, "Picdis": 2,
                                           "Time": 8})
        os.makedirs(os.path.join(self.home, ".local", "share"))
        os.symlink(machine.folder, os.path.join(self.home, ".local/share/vistaloop"))
        self.client = desk.XClient(self.screen())
        self.addCleanup(self.client.close)

    def displays(self, watcher):
        """The displays the watcher started (its shell's descendants named vistaloop)."""
        found, waiting = [], [watcher.pid]
        while waiting:
            pid = waiting.pop()
            for child in children(pid):
                waiting.append(child)
                try:
                    with open(f"/proc/{child}/comm") as f:
                        if f.read().strip() == "vistaloop":
                            found.append(child)
                except OSError:
                    pass
        return found

    def display_shows(self):
        """Whether the slideshow covers the screen (the middle of the demo's sunrise is no
        colour of a bare X screen or of the locker)."""
        return desk.pixel(desk.screenshot(on=self.screen()), 512, 384) not in LOCKER_OR_BARE

    def locker_holds_the_screen(self, watcher, within):
        """After the second time: the locker's colour covers the whole screen, it holds the
        keyboard, and the display has ended. (While the X server's screensaver is on, the server
        shows its clients no window but its own among the root's children: the screen tells.)"""
        def locked():
            _, _, data = desk.screenshot(on=self.screen())
            return data[:3] == bytes(LOCKER) and data.count(bytes(LOCKER)) * 3 == len(data)
        desk.wait_for(locked, timeout=within, interval=0.2, what="the locker over the screen")
        desk.wait_for(self.client.keyboard_taken_by_another, timeout=5,
                      what="the locker to hold the keyboard")
        desk.wait_for(lambda: not self.displays(watcher), timeout=5, what="the display to end")
        time.sleep(1)
        self.assertTrue(locked(), "the locker left the screen")
        self.assertTrue(self.client.keyboard_taken_by_another(), "the locker let go")

    def test_the_recipe_ends_with_the_locker_holding_the_screen(self):
        lines = recipe()
        if WATCHER == "xss-lock":
            # The login manager xss-lock asks, on a bus of the test's own.
            bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address"],
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            self.addCleanup(desk.stop_process, bus)
            with bus.stdout:
                self.env["DBUS_SYSTEM_BUS_ADDRESS"] = bus.stdout.readline().decode().strip()
            logind = subprocess.Popen(["/usr/bin/python3", FAKE_LOGIND], env=self.env,
                                      stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            self.addCleanup(desk.stop_process, logind)
            with logind.stdout:
                self.assertEqual(logind.stdout.readline().strip(), b"ready")
            # Seconds for minutes: the slideshow after two, the lock three later.
            for line in lines[:-1]:
                self.shell(line.replace("xset s 300 300", "xset s 2 3"))
            watcher = self.background(lines[-1])
            desk.wait_for(self.display_shows, timeout=10, what="the slideshow")
            self.locker_holds_the_screen(watcher, within=10)
        else:
            # xautolock counts in minutes, one at least: the slideshow after five seconds, the
            # lock at a minute.
            line = re.sub(r"-time 10 -notify 300", "-time 1 -notify 55", lines[0])
            self.assertNotEqual(line, lines[0])
            watcher = self.background(line)
            desk.wait_for(self.display_shows, timeout=20, what="the slideshow")
            self.locker_holds_the_screen(watcher, within=70)


if __name__ == "__main__":
    vista.main()
