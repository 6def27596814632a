#!/usr/bin/env python3
"""Counts the frames an X screen shows: every change of the screen's contents reaches the root
window's DAMAGE object as a raw rectangle with the server's time; the changes of one millisecond,
or of the millisecond after a change, are one frame (a present moves and puts its rectangles in
turn, within a millisecond or two; frames at 500 a second would still be 2 ms apart).

    bench/x11_frames.py <seconds> <out file>

Runs on $DISPLAY for <seconds> and writes the frames' server times (ms), one a line; prints the
most frames in one of the seconds from the first frame on. Only the runtime libraries are needed (libX11, libXdamage),
through ctypes.
"""
import ctypes
import ctypes.util
import sys
import time


class XDamageNotifyEvent(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("drawable", ctypes.c_ulong),
        ("damage", ctypes.c_ulong),
        ("level", ctypes.c_int),
        ("more", ctypes.c_int),
        ("timestamp", ctypes.c_ulong),
    ]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("damage", XDamageNotifyEvent), ("pad", ctypes.c_long * 24)]


def main():
    seconds, out = float(sys.argv[1]), sys.argv[2]
    x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    damage = ctypes.CDLL(ctypes.util.find_library("Xdamage") or "libXdamage.so.1")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XPending.argtypes = [ctypes.c_void_p]
    x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
    x11.XConnectionNumber.argtypes = [ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    damage.XDamageQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                            ctypes.POINTER(ctypes.c_int)]
    damage.XDamageCreate.restype = ctypes.c_ulong
    damage.XDamageCreate.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("x11_frames: cannot open the display")
    base, error = ctypes.c_int(), ctypes.c_int()
    if not damage.XDamageQueryExtension(display, ctypes.byref(base), ctypes.byref(error)):
        sys.exit("x11_frames: the server has no DAMAGE extension")
    report_raw_rectangles = 0
    damage.XDamageCreate(display, x11.XDefaultRootWindow(display), report_raw_rectangles)
    x11.XFlush(display)
    import select
    fd = x11.XConnectionNumber(display)
    frames = set()
    end = time.monotonic() + seconds
    event = XEvent()
    while time.monotonic() < end:
        while x11.XPending(display):
            x11.XNextEvent(display, ctypes.byref(event))
            if event.type == base.value:  # XDamageNotify
                frames.add(event.damage.timestamp)
        select.select([fd], [], [], max(0.0, min(0.5, end - time.monotonic())))
    times = []
    for t in sorted(frames):
        if times and t - last <= 1:
            last = t
            continue
        times.append(t)
        last = t
    with open(out, "w") as f:
        for t in times:
            f.write(f"{t}\n")
    # Seconds counted from the first frame on.
    seconds = {}
    for t in times:
        second = (t - times[0]) // 1000
        seconds[second] = seconds.get(second, 0) + 1
    print(max(seconds.values(), default=0))


if __name__ == "__main__":
    main()
