"""Helpers for the Wayland tests: a headless sway of the test's own (two outputs, a bar, a key
binding that leaves a mark), runs of vistaloop on it, and the tools that act as the person in
front of it (grim for screenshots, wtype for keys). sway refuses to run as root, so it runs as
an unprivileged user with a private XDG_RUNTIME_DIR; where it cannot start at all the tests
are skipped with one clear line. These drive external programs, so they poll with short
sleeps and deadlines."""

import json
import os
import pwd
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

import vista
from vista import pixel, png_rgb, read_ppm, wait_for  # noqa: F401 (callers use them from here)

VISTALOOP = vista.VISTALOOP
SKIP_LINE = "sway cannot start here"

PRIMARY = (1024, 768)
SECOND = (800, 600)
BAR_COLOUR = (255, 0, 255)  # the bar's background: no picture of ours has it

CONFIG = """
output HEADLESS-1 resolution {pw}x{ph} position 0 0
output HEADLESS-2 resolution {sw}x{sh} position {pw} 0
bar {{
  position top
  status_command echo bar
  colors {{
    background #ff00ff
    statusline #ffffff
  }}
}}
bindsym F12 exec touch {runtime}/binding-fired
bindsym Mod4+Return exec touch {runtime}/binding-fired
"""


class SwayEnded(Exception):
    pass


class Sway:
    """A headless sway with two outputs, as an unprivileged user."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="vista-sway-")
        os.chmod(self.root, 0o755)
        self.runtime = os.path.join(self.root, "runtime")
        os.mkdir(self.runtime, 0o700)
        user = _unprivileged_user()
        if user is None:
            self.cleanup()
            raise unittest.SkipTest(f"{SKIP_LINE}: no unprivileged user to run it as")
        os.chown(self.runtime, user.pw_uid, user.pw_gid)
        config = os.path.join(self.root, "sway.config")
        with open(config, "w") as f:
            f.write(CONFIG.format(pw=PRIMARY[0], ph=PRIMARY[1], sw=SECOND[0], sh=SECOND[1],
                                  runtime=self.runtime))
        os.chmod(config, 0o644)
        self.log_path = os.path.join(self.root, "sway.log")
        env = {
            "PATH": "/usr/local/bin:/usr/bin:/bin",
            "HOME": self.runtime,
            "XDG_RUNTIME_DIR": self.runtime,
            "WLR_BACKENDS": "headless",
            "WLR_HEADLESS_OUTPUTS": "2",
            "WLR_LIBINPUT_NO_DEVICES": "1",
            "WLR_RENDERER": "pixman",
        }
        command = ["sway", "-c", config]
        if os.getuid() == 0:
            command = ["setpriv", f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}",
                       "--clear-groups"] + command
        if not shutil.which("sway") or not shutil.which("setpriv"):
            self.cleanup()
            raise unittest.SkipTest(f"{SKIP_LINE}: sway or setpriv is not installed")
        self._log = open(self.log_path, "wb")
        self.proc = subprocess.Popen(command, env=env, stdout=self._log, stderr=subprocess.STDOUT,
                                     start_new_session=True)
        # Only a sway that ends by itself cannot start here: one that is slow (a loaded
        # machine) is waited for, and one that never gets ready fails the tests.
        try:
            wait_for(self._ready, timeout=float(os.environ.get("SWAY_READY", "90")), interval=0.2, what="sway's outputs and bar")
        except SwayEnded:
            log = self.log()
            self.stop()
            raise unittest.SkipTest(f"{SKIP_LINE}: {log.strip().splitlines()[-1:]}") from None
        except AssertionError:
            log = self.log()
            self.stop()
            raise RuntimeError(f"sway started but did not get ready ({self.state}): "
                               f"{log[-2000:]}") from None
        # The seat has no keyboard of its own (no devices): a virtual one that stays for the
        # whole run keeps it there, as a person's keyboard is, so that each wtype's keys reach
        # the programs as key events rather than racing the keyboard's arrival.
        self._keyboard = subprocess.Popen(["wtype", "-s", "86400000", "-k", "F13"],
                                          env=dict(os.environ, **self.env()),
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: "keyboard" in (self.swaymsg("-t", "get_seats", "-r") or ""),
                 what="the seat's keyboard")

    def _ready(self):
        if self.proc.poll() is not None:
            raise SwayEnded()
        self.state = "no socket"
        if not os.path.exists(os.path.join(self.runtime, "wayland-1")):
            return False
        outputs = self.outputs()
        self.state = f"outputs {outputs}"
        if len(outputs) != 2:
            return False
        # The bar is up when its colour is on the screen. On a loaded machine swaybar now and
        # then misses the outputs as they come; reloading the configuration starts it anew.
        self.state += ", no bar"
        if self.bar_shows():
            return True
        self._bar_checks = getattr(self, "_bar_checks", 0) + 1
        if self._bar_checks % 50 == 0:
            self.swaymsg("reload")
        return False

    def bar_shows(self):
        try:
            shot = self.screenshot()
        except AssertionError:
            return False
        return BAR_COLOUR in set(pixels_of(shot, 0, 0, shot[0], 2))

    def env(self, **extra):
        env = {"XDG_RUNTIME_DIR": self.runtime, "WAYLAND_DISPLAY": "wayland-1"}
        env.update(extra)
        return env

    def swaymsg(self, *args):
        socks = [n for n in os.listdir(self.runtime) if n.startswith("sway-ipc.")]
        if not socks:
            return None
        proc = subprocess.run(["swaymsg", "-s", os.path.join(self.runtime, socks[0])] +
                              list(args), capture_output=True, timeout=30)
        return proc.stdout.decode() if proc.returncode == 0 else None

    def outputs(self):
        text = self.swaymsg("-t", "get_outputs", "-r")
        if not text:
            return []
        return [(o["name"], o["rect"]) for o in json.loads(text) if o.get("active")]

    def screenshot(self):
        """The whole layout as (width, height, bytes of RGB)."""
        proc = subprocess.run(["grim", "-t", "ppm", "-"], env=dict(os.environ, **self.env()),
                              capture_output=True, timeout=30)
        if proc.returncode != 0:
            raise AssertionError("grim: " + proc.stderr.decode("latin-1"))
        return read_ppm(proc.stdout)

    def key(self, *args):
        """wtype with these arguments (keys, text): a virtual keyboard of its own each time."""
        proc = subprocess.run(["wtype"] + list(args), env=dict(os.environ, **self.env()),
                              capture_output=True, timeout=30)
        if proc.returncode != 0:
            raise AssertionError(f"wtype {args}: " + proc.stderr.decode("latin-1"))
        time.sleep(0.15)  # wtype returns when it has sent; the compositor passes it on

    def binding_fired(self):
        mark = os.path.join(self.runtime, "binding-fired")
        if os.path.exists(mark):
            os.unlink(mark)
            return True
        return False

    def log(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode("latin-1")

    def stop(self):
        keyboard = getattr(self, "_keyboard", None)
        if keyboard and keyboard.poll() is None:
            keyboard.kill()
            keyboard.wait()
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                pass
        # What sway started (its bar) may outlive it: nothing of the group stays behind.
        try:
            os.killpg(self.proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.proc.wait()
        self._log.close()
        self.cleanup()

    def cleanup(self):
        shutil.rmtree(self.root, True)


def _unprivileged_user():
    if os.getuid() != 0:
        return pwd.getpwuid(os.getuid())
    for name in ("nobody",):
        try:
            return pwd.getpwnam(name)
        except KeyError:
            pass
    return None


def pixels_of(shot, left, top, right, bottom):
    """The pixels of a rectangle of a screenshot, as (r, g, b) tuples."""
    return [pixel(shot, x, y) for y in range(top, bottom) for x in range(left, right)]


def region(shot, left, top, right, bottom):
    """The bytes of RGB of a rectangle of a screenshot, row after row."""
    width, _, data = shot
    return b"".join(data[(y * width + left) * 3:(y * width + right) * 3]
                    for y in range(top, bottom))


def count_colour(shot, colour):
    width, height, data = shot
    pattern = bytes(colour)
    return sum(1 for i in range(0, len(data), 3) if data[i:i + 3] == pattern)


class Display(vista.Background):
    """A vistaloop process on the sway."""

    def __init__(self, test, sway, machine, args=("/S",), **env):
        def env_for(trace_path):
            full = machine.env(VISTA_TRACE=trace_path, **env)
            full.pop("VISTA_BACKEND")
            full.pop("DISPLAY", None)
            full.update(sway.env())
            full.setdefault("SDL_AUDIODRIVER", "dummy")
            return full
        super().__init__(test, machine, "wayland", args, env_for)

    def stop(self):
        keyboard = getattr(self, "_keyboard", None)
        if keyboard and keyboard.poll() is None:
            keyboard.kill()
            keyboard.wait()
        super().stop()

    def wait_record(self, what, predicate, timeout=10):
        try:
            return wait_for(lambda: [r for r in self.records() if predicate(r)], timeout,
                            what=what)
        except AssertionError as e:
            state = "running" if self.running() else f"ended with {self.proc.returncode}"
            raise AssertionError(f"{e} (the process {state}; stderr: {self.stderr()!r})") \
                from None

    def wait_shown(self):
        return self.wait_record("the display window", lambda r: r["ev"] == "window" and
                                r["op"] == "show")

