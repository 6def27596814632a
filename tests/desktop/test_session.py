"""What the programs leave in an X session without a session bus and without a sound server:
nothing. A display with sound, its sound device found by SDL's own choice (no
SDL_AUDIODRIVER) or opened on SDL's silent driver (whose audio thread asks for real-time
priority over D-Bus), and the settings dialog, each in a home folder of its own that is empty
before and after, with no dbus-launch or dbus-daemon of theirs left running."""

import os
import shutil
import signal
import tempfile
import time
import unittest

import desk
import vista

OPTIONS = {"Sound": 1, "Seq": 1, "Color": 4, "Picdis": 2, "Time": 8}
# What tells a session's programs where its bus and its sound server are.
SESSION_VARIABLES = ("DBUS_SESSION_BUS_ADDRESS", "PULSE_SERVER", "PIPEWIRE_REMOTE",
                     "SDL_AUDIODRIVER", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR")


def processes_with_home(home):
    """The dbus-launch and dbus-daemon processes started with HOME=`home`."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                command = f.read().split(b"\0")
            with open(f"/proc/{pid}/environ", "rb") as f:
                environment = f.read().split(b"\0")
        except OSError:
            continue  # gone, or not ours to read
        name = os.path.basename(command[0]).decode("latin-1") if command[0] else ""
        if name in ("dbus-launch", "dbus-daemon") and f"HOME={home}".encode() in environment:
            found.append((int(pid), b" ".join(command).decode("latin-1")))
    return found


class SessionRun(desk.Display):
    """vistaloop on the test display in a session of its own: `home`, an empty runtime
    folder (no bus socket, no sound server's socket), and no variable naming either."""

    def __init__(self, test, machine, args, home, runtime, driver=None):
        def env_for(trace_path):
            env = desk.desktop_env(machine, VISTA_TRACE=trace_path)
            for name in SESSION_VARIABLES:
                env.pop(name, None)
            env.update(HOME=home, XDG_RUNTIME_DIR=runtime)
            if driver:
                env["SDL_AUDIODRIVER"] = driver
            return env
        vista.Background.__init__(self, test, machine, "session", args, env_for)


class NoStrayProcessesOrFiles(unittest.TestCase):
    def setUp(self):
        # Without dbus-launch a session bus cannot be autolaunched, and this test could not
        # see the programs start one.
        self.assertTrue(shutil.which("dbus-launch"),
                        "dbus-launch (package dbus-x11, scripts/setup.sh) is needed")

    def session(self):
        """A fresh home folder and runtime folder, both empty."""
        root = tempfile.mkdtemp(prefix="vista-session-")
        self.addCleanup(shutil.rmtree, root, True)
        home = os.path.join(root, "home")
        runtime = os.path.join(root, "runtime")
        os.makedirs(home)
        os.makedirs(runtime, mode=0o700)
        self.addCleanup(self.end_strays, home)
        return home, runtime

    @staticmethod
    def end_strays(home):
        """Ends what a failing run left, by its process id: it is this test's own."""
        for pid, _ in processes_with_home(home):
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass

    def assert_nothing_left(self, home, what):
        self.assertEqual(processes_with_home(home), [], what)
        left = sorted(os.path.relpath(os.path.join(d, n), home)
                      for d, dirs, files in os.walk(home) for n in dirs + files)
        self.assertEqual(left, [], what)

    def test_a_display_with_sound(self):
        for driver in (None, "dummy"):
            with self.subTest(SDL_AUDIODRIVER=driver):
                home, runtime = self.session()
                machine = desk.demo_machine(self, OPTIONS, sounds=["chord.wav", "waltz.mid"])
                run = SessionRun(self, machine, ["/S"], home, runtime, driver)
                run.wait_window()
                # The sound opens (or, without a device, switches off) with the first picture.
                desk.wait_for(lambda: run.records("media"),
                              timeout=20, what="the first sound")
                time.sleep(1.5)
                desk.xdotool("key", "space")
                self.assertEqual(run.wait_exit(), 0, run.stderr())
                self.assert_nothing_left(home, f"after a display with SDL_AUDIODRIVER={driver}")

    def test_the_settings_dialog(self):
        home, runtime = self.session()
        machine = desk.demo_machine(self, dict(OPTIONS, Sound=0))
        run = SessionRun(self, machine, ["/C"], home, runtime)
        desk.wait_for(lambda: desk.windows("--name", "^Screensaver Settings/Options$"),
                      what="the settings dialog")
        time.sleep(0.5)
        for _ in range(6):  # the dialog's tab stops, to OK
            desk.xdotool("key", "Tab")
        desk.xdotool("key", "Return")
        self.assertEqual(run.wait_exit(timeout=20), 0, run.stderr())
        self.assert_nothing_left(home, "after the settings dialog")


if __name__ == "__main__":
    unittest.main()
