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
{extra}
"""


class SwayEnded(Exception):
    pass


def sway_version():
    """sway's version as a tuple of numbers ((1, 7), (1, 10, 1)); () without sway."""
    try:
        out = subprocess.run(["sway", "--version"], capture_output=True, timeout=30).stdout
    except OSError:
        return ()
    words = out.decode("latin-1").split()
    numbers = words[-1].split("-")[0].split(".") if words else []
    return tuple(int(n) for n in numbers if n.isdigit())


VERSION = sway_version()
# wlroots 0.17 (sway 1.9) dropped the input inhibitor; the session lock came with sway 1.8.
HAS_INPUT_INHIBITOR = VERSION < (1, 9)
HAS_SESSION_LOCK = VERSION >= (1, 8)


class Sway:
    """A headless sway with two outputs, as an unprivileged user; `extra` is more of its
    configuration (outputs' modes, scales, transforms)."""

    def __init__(self, extra=""):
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
                                  runtime=self.runtime, extra=extra))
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

    def screenshot(self, output=None):
        """The whole layout, or one output in its own pixels, as (width, height, bytes of
        RGB)."""
        where = ["-o", output] if output else []
        proc = subprocess.run(["grim", "-t", "ppm"] + where + ["-"],
                              env=dict(os.environ, **self.env()), capture_output=True, timeout=30)
        if proc.returncode != 0:
            raise AssertionError("grim: " + proc.stderr.decode("latin-1"))
        return read_ppm(proc.stdout)

    def start(self, *command):
        """A client of the compositor (a locker, an idle watcher) as the compositor's user,
        ended with the test class."""
        user = _unprivileged_user()
        prefix = []
        if os.getuid() == 0:
            prefix = ["setpriv", f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}",
                      "--clear-groups"]
        env = {"PATH": "/usr/local/bin:/usr/bin:/bin", "HOME": self.runtime}
        env.update(self.env())
        proc = subprocess.Popen(prefix + list(command), env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        self._clients = getattr(self, "_clients", []) + [proc]
        return proc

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
        for proc in getattr(self, "_clients", []) + [getattr(self, "_keyboard", None)]:
            if proc and proc.poll() is None:
                proc.kill()
                proc.wait()
        end_group(self.proc)
        self._log.close()
        self.cleanup()

    def cleanup(self):
        shutil.rmtree(self.root, True)


def end_group(proc):
    """Ends a compositor started in a session of its own: asked first, then with everything it
    started (a bar, Xwayland), which may outlive it."""
    if proc.poll() is None:
        os.killpg(proc.pid, signal.SIGTERM)
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            pass
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    proc.wait()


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
    """A vistaloop process on the sway; with `runtime`, an XDG_RUNTIME_DIR of its own (its lock
    files there), the compositor named by its socket's path."""

    def __init__(self, test, sway, machine, args=("/S",), runtime=None, **env):
        def env_for(trace_path):
            full = machine.env(VISTA_TRACE=trace_path, **env)
            full.pop("VISTA_BACKEND")
            if "DISPLAY" not in env:
                full.pop("DISPLAY", None)
            full.update(sway.env())
            if runtime:
                full["WAYLAND_DISPLAY"] = os.path.join(sway.runtime, full["WAYLAND_DISPLAY"])
                full["XDG_RUNTIME_DIR"] = runtime
            full.setdefault("SDL_AUDIODRIVER", "dummy")
            return full
        super().__init__(test, machine, "wayland", args, env_for)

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

    def surfaces(self):
        """The latest `surface` record of each output, by the output's name."""
        return {r["output"]: r for r in self.records("surface")}

