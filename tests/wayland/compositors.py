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
    # Through Xwayland: whether the window manager leaves a dialog where it asks to be.
    DIALOG_WHERE_IT_ASKS = True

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
    """weston with one output of 1024 x 768 and Xwayland. Its headless back end has no seat, and
    without one weston's shell does not keep an X window fullscreen once it draws again (nor
    does it take weston-screenshooter's shots: its assertion "width > 0"): so weston runs on its
    Wayland back end (the pixman renderer), its outputs floating windows of a headless sway of
    its own, whose seat it takes for its own. It offers screenshots there (--debug)."""
    NAME = "weston"
    PROGRAM = "weston"
    OUTPUTS = ((1024, 768),)
    DIALOG_WHERE_IT_ASKS = False

    def command(self):
        config = os.path.join(self.root, "weston.ini")
        with open(config, "w") as f:
            for i, (width, height) in enumerate(self.OUTPUTS):
                f.write(f"[output]\nname=wayland{i}\nmode={width}x{height}\n")
        outer = os.path.join(self.root, "sway.config")
        with open(outer, "w") as f:
            # Room for the outputs' windows at their sizes.
            f.write("output HEADLESS-1 resolution 2048x1536\ndefault_floating_border none\n"
                    'for_window [app_id=".*"] floating enable\n')
        for path in (config, outer):
            os.chmod(path, 0o644)
        return ["sh", "-c",
                "WAYLAND_DISPLAY= WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 "
                f"WLR_RENDERER=pixman sway -c {outer} & "
                'for i in $(seq 300); do for s in wayland-0 wayland-1; do '
                '[ -e "$XDG_RUNTIME_DIR/$s" ] && break 2; done; sleep 0.1; done; '
                f'exec env WAYLAND_DISPLAY="$s" weston --backend=wayland --renderer=pixman '
                f"--output-count={len(self.OUTPUTS)} -c {config} --socket={self.SOCKET} "
                "--xwayland --idle-time=0 --debug"]

    def ready(self):
        return "xserver listening on display" in self.log()

    def x_display(self):
        found = re.search(r"xserver listening on display (:\d+)", self.log())
        return found.group(1) if found else None

    def screenshot(self, output=None):
        """The whole layout, from weston-screenshooter."""
        shots = os.path.join(self.root, "shots")
        os.makedirs(shots, exist_ok=True)
        os.chmod(shots, 0o777)
        env = {"PATH": "/usr/bin:/bin", "XDG_RUNTIME_DIR": self.runtime,
               "WAYLAND_DISPLAY": self.SOCKET}
        proc = subprocess.run(self.as_user(["sh", "-c", f"cd {shots} && weston-screenshooter"]),
                              env=env, capture_output=True, timeout=30)
        taken = sorted(os.listdir(shots))
        if proc.returncode != 0 or not taken:
            raise AssertionError("weston-screenshooter: " + proc.stderr.decode("latin-1"))
        path = os.path.join(shots, taken[-1])
        try:
            return sway.png_rgb(path)
        finally:
            os.unlink(path)


class WestonTwoOutputs(Weston):
    """weston with two outputs, 1024 x 768 and 800 x 600 beside it."""
    NAME = "weston (two outputs)"
    OUTPUTS = ((1024, 768), (800, 600))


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
    OUTPUTS = ((1024, 768),)

    def command(self):
        monitors = []
        for width, height in self.OUTPUTS:
            monitors += ["--virtual-monitor", f"{width}x{height}"]
        return ["dbus-run-session", "--", "mutter", "--headless", "--wayland"] + monitors + \
            ["--wayland-display", self.SOCKET]

    def ready(self):
        return "Using public X11 display" in self.log()

    def x_display(self):
        found = re.search(r"Using public X11 display (:\d+)", self.log())
        return found.group(1) if found else None


class MutterTwoMonitors(Mutter):
    """mutter with two virtual monitors, 1024 x 768 and 800 x 600 beside it."""
    NAME = "mutter (two monitors)"
    OUTPUTS = ((1024, 768), (800, 600))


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

    def x_windows(self, env, name):
        return [int(w) for w in self.xdotool(env, "search", "--name", name).split()]

    def geometry(self, env, xid):
        """(x, y, width, height) of an X window on the X screen."""
        info = subprocess.run(["xwininfo", "-id", str(xid)], env=env, capture_output=True,
                              timeout=30).stdout.decode("latin-1")
        values = dict(re.findall(r"^\s*(Absolute upper-left [XY]|Width|Height):\s*(-?\d+)",
                                 info, re.M))
        return tuple(int(values.get(k, -1)) for k in ("Absolute upper-left X",
                                                        "Absolute upper-left Y", "Width",
                                                        "Height"))

    def window_pixels(self, env, xid):
        """What an X window shows, as (width, height, bytes of RGB)."""
        import desk
        xwd = subprocess.run(["xwd", "-id", str(xid), "-silent"], env=env, capture_output=True,
                             check=True, timeout=30)
        ppm = subprocess.run([desk.CONVERT, "xwd:-", "ppm:-"], input=xwd.stdout,
                             capture_output=True, check=True, timeout=30).stdout
        return sway.read_ppm(ppm)

    def outputs(self):
        """The compositor's outputs side by side from 0,0, as (x, y, width, height)."""
        placed, x = [], 0
        for width, height in self.COMPOSITOR.OUTPUTS:
            placed.append((x, 0, width, height))
            x += width
        return placed

    def desktop_snapshot(self):
        """The slideshow at 3 s run headless on monitors as the compositor's outputs, as the
        whole desktop: (width, height, bytes of RGB)."""
        import test_sway
        machine = test_sway.demo_machine(self)
        monitors = ",".join(f"{w}x{h}+{x}+{y}" for x, y, w, h in self.outputs())
        machine.write_text("machine.ini", f"[Screen]\nMonitors={monitors}\n")
        path = os.path.join(machine.root, "headless.png")
        headless = machine.run(["/S"], script=f"at 3000 snapshot {path}\nend 3100\n")
        self.assertEqual(headless.code, 0, headless.stderr)
        return sway.png_rgb(path)

    def start_display(self, machine=None):
        """The display on the compositor's X display, once its window shows; and the
        environment for X clients there."""
        import desk
        env = self.x_env(dict(os.environ))
        run = sway.Display(self, self.compositor, machine or self.machine,
                           LSAN_OPTIONS="suppressions=" + desk.LSAN_SUPPRESSIONS,
                           DISPLAY=env["DISPLAY"], XAUTHORITY=env.get("XAUTHORITY"))
        try:
            run.wait_shown()
        except AssertionError as e:
            raise AssertionError(f"{e}; {self.compositor.NAME}: {self.compositor.log()[-3000:]}") \
                from None
        self.assertIn("the display runs through Xwayland", run.stderr())
        return run, env

    def wait_covered(self, run, env):
        """The display's X windows, each fullscreen, once they cover every output: one window
        over them all, or one over each. By window, the output or the outputs' bounds it
        covers (x, y, width, height)."""
        import desk
        outputs = self.outputs()
        bounds = (0, 0, sum(o[2] for o in outputs), max(o[3] for o in outputs))
        seen = {}

        def covering():
            seen.clear()
            for xid in self.x_windows(env, "^marovane$"):
                state = desk.window_property(xid, "_NET_WM_STATE", on=env["DISPLAY"])[1] or []
                seen[xid] = (self.geometry(env, xid), "_NET_WM_STATE_FULLSCREEN" in state)
            if not seen or not all(fullscreen for _, fullscreen in seen.values()):
                return None
            # Sizes and places tell which: the outputs differ in size.
            for areas in ([bounds], outputs):
                by_size = {a[2:]: a for a in areas}
                if sorted(g[2:] for g, _ in seen.values()) != sorted(by_size):
                    continue
                covered = {xid: by_size[g[2:]] for xid, (g, _) in seen.items()}
                if all(seen[xid][0][:2] == area[:2] for xid, area in covered.items()):
                    return covered
            return None
        try:
            return sway.wait_for(covering, what="fullscreen windows over every output")
        except AssertionError as e:
            raise AssertionError(f"{e}: {seen} (stderr {run.stderr()!r})") from None

    def test_the_display_covers_every_output_through_xwayland_and_a_key_ends_it(self):
        import test_sway
        expected = self.desktop_snapshot()
        run, env = self.start_display()
        covered = self.wait_covered(run, env)
        run.wait_record("the first tick", lambda r: r["ev"] == "tick")
        time.sleep(1.0)
        # What the outputs show is the headless snapshot of the same monitors: the primary 1:1,
        # the other scaled, and nothing of the compositor's panel or background.
        shot = self.compositor.screenshot()
        if shot:
            self.assertEqual(shot[:2], expected[:2])
            test_sway.assert_same_pixels(self, shot[2], expected[2],
                                         "the compositor's screenshot and the snapshot")
        else:
            # No screenshot to be had: what each window shows, where on the X screen it is.
            for xid, (x, y, width, height) in covered.items():
                shown = self.window_pixels(env, xid)
                self.assertEqual(shown[:2], (width, height))
                test_sway.assert_same_pixels(
                    self, shown[2], sway.region(expected, x, y, x + width, y + height),
                    f"the window over {width}x{height}+{x}+{y} and the snapshot")
        self.xdotool(env, "key", "space")
        self.assertEqual(run.wait_exit(), 0, run.stderr())

    def test_a_press_on_another_output_ends_the_display(self):
        if len(self.COMPOSITOR.OUTPUTS) < 2:
            self.skipTest("one output")
        run, env = self.start_display()
        covered = self.wait_covered(run, env)
        # Over the second output, in whichever window shows it.
        second = self.outputs()[1]
        xid, area = next((xid, area) for xid, area in covered.items() if area[0] <= second[0] <
                         area[0] + area[2])
        self.xdotool(env, "mousemove", "--window", xid, second[0] - area[0] + 100, 100)
        time.sleep(0.3)
        self.assertTrue(run.running(), run.stderr())
        self.xdotool(env, "click", "1")
        self.assertEqual(run.wait_exit(), 0, run.stderr())

    def test_the_password_dialog_is_the_display_windows_and_the_password_ends_it(self):
        import desk
        import test_sway
        machine = test_sway.demo_machine(self)
        test_sway.set_password(self, machine, "hunter2")
        run, env = self.start_display(machine)
        covered = self.wait_covered(run, env)
        primary = self.outputs()[0]
        display = next(xid for xid, area in covered.items() if area[:2] == primary[:2])
        self.xdotool(env, "key", "a")
        dialog = sway.wait_for(lambda: self.x_windows(env, "^Screensaver password$"),
                               what="the password dialog")[-1]
        # A dialog of the display window, which the compositor keeps above it (the title may
        # be found a moment before the property is read back).
        sway.wait_for(lambda: desk.window_property(dialog, "WM_TRANSIENT_FOR", on=env["DISPLAY"])
                      == ("WINDOW", [display]), what="the dialog to be the display window's")
        # Where the window manager lists its stacking (mutter's does, weston's not): above.
        stacking = desk.window_property(None, "_NET_CLIENT_LIST_STACKING",
                                        on=env["DISPLAY"])[1] or []
        if stacking:
            self.assertGreater(stacking.index(dialog), stacking.index(display), stacking)
        # On the primary; centred there where the window manager leaves a dialog where it asks
        # to be (weston's places a dialog of a window itself).
        x, y, width, height = self.geometry(env, dialog)
        self.assertTrue(primary[0] <= x and x + width <= primary[0] + primary[2] and
                        primary[1] <= y and y + height <= primary[1] + primary[3],
                        (x, y, width, height))
        if self.COMPOSITOR.DIALOG_WHERE_IT_ASKS:
            self.assertLessEqual(abs(x + width // 2 - (primary[0] + primary[2] // 2)), 2)
            self.assertLessEqual(abs(y + height // 2 - (primary[1] + primary[3] // 2)), 2)
        self.xdotool(env, "type", "hunter2")
        self.xdotool(env, "key", "Return")
        self.assertEqual(run.wait_exit(), 0, run.stderr())
