#!/usr/bin/env python3
"""The display's first frames on X11: what the screen shows at its middle from the moment the
display's window is mapped, read back from the server (XGetImage of one pixel, as fast as the
connection answers) for 50 ms, on a private Xvfb, `runs` times (5). Every colour seen before the
first black is a frame that is not the display's: the aim is none.

    bench/first_frame.py [runs]    (VISTALOOP and MAKE_DEMO_MEDIA point at the programs;
                                    default build/)
Only the runtime libraries are needed (libX11), through ctypes.
"""
import ctypes
import ctypes.util
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from benchlib import VISTALOOP, make_machine, start_xvfb  # noqa: E402

MAP_NOTIFY = 19
SUBSTRUCTURE_NOTIFY = 1 << 19
Z_PIXMAP = 2


def x11():
    lib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    lib.XOpenDisplay.restype = ctypes.c_void_p
    lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    lib.XDefaultRootWindow.restype = ctypes.c_ulong
    lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    lib.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
    lib.XPending.argtypes = [ctypes.c_void_p]
    lib.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
    lib.XGetImage.restype = ctypes.c_void_p
    lib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                              ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    lib.XGetPixel.restype = ctypes.c_ulong
    lib.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
    lib.XFlush.argtypes = [ctypes.c_void_p]
    lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return lib


def first_colours(lib, display_name, start, width, height):
    """The colours at the screen's middle from the first window mapped on, in order, each once
    (with the ms after the map it was first seen)."""
    d = lib.XOpenDisplay(display_name.encode())
    root = lib.XDefaultRootWindow(d)
    lib.XSelectInput(d, root, SUBSTRUCTURE_NOTIFY)
    lib.XFlush(d)
    program = start()
    event = (ctypes.c_long * 24)()
    mapped = None
    seen = []
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        while mapped is None and lib.XPending(d):
            lib.XNextEvent(d, event)
            if event[0] & 0xFFFFFFFF == MAP_NOTIFY:
                mapped = time.monotonic()
        if mapped is None:
            time.sleep(0.0002)
            continue
        image = lib.XGetImage(d, root, width // 2, height // 2, 1, 1, 0xFFFFFFFF, Z_PIXMAP)
        if image:
            pixel = lib.XGetPixel(image, 0, 0) & 0xFFFFFF
            if not seen or seen[-1][1] != pixel:
                seen.append((round((time.monotonic() - mapped) * 1000, 1), pixel))
        if time.monotonic() - mapped > 0.05:
            break
    lib.XCloseDisplay(d)
    program.kill()
    program.wait()
    return seen


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    lib = x11()
    width, height = 1280, 720
    with tempfile.TemporaryDirectory() as work:
        machine = make_machine(work, "Picdis=2\r\nSound=0\r\n")
        xvfb, display = start_xvfb(width, height)
        try:
            wrong = 0
            for run in range(runs):
                def start():
                    env = dict(os.environ, DISPLAY=display, VISTA_BACKEND="desktop",
                               VISTA_MACHINE=machine, SDL_AUDIODRIVER="dummy")
                    return subprocess.Popen([VISTALOOP, "/S"], env=env,
                                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                seen = first_colours(lib, display, start, width, height)
                before = []
                for ms, pixel in seen:
                    if pixel == 0:
                        break
                    before.append(f"#{pixel:06x} at {ms} ms")
                wrong += bool(before)
                print(f"run {run + 1}: " + (", ".join(before) + " before the first black"
                                          if before else "black from the first frame"))
            print(f"first frames not black: {wrong} of {runs} runs (aim: none)")
        finally:
            xvfb.kill()
            xvfb.wait()


if __name__ == "__main__":
    main()
