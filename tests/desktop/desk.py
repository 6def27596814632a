"""Helpers for the desktop tests: an X display (the one scripts/test.sh started, named by
DESKTOP_DISPLAY, else a private Xvfb), runs of vistaloop on it, and the X tools that act as the
person in front of it. These drive external programs, so they poll with short sleeps and
deadlines."""

import atexit
import ctypes
import os
import shutil
import subprocess
import tempfile
import time

import vista
from vista import pixel, png_rgb, read_ppm, wait_for  # noqa: F401 (callers use them from here)

VISTALOOP = vista.VISTALOOP
CONVERT = "/usr/bin/convert"  # by its full path: another convert may come first on PATH
SOURCE_DIR = os.environ.get("VISTA_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
LSAN_SUPPRESSIONS = os.path.join(SOURCE_DIR, "tests", "desktop", "lsan.supp")

_server = {}


def display():
    """The X display the tests run on. Without one the tests fail: they never skip."""
    if "name" in _server:
        return _server["name"]
    name = os.environ.get("DESKTOP_DISPLAY")
    if not name:
        name = _start_private_server()
    # An X server resets when its last client leaves and refuses connections meanwhile: one
    # connection of ours stays open for the whole run so that never happens between two tests.
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    keeper = wait_for(lambda: x11.XOpenDisplay(name.encode()), timeout=10, interval=0.1,
                      what=f"a connection to the X display {name}")
    _server["keeper"] = keeper
    _server["name"] = name
    return name


def own_display(width, height):
    """A private Xvfb of this size for the rest of this test file, in place of the shared one."""
    _server.clear()
    os.environ["DESKTOP_DISPLAY"] = _start_private_server(width, height)
    return display()


def private_display(window_manager=None, width=1024, height=768):
    """A display of the caller's own (a fresh Xvfb of `width` x `height`), with
    `window_manager` (a command) running on it when given; both end with the test run."""
    name = _start_private_server(width, height)
    if window_manager:
        wm = subprocess.Popen(window_manager, env=dict(os.environ, DISPLAY=name),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        atexit.register(lambda: (wm.terminate(), wm.wait()))
        # The window manager is up once it has claimed the screen.
        wait_for(lambda: window_property(None, "_NET_SUPPORTING_WM_CHECK", on=name)[0],
                 what="the window manager")
    return name


def _start_private_server(width=1024, height=768):
    if not shutil.which("Xvfb"):
        raise RuntimeError("no DESKTOP_DISPLAY and no Xvfb to start one (scripts/setup.sh)")
    read_end, write_end = os.pipe()
    proc = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24", "-nolisten",
         "tcp", "-noreset"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + 20
    while not number.endswith(b"\n") and time.monotonic() < deadline:
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    if not number.strip().isdigit():
        proc.kill()
        raise RuntimeError("Xvfb did not start: " + proc.stderr.read().decode("latin-1"))
    atexit.register(lambda: (proc.terminate(), proc.wait()))
    name = ":" + number.strip().decode()
    _servers[name] = proc
    return name


_servers = {}  # the X servers the tests started, by display name


def end_server(name):
    """Ends the private X server `name` (as a session's server ends at a logout)."""
    proc = _servers.pop(name)
    proc.terminate()
    proc.wait()


def xdotool(*args, check=True, on=None):
    """Runs xdotool on the test display (or on the display `on`)."""
    proc = subprocess.run(["xdotool"] + [str(a) for a in args], capture_output=True,
                          env=dict(os.environ, DISPLAY=on or display()), timeout=30)
    if check and proc.returncode != 0 and args[0] != "search":
        raise AssertionError(f"xdotool {args}: {proc.stderr.decode('latin-1')}")
    return proc.stdout.decode("latin-1")


def bind_keysyms(test, *keysyms, on=None):
    """Puts each of `keysyms` that the keyboard map lacks on a free keycode for the rest of the
    test. `xdotool type` binds a missing one itself for each key and unbinds it right after, so a
    client that reads the map late (under load) finds the key unbound and loses the letter."""
    env = dict(os.environ, DISPLAY=on or display())
    table = subprocess.run(["xmodmap", "-pke"], capture_output=True, check=True, env=env,
                           timeout=30).stdout.decode("latin-1").splitlines()
    present = {word for line in table for word in line.split("=", 1)[-1].split()}
    free = [line.split()[1] for line in table if line.split("=", 1)[-1].split() == []]
    for keysym in keysyms:
        if keysym in present:
            continue
        code = free.pop()
        subprocess.run(["xmodmap", "-e", f"keycode {code} = {keysym}"], check=True, env=env,
                       timeout=30)
        test.addCleanup(subprocess.run, ["xmodmap", "-e", f"keycode {code} ="], env=env,
                        timeout=30)


def windows(*search, on=None):
    """The X windows `xdotool search` finds (mapped or not)."""
    return [int(w) for w in xdotool("search", *search, on=on).split()]


def screenshot(on=None):
    """The whole screen as (width, height, bytes of RGB)."""
    xwd = subprocess.run(["xwd", "-root", "-silent", "-display", on or display()],
                         capture_output=True, check=True, timeout=30)
    ppm = subprocess.run([CONVERT, "xwd:-", "ppm:-"], input=xwd.stdout, capture_output=True,
                         check=True, timeout=30).stdout
    return read_ppm(ppm)


class Display(vista.Background):
    """A vistaloop process on the test display."""

    def __init__(self, test, machine, args=("/S",), trace=True, **env):
        super().__init__(test, machine, "desktop", args,
                         lambda trace_path: desktop_env(machine, VISTA_TRACE=trace_path, **env),
                         trace)

    def wait_window(self, timeout=10):
        """The display window, once other programs see it by class and title."""
        def found():
            by_class = set(windows("--class", "TForm1"))
            by_name = set(windows("--name", "^marovane$"))
            return sorted(by_class & by_name)
        try:
            return wait_for(found, timeout, what="the display window")[0]
        except AssertionError as e:
            state = "running" if self.running() else f"ended with {self.proc.returncode}"
            raise AssertionError(f"{e} (the process {state}; stderr: {self.stderr()!r}; "
                                 f"records: {[r['ev'] for r in self.records()]})") from None


def desktop_env(machine, on=None, **extra):
    """The environment of a desktop run on the test display (or on the display `on`)."""
    env = machine.env(**extra)
    env["VISTA_BACKEND"] = "desktop"
    env["DISPLAY"] = on or display()
    env.setdefault("SDL_AUDIODRIVER", "dummy")
    # The toolkit and the X libraries keep what they allocate until the process ends; only
    # their own allocations are suppressed, never ours.
    if os.path.exists(LSAN_SUPPRESSIONS):
        env["LSAN_OPTIONS"] = ":".join(
            filter(None, [env.get("LSAN_OPTIONS", ""), "suppressions=" + LSAN_SUPPRESSIONS]))
    return env


def demo_machine(test, options, pictures=None, sounds=None):
    """A fresh machine with our demo media and a configuration file naming them."""
    machine = vista.Machine(test)
    media = machine.linux("C:\\Media")
    # The build made the same files beside make_demo_media; copying them is much faster than
    # drawing them again (seconds a test under the sanitizers).
    made = os.path.join(os.path.dirname(os.environ["MAKE_DEMO_MEDIA"]), "demo-media")
    if os.path.isfile(os.path.join(made, "sunrise.jpg")):
        shutil.copytree(made, media)
    else:
        subprocess.run([os.environ["MAKE_DEMO_MEDIA"], media], check=True, capture_output=True)
    if pictures is None:
        pictures = ["sunrise.jpg", "waves.bmp", "circles.jpg"]
    if sounds is None:
        sounds = []
    machine.write_config(
        options=options,
        pictures={i + 1: "C:\\Media\\" + p for i, p in enumerate(pictures)},
        sounds={i + 1: "C:\\Media\\" + s for i, s in enumerate(sounds)})
    return machine


def set_password(machine, password):
    """Sets the screensaver password as /A does (headless, scripted)."""
    run = machine.run(["/A"], script=f"answer newpassword {password}\n")
    assert run.code == 0, run.stderr
    assert "ScreenSavePasswordHash" in machine.registry_text()


class ScreenSaverInfo:
    """The X server's screen-saver state through libXss, on a connection of the test's own."""

    STATES = {0: "off", 1: "on", 2: "cycle", 3: "disabled"}

    class _Info(ctypes.Structure):
        _fields_ = [("window", ctypes.c_ulong), ("state", ctypes.c_int), ("kind", ctypes.c_int),
                    ("til_or_since", ctypes.c_ulong), ("idle", ctypes.c_ulong),
                    ("eventMask", ctypes.c_ulong)]

    def __init__(self):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xss = ctypes.CDLL("libXss.so.1")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XSetScreenSaver.argtypes = [ctypes.c_void_p] + [ctypes.c_int] * 4
        self.x11.XForceScreenSaver.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xss.XScreenSaverQueryInfo.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                                   ctypes.POINTER(self._Info)]
        self.dpy = self.x11.XOpenDisplay(display().encode())
        if not self.dpy:
            raise RuntimeError("cannot open " + display())
        self.root = self.x11.XDefaultRootWindow(self.dpy)

    def set_timeout(self, seconds):
        self.x11.XSetScreenSaver(self.dpy, seconds, 0, 1, 0)  # blank, no cycling
        self.reset()

    def reset(self):
        self.x11.XForceScreenSaver(self.dpy, 0)  # ScreenSaverReset: as if a person moved
        self.x11.XSync(self.dpy, 0)

    def state(self):
        info = self._Info()
        self.xss.XScreenSaverQueryInfo(self.dpy, self.root, ctypes.byref(info))
        return self.STATES.get(info.state, str(info.state))

    def close(self):
        self.x11.XSetScreenSaver(self.dpy, 0, 0, 1, 0)  # off again for the other tests
        self.reset()
        self.x11.XCloseDisplay(self.dpy)


class OtherWindow:
    """A plain window of another program (this test's own connection), to be activated."""

    def __init__(self, on=None):
        x11 = self.x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XCreateSimpleWindow.restype = ctypes.c_ulong
        x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                            ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                                            ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
        x11.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.dpy = x11.XOpenDisplay((on or display()).encode())
        self.id = x11.XCreateSimpleWindow(self.dpy, x11.XDefaultRootWindow(self.dpy), 10, 10,
                                          200, 100, 1, 0, 0xFFFFFF)
        x11.XMapWindow(self.dpy, self.id)
        x11.XFlush(self.dpy)

    def close(self):
        self.x11.XCloseDisplay(self.dpy)


def window_property(window, name, on=None):
    """A property of an X window (None: the root window) as (type name, value): text for 8-bit
    properties, a list of atom names for atoms; (None, None) when the window has none."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XGetAtomName.restype = ctypes.c_void_p
    x11.XGetAtomName.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XGetWindowProperty.argtypes = [
        ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
        ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
        ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
        ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
    x11.XFree.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    dpy = x11.XOpenDisplay((on or display()).encode())
    if window is None:
        window = x11.XDefaultRootWindow(dpy)
    try:
        def atom_name(atom):
            p = x11.XGetAtomName(dpy, atom)
            text = ctypes.string_at(p).decode("latin-1")
            x11.XFree(p)
            return text
        kind, fmt = ctypes.c_ulong(), ctypes.c_int()
        count, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        status = x11.XGetWindowProperty(
            dpy, window, x11.XInternAtom(dpy, name.encode(), 0), 0, 4096, 0, 0,  # any type
            ctypes.byref(kind), ctypes.byref(fmt), ctypes.byref(count), ctypes.byref(after),
            ctypes.byref(data))
        if status != 0 or not kind.value:
            return None, None
        try:
            if fmt.value == 8:
                value = ctypes.string_at(data, count.value).decode("utf-8", "replace")
            elif fmt.value == 32:  # longs in the client's size
                longs = ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))
                value = [longs[i] for i in range(count.value)]
                if atom_name(kind.value) == "ATOM":
                    value = [atom_name(a) for a in value]
            else:
                value = None
        finally:
            x11.XFree(data)
        return atom_name(kind.value), value
    finally:
        x11.XCloseDisplay(dpy)



class XClient:
    """A client of the test's own on the X display, for what the X tools do not do: holding the
    keyboard, a pop-up window, the stacking order, the input focus."""

    GRAB_SUCCESS, ALREADY_GRABBED = 0, 1
    POINTER_ROOT = 1  # the focus that follows the pointer

    class _SetAttributes(ctypes.Structure):
        _fields_ = [("background_pixmap", ctypes.c_ulong), ("background_pixel", ctypes.c_ulong),
                    ("border_pixmap", ctypes.c_ulong), ("border_pixel", ctypes.c_ulong),
                    ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                    ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                    ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                    ("event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                    ("override_redirect", ctypes.c_int), ("colormap", ctypes.c_ulong),
                    ("cursor", ctypes.c_ulong)]

    class _Attributes(ctypes.Structure):  # XWindowAttributes
        _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                    ("height", ctypes.c_int), ("border_width", ctypes.c_int),
                    ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                    ("root", ctypes.c_ulong), ("c_class", ctypes.c_int),
                    ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                    ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                    ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                    ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                    ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                    ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                    ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]

    def __init__(self, name=None):
        x = self.x11 = ctypes.CDLL("libX11.so.6")
        vp, ul, i = ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int
        x.XOpenDisplay.restype = vp
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ul
        x.XDefaultRootWindow.argtypes = [vp]
        x.XGrabKeyboard.argtypes = [vp, ul, i, i, i, ul]
        x.XGrabPointer.argtypes = [vp, ul, i, ctypes.c_uint, i, i, ul, ul, ul]
        x.XUngrabKeyboard.argtypes = [vp, ul]
        x.XUngrabPointer.argtypes = [vp, ul]
        x.XSync.argtypes = [vp, i]
        x.XCreateWindow.restype = ul
        x.XCreateWindow.argtypes = [vp, ul, i, i, ctypes.c_uint, ctypes.c_uint, ctypes.c_uint, i,
                                    ctypes.c_uint, vp, ul, ctypes.POINTER(self._SetAttributes)]
        x.XMapRaised.argtypes = [vp, ul]
        x.XDestroyWindow.argtypes = [vp, ul]
        x.XQueryTree.argtypes = [vp, ul, ctypes.POINTER(ul), ctypes.POINTER(ul),
                                 ctypes.POINTER(ctypes.POINTER(ul)), ctypes.POINTER(ctypes.c_uint)]
        x.XFree.argtypes = [vp]
        x.XGetInputFocus.argtypes = [vp, ctypes.POINTER(ul), ctypes.POINTER(i)]
        x.XCloseDisplay.argtypes = [vp]
        x.XCreateSimpleWindow.restype = ul
        x.XCreateSimpleWindow.argtypes = [vp, ul, i, i, ctypes.c_uint, ctypes.c_uint,
                                          ctypes.c_uint, ul, ul]
        x.XInternAtom.restype = ul
        x.XInternAtom.argtypes = [vp, ctypes.c_char_p, i]
        x.XChangeProperty.argtypes = [vp, ul, ul, ul, i, i, ctypes.c_void_p, i]
        x.XStoreName.argtypes = [vp, ul, ctypes.c_char_p]
        x.XMoveWindow.argtypes = [vp, ul, i, i]
        x.XMapWindow.argtypes = [vp, ul]
        x.XGetWindowAttributes.argtypes = [vp, ul, ctypes.POINTER(self._Attributes)]
        x.XSetInputFocus.argtypes = [vp, ul, i, ul]
        self.dpy = x.XOpenDisplay((name or display()).encode())
        if not self.dpy:
            raise RuntimeError("cannot open the X display")
        self.root = x.XDefaultRootWindow(self.dpy)

    def grab(self):
        """Takes the keyboard and the pointer as an open menu does: (keyboard, pointer) status."""
        kb = self.x11.XGrabKeyboard(self.dpy, self.root, 0, 1, 1, 0)
        ptr = self.x11.XGrabPointer(self.dpy, self.root, 0, 0x4 | 0x8, 1, 1, 0, 0, 0)
        self.x11.XSync(self.dpy, 0)
        return kb, ptr

    def hold_keyboard_in_a_window(self, title):
        """As a wizard does: a window of ours titled `title` (with our process id), the input
        focus on it and the keyboard held by it. The window."""
        x = self.x11
        w = x.XCreateSimpleWindow(self.dpy, self.root, 50, 50, 300, 200, 0, 0, 0xFFFFFF)
        x.XStoreName(self.dpy, w, title.encode())
        pid = (ctypes.c_ulong * 1)(os.getpid())
        x.XChangeProperty(self.dpy, w, self.atom("_NET_WM_PID"), self.atom("CARDINAL"), 32, 0,
                          pid, 1)
        x.XMapWindow(self.dpy, w)
        x.XSync(self.dpy, 0)
        wait_for(lambda: self.viewable(w), what="the window that holds the keyboard")
        x.XSetInputFocus(self.dpy, w, 1, 0)  # RevertToPointerRoot, CurrentTime
        status = x.XGrabKeyboard(self.dpy, w, 0, 1, 1, 0)
        x.XSync(self.dpy, 0)
        assert status == self.GRAB_SUCCESS, status
        return w

    def ungrab(self):
        self.x11.XUngrabKeyboard(self.dpy, 0)
        self.x11.XUngrabPointer(self.dpy, 0)
        self.x11.XSync(self.dpy, 0)

    def keyboard_taken_by_another(self):
        """Whether some other client holds the keyboard (tried, and let go at once if not)."""
        status = self.x11.XGrabKeyboard(self.dpy, self.root, 0, 1, 1, 0)
        self.x11.XUngrabKeyboard(self.dpy, 0)
        self.x11.XSync(self.dpy, 0)
        return status == self.ALREADY_GRABBED

    def popup(self, x, y, width, height, pixel=0xff00fe):
        """An override-redirect window (a notification, a tooltip) mapped on top."""
        a = self._SetAttributes()
        a.override_redirect = 1
        a.background_pixel = pixel
        w = self.x11.XCreateWindow(self.dpy, self.root, x, y, width, height, 0, 0, 1, None,
                                   0x200 | 0x2, ctypes.byref(a))  # CWOverrideRedirect|CWBackPixel
        self.x11.XMapRaised(self.dpy, w)
        self.x11.XSync(self.dpy, 0)
        return w

    def always_on_top(self, x, y, width, height, pixel=0x00ff01):
        """A managed window that asks the window manager to keep it above the others
        (_NET_WM_STATE_ABOVE from the start, as the EWMH has it), mapped at x, y."""
        w = self.x11.XCreateSimpleWindow(self.dpy, self.root, x, y, width, height, 0, 0, pixel)
        value = (ctypes.c_ulong * 1)(self.atom("_NET_WM_STATE_ABOVE"))
        self.x11.XChangeProperty(self.dpy, w, self.atom("_NET_WM_STATE"), self.atom("ATOM"), 32,
                                 0, value, 1)  # PropModeReplace
        self.x11.XStoreName(self.dpy, w, b"always on top")
        self.x11.XMapWindow(self.dpy, w)
        self.x11.XSync(self.dpy, 0)
        return w

    def atom(self, name):
        return self.x11.XInternAtom(self.dpy, name.encode(), 0)

    def top_level(self, window):
        """The root's child that holds `window` (its window manager's frame, or itself)."""
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        while True:
            if not self.x11.XQueryTree(self.dpy, window, ctypes.byref(root),
                                       ctypes.byref(parent), ctypes.byref(children),
                                       ctypes.byref(count)):
                return window
            if children:
                self.x11.XFree(children)
            if parent.value in (0, self.root):
                return window
            window = parent.value

    def viewable(self, window):
        attributes = self._Attributes()
        return bool(self.x11.XGetWindowAttributes(self.dpy, window, ctypes.byref(attributes))
                    and attributes.map_state == 2)  # IsViewable

    def above(self, upper, lower):
        """Whether the window `upper` is stacked above `lower` (their top-level windows)."""
        order = self.stacking()
        upper, lower = self.top_level(upper), self.top_level(lower)
        return upper in order and lower in order and order.index(upper) > order.index(lower)

    def destroy(self, window):
        self.x11.XDestroyWindow(self.dpy, window)
        self.x11.XSync(self.dpy, 0)

    def stacking(self):
        """The root's children, bottom to top."""
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        self.x11.XQueryTree(self.dpy, self.root, ctypes.byref(root), ctypes.byref(parent),
                            ctypes.byref(children), ctypes.byref(count))
        out = [children[k] for k in range(count.value)]
        if children:
            self.x11.XFree(children)
        return out

    def focus(self):
        window, revert = ctypes.c_ulong(), ctypes.c_int()
        self.x11.XGetInputFocus(self.dpy, ctypes.byref(window), ctypes.byref(revert))
        return window.value

    def close(self):
        self.x11.XCloseDisplay(self.dpy)


def stop_process(proc):
    """Ends a helper the test started: asked first (fluxbox may not listen), then killed."""
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


# The window managers the desktop tests run under (tests/desktop/window_managers.py), each as the
# commands that start it; {home} is the session's home folder, where i3 finds its configuration.
WINDOW_MANAGERS = {
    "none": [],
    "openbox": [["openbox", "--sm-disable"]],
    "openbox-picom": [["openbox", "--sm-disable"], ["picom", "--backend", "xrender"]],
    "xfwm4": [["xfwm4", "--compositor=off", "--sm-client-disable"]],
    # With a configuration of its own i3 neither runs its first-run wizard nor starts a bar.
    "i3": [["i3", "-c", "{home}/i3.config"]],
    "fluxbox": [["fluxbox"]],
}
I3_CONFIG = "# i3 config file (v4)\nfont pango:monospace 8\nfocus_follows_mouse no\n"


class Session:
    """A desktop of its own, as a person's session has it: a private Xvfb, the window manager
    `manager` (a key of WINDOW_MANAGERS), a session bus with the notification daemon dunst, and
    an xterm running a shell in the session's home folder beside our windows. All of it ends
    with the test."""

    def __init__(self, test, manager):
        self.manager = manager
        self.home = tempfile.mkdtemp(prefix="vista-session-")
        test.addCleanup(shutil.rmtree, self.home, True)
        with open(os.path.join(self.home, "i3.config"), "w") as f:
            f.write(I3_CONFIG)
        self.name = _start_private_server()
        test.addCleanup(lambda: self.name in _servers and end_server(self.name))
        self.env = dict(os.environ, DISPLAY=self.name, HOME=self.home)
        for k in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "WAYLAND_DISPLAY"):
            self.env.pop(k, None)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self._start_bus(test)
        for command in WINDOW_MANAGERS[manager]:
            self.start(test, [part.format(home=self.home) for part in command])
        if WINDOW_MANAGERS[manager]:
            wait_for(lambda: window_property(None, "_NET_SUPPORTING_WM_CHECK", on=self.name)[0],
                     what=f"{manager} to manage the screen")
        self.start(test, ["dunst"])
        wait_for(lambda: subprocess.run(["notify-send", "-t", "1", "up"], env=self.env,
                                        capture_output=True, timeout=10).returncode == 0,
                 what="the notification daemon")
        self.start(test, ["xterm", "-fa", "Mono", "-fs", "9", "-geometry", "60x10+0+0", "-e",
                          "sh"])
        self.xterm = wait_for(lambda: windows("--onlyvisible", "--class", "xterm", on=self.name),
                              what="the xterm")[0]

    def start(self, test, command, **env):
        proc = subprocess.Popen(command, env=dict(self.env, **env), cwd=self.home,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        test.addCleanup(stop_process, proc)
        return proc

    def _start_bus(self, test):
        read_end, write_end = os.pipe()
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork",
                                f"--print-address={write_end}"], pass_fds=(write_end,),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        test.addCleanup(stop_process, bus)
        with os.fdopen(read_end, "rb") as f:
            return f.readline().decode().strip()

    def xdotool(self, *args, check=True):
        return xdotool(*args, check=check, on=self.name)

    def windows(self, *search):
        return windows(*search, on=self.name)

    def notify(self, summary, body="", urgency="critical"):
        subprocess.run(["notify-send", "-u", urgency, summary, body], env=self.env, check=True,
                       timeout=10)

    def type_into_xterm(self, line):
        """Clicks into the xterm (away from our dialogs, which are centred) and types `line`."""
        out = self.xdotool("getwindowgeometry", "--shell", self.xterm)
        geo = dict(entry.split("=", 1) for entry in out.split() if "=" in entry)
        self.xdotool("mousemove", int(geo["X"]) + 40, int(geo["Y"]) + 20)
        self.xdotool("click", 1)
        time.sleep(0.3)
        self.xdotool("type", "--delay", 40, line + "\n")
