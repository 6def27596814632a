"""Headless compositors other than sway for the Wayland tests (labwc, weston, KWin, mutter), each
of the test's own, as an unprivileged user with a private XDG_RUNTIME_DIR, as sway.py runs sway.
One that is not installed or ends by itself as it starts skips its tests with one line that
names it ("<name> cannot start here: ..."); one that starts but never gets ready fails them.
Where the display runs through Xwayland, `x_display` names the X server the compositor
started."""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import sway
from vista import wait_for


class Compositor:
    NAME = ""
    PROGRAM = ""
    SOCKET = "wayland-vista"
    # Through Xwayland: whether an X window's place on the X screen is where the output shows it.
    X_POSITION_IS_THE_OUTPUTS = True

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix=f"vista-{self.PROGRAM}-")
        os.chmod(self.root, 0o755)
        self.runtime = os.path.join(self.root, "runtime")
        os.mkdir(self.runtime, 0o700)
        self.user = sway._unprivileged_user()
        if self.user is None or not shutil.which(self.PROGRAM) or not shutil.which("setpriv"):
            self.cleanup()
            raise unittest.SkipTest(f"{self.NAME} cannot start here: it or setpriv is not "
                                    "installed, or there is no unprivileged user")
        os.chown(self.runtime, self.user.pw_uid, self.user.pw_gid)
        # Xwayland's sockets: a fresh /tmp (the Debian 13 root's) has not the folder yet.
        if not os.path.isdir("/tmp/.X11-unix"):
            os.makedirs("/tmp/.X11-unix", exist_ok=True)
            os.chmod("/tmp/.X11-unix", 0o1777)
        self.log_path = os.path.join(self.root, "log")
        self._log = open(self.log_path, "wb")
        env = {"PATH": "/usr/local/bin:/usr/bin:/bin", "HOME": self.runtime,
               "XDG_RUNTIME_DIR": self.runtime}
        env.update(self.environment())
        self.proc = subprocess.Popen(self.as_user(self.command()), env=env, stdout=self._log,
                                     stderr=subprocess.STDOUT, start_new_session=True)
        try:
            wait_for(self._ready, timeout=float(os.environ.get("SWAY_READY", "90")),
                     interval=0.2, what=f"{self.NAME}'s socket")
        except sway.SwayEnded:
            log = self.log()
            self.stop()
            raise unittest.SkipTest(f"{self.NAME} cannot start here: "
                                    f"{log.strip().splitlines()[-1:]}") from None
        except AssertionError:
            log = self.log()
            self.stop()
            raise RuntimeError(f"{self.NAME} started but did not get ready: {log[-2000:]}") \
                from None

    def as_user(self, command):
        if os.getuid() != 0:
            return command
        return ["setpriv", f"--reuid={self.user.pw_uid}", f"--regid={self.user.pw_gid}",
                "--clear-groups"] + command

    def command(self):
        raise NotImplementedError

    def environment(self):
        return {}

    def ready(self):
        return True

    def _ready(self):
        if self.proc.poll() is not None:
            raise sway.SwayEnded()
        return os.path.exists(os.path.join(self.runtime, self.SOCKET)) and self.ready()

    def env(self, **extra):
        env = {"XDG_RUNTIME_DIR": self.runtime, "WAYLAND_DISPLAY": self.SOCKET}
        env.update(extra)
        return env

    def x_display(self):
        """The X display the compositor's Xwayland serves (as its log says), or None."""
        return None

    def log(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode("latin-1")

    def kill(self):
        """The compositor goes away at once, with all it started."""
        try:
            os.killpg(self.proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.proc.wait()

    def stop(self):
        sway.end_group(self.proc)
        self._log.close()
        self.cleanup()

    def cleanup(self):
        shutil.rmtree(self.root, True)

    # What the tests use of sway.Display and the tools acting as the person.
    def key(self, *args):
        proc = subprocess.run(["wtype"] + list(args), env=dict(os.environ, **self.env()),
                              capture_output=True, timeout=30)
        if proc.returncode != 0:
            raise AssertionError(f"wtype {args}: " + proc.stderr.decode("latin-1"))
        time.sleep(0.15)

    def screenshot(self, output=None):
        """(width, height, bytes of RGB) of the layout or one output where the compositor offers
        a screenshot (wlroots' screencopy, through grim); None where it offers none."""
        return None


class Labwc(Compositor):
    """labwc on wlroots' headless back end, two outputs of 1920 x 1080."""
    NAME = "labwc"
    PROGRAM = "labwc"
    SOCKET = "wayland-0"
    OUTPUTS = 2

    def command(self):
        config = os.path.join(self.root, "labwc")
        os.mkdir(config)
        with open(os.path.join(config, "rc.xml"), "w") as f:
            f.write("<labwc_config><core><xwaylandPersistence>no</xwaylandPersistence>"
                    "</core></labwc_config>\n")
        os.chmod(config, 0o755)
        return ["labwc", "-C", config]

    def screenshot(self, output=None):
        return sway.Sway.screenshot(self, output)

    def environment(self):
        return {"WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1",
                "WLR_RENDERER": "pixman", "WLR_HEADLESS_OUTPUTS": str(self.OUTPUTS)}

    def _ready(self):
        if self.proc.poll() is not None:
            raise sway.SwayEnded()
        # labwc takes the first free wayland-N.
        for name in sorted(os.listdir(self.runtime)):
            if re.fullmatch(r"wayland-\d+", name):
                self.SOCKET = name
                return True
        return False


class Weston(Compositor):
    """weston's headless back end, one output of 1024 x 768, with Xwayland."""
    NAME = "weston"
    PROGRAM = "weston"
    SIZE = (1024, 768)

    def command(self):
        return ["weston", "--backend=headless", "--xwayland", f"--socket={self.SOCKET}",
                f"--width={self.SIZE[0]}", f"--height={self.SIZE[1]}", "--idle-time=0"]

    def ready(self):
        return "xserver listening on display" in self.log()

    def x_display(self):
        found = re.search(r"xserver listening on display (:\d+)", self.log())
        return found.group(1) if found else None

    # Its X window manager leaves a fullscreen window's X position where the window was
    # (0,32 say): only the size tells. weston-screenshooter fails on the headless back end
    # (its assertion "width > 0"), so there is no screenshot to compare.
    X_POSITION_IS_THE_OUTPUTS = False


class Kwin(Compositor):
    """KWin's virtual back end (no GPU), two outputs of 1024 x 768."""
    NAME = "KWin"
    PROGRAM = "kwin_wayland"

    def command(self):
        return ["kwin_wayland", "--virtual", "--no-lockscreen", "--no-global-shortcuts",
                "--socket", self.SOCKET, "--width", "1024", "--height", "768",
                "--output-count", "2"]

    def environment(self):
        return {"QT_QPA_PLATFORM": "wayland", "KWIN_COMPOSE": "Q"}


class Mutter(Compositor):
    """GNOME's mutter, headless (no GPU), one virtual monitor of 1024 x 768, Xwayland on
    demand; in a session bus of its own."""
    NAME = "mutter"
    PROGRAM = "mutter"
    SIZE = (1024, 768)

    def command(self):
        return ["dbus-run-session", "--", "mutter", "--headless", "--wayland",
                "--virtual-monitor", f"{self.SIZE[0]}x{self.SIZE[1]}",
                "--wayland-display", self.SOCKET]

    def ready(self):
        return "Using public X11 display" in self.log()

    def x_display(self):
        found = re.search(r"Using public X11 display (:\d+)", self.log())
        return found.group(1) if found else None


# A client that connects to DISPLAY, says so, and stays connected.
KEEPER = """
import ctypes, sys, time
x11 = ctypes.CDLL("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
if x11.XOpenDisplay(None):
    print("connected", flush=True)
    time.sleep(3600)
"""


# What the tests of each compositor share. A test file makes a TestCase of one of these with its
# compositor class as COMPOSITOR.

class CompositorTest(unittest.TestCase):
    COMPOSITOR = None
    SCREEN = (1024, 768)  # the primary output's pixels

    @classmethod
    def setUpClass(cls):
        cls.compositor = cls.COMPOSITOR()

    @classmethod
    def tearDownClass(cls):
        cls.compositor.stop()

    def setUp(self):
        import test_sway
        self.machine = test_sway.demo_machine(self, screen=self.SCREEN)

    def display(self, machine=None, **env):
        return sway.Display(self, self.compositor, machine or self.machine, **env)

    def assert_ends_when_the_compositor_goes(self):
        """A compositor of this test's own goes while a display shows on it: the display ends
        with exit code 1 and one line."""
        compositor = self.COMPOSITOR()
        self.addCleanup(compositor.stop)
        run = sway.Display(self, compositor, self.machine)
        if isinstance(self, NativeTest):
            self.wait_covered(run)
        run.wait_record("the first tick", lambda r: r["ev"] == "tick")
        compositor.kill()
        self.assertEqual(run.wait_exit(), 1, run.stderr())
        lines = run.stderr().splitlines()
        self.assertEqual(len(lines), 1, lines)
        self.assertRegex(lines[-1], r"^vistaloop: the Wayland (connection was lost|compositor "
                                    r"ended the connection)")


class NativeTest(CompositorTest):
    """A compositor with the layer shell: the display on it, a surface on every output."""
    OUTPUTS = ()  # the outputs' names and logical sizes

    def wait_covered(self, run, role="layer"):
        want = {name: (role, list(size)) for name, size in self.OUTPUTS}

        def have():
            return {n: (r["role"], r["size"]) for n, r in run.surfaces().items()}
        try:
            sway.wait_for(lambda: have() == want, what=f"a {role} surface on each output")
        except AssertionError as e:
            raise AssertionError(f"{e}: {have()} (stderr {run.stderr()!r})") from None


class XwaylandTest(CompositorTest):
    """A compositor without the layer shell: the display through its Xwayland, fullscreen."""

    def x_env(self, run_env):
        """The environment for X clients of the compositor's Xwayland. It lets in only its own
        user: the tests' user (root) is let in too."""
        env = dict(run_env)
        env["DISPLAY"] = self.compositor.x_display()
        self.assertIsNotNone(env["DISPLAY"], self.compositor.log()[-3000:])
        auth = [n for n in os.listdir(self.compositor.runtime) if "Xwaylandauth" in n]
        if auth:
            env["XAUTHORITY"] = os.path.join(self.compositor.runtime, auth[0])
        if env["DISPLAY"]:
            user_env = {"PATH": "/usr/bin:/bin", "DISPLAY": env["DISPLAY"]}
            if "XAUTHORITY" in env:
                user_env["XAUTHORITY"] = env["XAUTHORITY"]
            # An Xwayland started with -terminate (weston's) ends when its last client goes:
            # one client of the compositor's user stays connected for the test.
            keeper = subprocess.Popen(self.compositor.as_user([sys.executable, "-c", KEEPER]),
                                      env=user_env, stdout=subprocess.PIPE,
                                      stderr=subprocess.DEVNULL)
            self.addCleanup(lambda: (keeper.kill(), keeper.wait()))
            self.assertEqual(keeper.stdout.readline(), b"connected\n", "no X connection")
            if os.getuid() == 0:
                subprocess.run(self.compositor.as_user(["xhost", "+si:localuser:root"]),
                               env=user_env, capture_output=True, timeout=30)
        # The X calls of this process (desk.window_property) go there too.
        os.environ.update({k: env[k] for k in ("DISPLAY", "XAUTHORITY") if k in env})
        return env

    def xdotool(self, env, *args):
        proc = subprocess.run(["xdotool"] + [str(a) for a in args], env=env,
                              capture_output=True, timeout=30)
        return proc.stdout.decode("latin-1")

    def test_the_display_covers_the_output_through_xwayland_and_a_key_ends_it(self):
        import desk
        import test_sway
        width, height = self.COMPOSITOR.SIZE
        expected = test_sway.headless_snapshot(self, self.machine, width, height)
        env = self.x_env(dict(os.environ))
        run = sway.Display(self, self.compositor, self.machine,
                           LSAN_OPTIONS="suppressions=" + desk.LSAN_SUPPRESSIONS,
                           DISPLAY=env["DISPLAY"], XAUTHORITY=env.get("XAUTHORITY"))
        try:
            run.wait_shown()
        except AssertionError as e:
            raise AssertionError(f"{e}; {self.compositor.NAME}: {self.compositor.log()[-3000:]}") \
                from None

        def window():
            found = self.xdotool(env, "search", "--name", "^marovane$").split()
            return int(found[-1]) if found else None
        xid = sway.wait_for(window, what="the display's X window")
        sway.wait_for(lambda: "_NET_WM_STATE_FULLSCREEN" in (desk.window_property(
            xid, "_NET_WM_STATE", on=env["DISPLAY"])[1] or []), what="the fullscreen state")
        self.assertIn("the display runs through Xwayland", run.stderr())
        run.wait_record("the first tick", lambda r: r["ev"] == "tick")
        time.sleep(1.0)
        shot = self.compositor.screenshot()
        if shot:
            # What the compositor shows: the slideshow over the whole output, no panel.
            self.assertEqual(shot[:2], (width, height))
            test_sway.assert_same_pixels(self, shot[2], expected[2], "the output and the snapshot")
        else:
            # No screenshot to be had: the X window's size (and place, where it tells) on the X
            # screen, which is the output's.
            info = subprocess.run(["xwininfo", "-id", str(xid)], env=env, capture_output=True,
                                  timeout=30).stdout.decode("latin-1")
            values = dict(re.findall(r"^\s*(Absolute upper-left [XY]|Width|Height):\s*(-?\d+)",
                                     info, re.M))
            keys = ["Width", "Height"]
            want = [width, height]
            if self.COMPOSITOR.X_POSITION_IS_THE_OUTPUTS:
                keys += ["Absolute upper-left X", "Absolute upper-left Y"]
                want += [0, 0]
            self.assertEqual([int(values.get(k, -1)) for k in keys], want, info)
        self.xdotool(env, "key", "space")
        self.assertEqual(run.wait_exit(), 0, run.stderr())
