"""The programs under the window managers people use, one desktop of its own per window manager
(desk.Session: a private Xvfb, the window manager, dunst on a session bus, an xterm beside our
windows). Under each: typing into the xterm while the settings dialog or the installer is open
reaches the xterm; the settings dialog opens with the keyboard, its frame is fixed, and keys
alone save it; a critical notification shown before the display starts, and one shown, an
override-redirect pop-up and an always-on-top window mapped while it runs, go below the display
within a fifth of a second and stay there; the right password ends a display that started while
the settings dialog was open, without the two fighting over the keyboard.

Run as `window_managers.py <name>` with a name of desk.WINDOW_MANAGERS; ctest runs each window
manager as a test of its own, side by side, as they share no display. A window manager that is not
installed is skipped with a line saying so."""

import os
import shutil
import subprocess
import sys
import time
import unittest

import desk
import vista

MANAGER = sys.argv.pop(1) if len(sys.argv) > 1 and sys.argv[1] in desk.WINDOW_MANAGERS else "none"
SETTINGS_TITLE = "^Screensaver Settings/Options$"
AGREEMENT_TITLE = "^Installation and Help FAQ$"
PASSWORD_TITLE = "^Screensaver password$"
OPTIONS = {"Sound": 0, "Seq": 1, "Color": 4, "Picdis": 2, "Time": 8, "Width": 25, "Height": 25}
BUNDLE = os.path.join(os.path.dirname(os.path.abspath(desk.VISTALOOP)), "demo-install")
# Below the display "within a fifth of a second", with a margin for a loaded machine.
BELOW_WITHIN = 0.2 + 0.15


def missing_programs():
    commands = desk.WINDOW_MANAGERS[MANAGER] + [["dunst"], ["xterm"], ["notify-send"]]
    return [c[0] for c in commands if not shutil.which(c[0])]


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


@unittest.skipIf(missing_programs(), f"{MANAGER} cannot run here: {missing_programs()} missing")
class UnderTheWindowManager(unittest.TestCase):
    def setUp(self):
        self.session = desk.Session(self, MANAGER)
        self.client = desk.XClient(self.session.name)
        self.addCleanup(self.client.close)
        self.machine = desk.demo_machine(self, OPTIONS)

    def program(self, command, env=None):
        full = dict(desk.desktop_env(self.machine, on=self.session.name), HOME=self.session.home,
                    DBUS_SESSION_BUS_ADDRESS=self.session.env["DBUS_SESSION_BUS_ADDRESS"])
        full.update(env or {})
        proc = subprocess.Popen(command, env=full, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, cwd=self.session.home)
        self.addCleanup(lambda: proc.poll() is None and (proc.kill(), proc.wait()))
        return proc

    def window(self, title, what):
        return desk.wait_for(lambda: self.session.windows("--onlyvisible", "--name", title),
                             what=what)[0]

    def test_typing_into_the_xterm_reaches_it_while_our_dialogs_are_open(self):
        programs = [("settings", [desk.VISTALOOP, "/C"], SETTINGS_TITLE)]
        if os.path.isdir(BUNDLE):
            folder = self.machine.linux("C:\\DEMO")
            shutil.copytree(BUNDLE, folder)
            programs.append(("installer", [os.path.join(folder, "vistasetup")], AGREEMENT_TITLE))
        for name, command, title in programs:
            with self.subTest(program=name):
                proc = self.program(command)
                self.window(title, f"the {name} window")
                time.sleep(0.5)  # a window that took the focus back would have done so by now
                self.session.type_into_xterm(f"echo typed > {name}.txt")
                typed = os.path.join(self.session.home, f"{name}.txt")
                desk.wait_for(lambda: os.path.exists(typed), what="the xterm's shell to write")
                time.sleep(0.5)
                # The xterm's, or (without a window manager) the pointer's, which is over it.
                focus = self.client.focus()
                self.assertTrue(focus == desk.XClient.POINTER_ROOT or focus != 0 and
                                self.client.top_level(focus) ==
                                self.client.top_level(self.session.xterm),
                                "the focus left the xterm")
                self.assertIsNone(proc.poll())
                proc.kill()
                proc.wait()

    def test_the_settings_dialog_opens_with_the_keyboard_its_frame_fixed(self):
        proc = self.program([desk.VISTALOOP, "/C"])
        window = self.window(SETTINGS_TITLE, "the settings dialog")
        _, hints = desk.window_property(window, "WM_NORMAL_HINTS", on=self.session.name)
        # XSizeHints: flags, 4 unused, min width, min height, max width, max height, ...
        self.assertEqual((hints[5], hints[6]), (hints[7], hints[8]), "not one size")
        self.assertEqual((hints[5], hints[6]), (607, 374))
        kind, actions = desk.window_property(window, "_NET_WM_ALLOWED_ACTIONS",
                                             on=self.session.name)
        if kind:  # where the window manager says what a frame offers
            for action in ("_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ",
                           "_NET_WM_ACTION_MAXIMIZE_VERT"):
                self.assertNotIn(action, actions)
        time.sleep(0.5)
        # "8 Seconds" has the focus: Down checks "30 Seconds"; the width's bar is three groups
        # on, each Right a step; two more Tabs reach OK, which Enter presses.
        for key in ("Down", "Tab", "Tab", "Tab", "Tab", "Right", "Tab", "Tab", "Return"):
            self.session.xdotool("key", key)
            time.sleep(0.1)
        self.assertEqual(proc.wait(timeout=10), 0)
        with open(self.machine.linux("C:\\WINDOWS\\vistaloop.ini"), encoding="latin-1") as f:
            options = f.read().split("[JpegConfig]")[0].split()
        self.assertIn("Time=2", options)
        self.assertIn("Width=26", options)

    def dunst_window(self):
        return desk.wait_for(lambda: self.session.windows("--onlyvisible", "--class", "Dunst"),
                             what="the notification's window")[0]

    def goes_below(self, display, window, since, what):
        """Waits until `window` is viewable and below the display; the time it took from
        `since` is within BELOW_WITHIN."""
        desk.wait_for(lambda: self.client.viewable(window), timeout=5, interval=0.01,
                      what=f"{what} to show")
        desk.wait_for(lambda: self.client.above(display, window), timeout=5, interval=0.01,
                      what=f"{what} below the display")
        self.assertLess(time.monotonic() - since, BELOW_WITHIN, f"{what} went below too late")

    def test_notifications_pop_ups_and_always_on_top_windows_go_below_the_display(self):
        self.session.notify("Mail", "shown before the display")
        before = self.dunst_window()
        run = self.program([desk.VISTALOOP, "/S"])
        display = desk.wait_for(lambda: self.session.windows("--name", "^marovane$"),
                                what="the display")[0]
        self.goes_below(display, before, time.monotonic(), "the notification shown before")

        popup = self.client.popup(600, 100, 200, 150)
        self.goes_below(display, popup, time.monotonic(), "an override-redirect pop-up")
        managed = self.client.always_on_top(100, 400, 200, 150)
        self.goes_below(display, managed, time.monotonic(), "an always-on-top window")
        self.session.notify("Chat", "shown while the display runs")
        shown = time.monotonic()
        during = desk.wait_for(lambda: [w for w in self.session.windows("--class", "Dunst")
                                        if self.client.viewable(w)], what="the notification")
        for w in during:
            self.goes_below(display, w, shown, "the notification shown while it runs")
        # ... and there they stay.
        time.sleep(1.0)
        for window in [popup, managed] + during:
            self.assertTrue(self.client.above(display, window), "a window rose above again")
        self.assertIsNone(run.poll())
        self.session.xdotool("key", "space")
        self.assertEqual(run.wait(timeout=10), 0)

    def test_the_right_password_ends_a_display_started_while_the_settings_are_open(self):
        desk.set_password(self.machine, "hunter2")
        settings = self.program([desk.VISTALOOP, "/C"])
        self.window(SETTINGS_TITLE, "the settings dialog")
        run = self.program([desk.VISTALOOP, "/S"])
        desk.wait_for(lambda: self.session.windows("--name", "^marovane$"), what="the display")
        time.sleep(0.5)
        self.session.xdotool("key", "a")
        self.window(PASSWORD_TITLE, "the password dialog")
        # Neither takes the keyboard from the other meanwhile: both sleep.
        used = [cpu_seconds(p.pid) for p in (settings, run)]
        time.sleep(1.5)
        for p, before in zip((settings, run), used):
            self.assertLess(cpu_seconds(p.pid) - before, 0.3, "a program kept busy")
        self.session.xdotool("type", "--delay", 40, "hunter2")
        self.session.xdotool("key", "Return")
        self.assertEqual(run.wait(timeout=10), 0)
        self.assertIsNone(settings.poll())


if __name__ == "__main__":
    vista.main()
