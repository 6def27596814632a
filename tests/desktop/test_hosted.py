"""The slideshow as another screensaver daemon's program: xscreensaver, with only our entry in
its settings, runs it in its own window when activated and ends it with a signal; and a start
that ends at once beside a running display leaves no machine folder behind."""

import ctypes
import json
import os
import pwd
import shutil
import signal
import subprocess
import time
import unittest

import desk
import vista

DEFAULT_SIZE = {"Sound": 0, "Seq": 1, "Color": 4, "Picdis": 2, "Time": 8}
SNIPPET = os.path.join(desk.SOURCE_DIR, "packaging", "xscreensaver", "programs.txt")


def pids_of(path):
    """The processes running the program file `path` (a copy only this test runs)."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/cmdline", "rb") as f:
                    argv0 = f.read().split(b"\0")[0].decode("latin-1")
                with open(f"/proc/{entry}/status") as f:
                    zombie = any(line.startswith("State:\tZ") for line in f)
            except OSError:
                continue
            if argv0 == path and not zombie:
                found.append(int(entry))
    return found


def can_grab():
    """Whether a client of the test's own can grab the keyboard and the pointer now."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XGrabKeyboard.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                  ctypes.c_int, ctypes.c_ulong]
    x11.XGrabPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_uint,
                                 ctypes.c_int, ctypes.c_int, ctypes.c_ulong, ctypes.c_ulong,
                                 ctypes.c_ulong]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = x11.XOpenDisplay(desk.display().encode())
    root = x11.XDefaultRootWindow(dpy)
    keyboard = x11.XGrabKeyboard(dpy, root, 1, 1, 1, 0) == 0  # GrabModeAsync, GrabSuccess
    pointer = x11.XGrabPointer(dpy, root, 1, 0, 1, 1, 0, 0, 0) == 0
    x11.XCloseDisplay(dpy)  # which ends the grabs
    return keyboard and pointer


class Xscreensaver(unittest.TestCase):
    def setUp(self):
        self.machine = desk.demo_machine(self, DEFAULT_SIZE, pictures=["sunrise.jpg"])
        root = self.machine.root
        # The daemon runs no programs as root: there it runs as nobody, on files it may use.
        self.user = [] if os.geteuid() != 0 else [
            "setpriv", f"--reuid={pwd.getpwnam('nobody').pw_uid}",
            f"--regid={pwd.getpwnam('nobody').pw_gid}", "--clear-groups"]
        self.home = os.path.join(root, "home")
        os.makedirs(self.home)
        self.exe = os.path.join(root, "hack", "vistaloop")
        os.makedirs(os.path.dirname(self.exe))
        shutil.copy(desk.VISTALOOP, self.exe)
        # Our shipped entry, with the program by its full path, as the only program.
        with open(SNIPPET) as f:
            entry = f.read().replace("vistaloop --root", self.exe + " --root")
        with open(os.path.join(self.home, ".xscreensaver"), "w") as f:
            f.write("mode: one\nselected: 0\nlock: False\nfade: False\nunfade: False\n"
                    "splash: False\ntimeout: 1:00:00\n" + entry + "\n")
        for dirpath, dirnames, filenames in os.walk(root):
            for name in dirnames + filenames:
                os.chmod(os.path.join(dirpath, name), 0o777)
        os.chmod(root, 0o777)

    def command(self, *args, check=True):
        return subprocess.run(["xscreensaver-command"] + list(args), capture_output=True,
                              text=True, env=self.env, timeout=30, check=check)

    def test_activated_it_shows_the_slideshow_and_ends_on_the_signal(self):
        snapshot = os.path.join(self.machine.root, "headless.png")
        headless = self.machine.run(["/S"], script=f"at 3000 snapshot {snapshot}\nend 3100\n")
        self.assertEqual(headless.code, 0, headless.stderr)
        expected = desk.png_rgb(snapshot)

        trace = os.path.join(self.machine.root, "hack.jsonl")
        self.env = desk.desktop_env(self.machine, HOME=self.home, VISTA_TRACE=trace)
        log = open(os.path.join(self.machine.root, "daemon.log"), "wb")
        self.addCleanup(log.close)
        daemon = subprocess.Popen(self.user + ["xscreensaver", "-no-splash", "-verbose"],
                                  env=self.env, stdout=log, stderr=subprocess.STDOUT,
                                  cwd=self.home)

        def stop_daemon():
            self.command("-exit", check=False)
            try:
                daemon.wait(timeout=10)
            except subprocess.TimeoutExpired:
                daemon.kill()
                daemon.wait()
        self.addCleanup(stop_daemon)
        desk.wait_for(lambda: self.command("-version", check=False).returncode == 0, timeout=20,
                      what="the daemon to answer")
        self.command("-activate")

        pids = desk.wait_for(lambda: pids_of(self.exe), timeout=20, what="the daemon to run us")
        self.assertEqual(len(pids), 1)
        # The first picture (1 s in) stands until the second tick: the screen then shows what
        # the headless display draws on a screen of the same size.
        def shows_the_picture():
            shot = desk.screenshot()
            return shot[:2] == expected[:2] and shot[2] == expected[2]
        desk.wait_for(shows_the_picture, timeout=20, interval=0.5,
                      what="the slideshow's picture on the screen")
        with open(trace) as f:
            records = [json.loads(line) for line in f if line.strip()]
        self.assertEqual([r["form"] for r in records if r["ev"] == "window" and r["op"] == "show"],
                         ["Form1"])
        self.assertEqual([r for r in records if r["ev"] == "message"], [])

        # Deactivated, the daemon sends its program SIGTERM: it ends at once.
        started = time.monotonic()
        self.command("-deactivate")
        desk.wait_for(lambda: not pids_of(self.exe), timeout=10, what="the program to end")
        self.assertLess(time.monotonic() - started, 5)

    def test_sigterm_ends_a_hosted_display_at_once(self):
        # Drawn into the root window, as -root without the daemon's window does.
        env = desk.desktop_env(self.machine)
        env.pop("XSCREENSAVER_WINDOW", None)
        proc = subprocess.Popen([self.exe, "-root"], env=env, stderr=subprocess.PIPE)
        desk.wait_for(lambda: desk.pixel(desk.screenshot(), 512, 384) != (0, 0, 0), timeout=20,
                      interval=0.3, what="the picture on the root window")
        # Hosted, it holds no grab: another client can take the keyboard and the pointer.
        self.assertTrue(can_grab())
        proc.send_signal(signal.SIGTERM)
        self.assertEqual(proc.wait(timeout=5), 0, proc.stderr.read().decode("latin-1"))


class HostWindowGone(unittest.TestCase):
    def test_the_display_ends_with_the_window_it_draws_into(self):
        # A window of another client, as a daemon's, with the display and its sound inside.
        machine = desk.demo_machine(self, dict(DEFAULT_SIZE, Sound=1), sounds=["melody.mid"])
        host = desk.XClient()
        self.addCleanup(host.close)
        window = host.popup(100, 100, 320, 240, pixel=0xff00fe)
        trace = os.path.join(machine.root, "trace.jsonl")
        proc = subprocess.Popen([desk.VISTALOOP, "--window-id", hex(window)],
                                env=desk.desktop_env(machine, VISTA_TRACE=trace),
                                stderr=subprocess.PIPE)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())

        def records(op):
            if not os.path.exists(trace):
                return []
            with open(trace) as f:
                lines = [json.loads(line) for line in f if line.endswith("\n")]
            return [r for r in lines if r["ev"] == "media" and r["op"] == op]
        desk.wait_for(lambda: records("play"), timeout=20, what="the sound to start")
        self.assertTrue(records("play")[0]["ok"])
        self.assertIsNone(proc.poll())
        host.destroy(window)
        code = proc.wait(timeout=5)
        errors = proc.stderr.read().decode("latin-1")
        self.assertEqual(code, 0, errors)
        self.assertNotIn("X_", errors, "X errors on the way out")


class NoSuchWindow(unittest.TestCase):
    def test_a_window_that_does_not_exist_is_an_error(self):
        machine = desk.demo_machine(self, DEFAULT_SIZE)
        fresh = os.path.join(machine.root, "fresh-machine")
        env = desk.desktop_env(machine, VISTA_MACHINE=fresh)
        proc = subprocess.run([desk.VISTALOOP, "-window-id", "0x7ffffff"], env=env,
                              capture_output=True, text=True, timeout=30)
        self.assertEqual(proc.returncode, 2)
        self.assertEqual(proc.stderr, "vistaloop: there is no X window 0x7ffffff to draw into\n")
        self.assertFalse(os.path.exists(fresh))


class SecondStart(unittest.TestCase):
    def test_a_start_beside_a_running_display_leaves_no_machine_folder(self):
        machine = desk.demo_machine(self, DEFAULT_SIZE)
        first = desk.Display(self, machine)
        first.wait_window()
        fresh = os.path.join(machine.root, "fresh-machine")
        env = desk.desktop_env(machine)
        env["VISTA_MACHINE"] = fresh
        second = subprocess.run([desk.VISTALOOP, "/S"], env=env, capture_output=True, timeout=30)
        self.assertEqual(second.returncode, 0, second.stderr)
        self.assertFalse(os.path.exists(fresh))
        self.assertTrue(first.running())


if __name__ == "__main__":
    vista.main()
