"""Several monitors, headless: the form library's screen is the primary monitor, the slideshow is
laid out on it as on a one-monitor screen of its size, every other monitor shows it scaled with
its aspect kept between black bars, and the snapshot is the whole desktop as they show it."""

import os
import unittest

import vista
from vista import control, form

RED = (200, 30, 30)
# The primary (320 x 240) right of a smaller monitor (200 x 160): the desktop is 520 x 240.
MONITORS = "320x240+200+0,200x160+0+0"
# Where the other monitor shows the primary's 320 x 240: 200 x 150 between bars of 5 rows.
FITTED = (0, 5, 200, 155)


def quarters(width, height):
    """A bitmap of four colours, so that scaling, moving and cutting all show."""
    colours = [(200, 30, 30), (30, 200, 30), (30, 30, 200), (220, 220, 40)]
    rows = []
    for y in range(height):
        rows.append([colours[(2 if y >= height // 2 else 0) + (1 if x >= width // 2 else 0)]
                     for x in range(width)])
    return rows


def bitmap(rows):
    import struct
    height, width = len(rows), len(rows[0])
    stride = (width * 3 + 3) & ~3
    pixels = b""
    for row in reversed(rows):
        line = b"".join(bytes((b, g, r)) for r, g, b in row)
        pixels += line + b"\0" * (stride - len(line))
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 0, 0, 0, 0)
    header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(pixels), 0, 0, 54)
    return header + info + pixels


class SeveralMonitors(unittest.TestCase):
    def machine(self, monitors):
        ini = "[Screen]\r\nWidth=640\r\nHeight=480\r\n"
        if monitors:
            ini += f"Monitors={monitors}\r\n"
        m = vista.Machine(self, machine_ini=ini)
        m.write_windows_file("C:\\pics\\q.bmp", bitmap(quarters(100, 60)))
        return m

    def snapshot(self, monitors, mode, at=1001):
        m = self.machine(monitors)
        m.write_config(options={"Sound": 0, "Seq": 1, "Color": 4, "Picdis": mode, "Time": 8},
                       pictures={1: "C:\\pics\\q.bmp"})
        path = os.path.join(m.root, "desktop.png")
        run = m.run(["/S"], script=f"at {at} dump\nat {at} snapshot {path}\nend {at + 100}\n")
        self.assertEqual(run.code, 0, run.stderr)
        self.assertEqual(run.first("snapshot")["ok"], True)
        return run, vista.read_png(path)

    def test_each_mode_lays_out_on_the_primary_as_on_one_monitor_of_its_size(self):
        for mode in (1, 2, 4):
            with self.subTest(mode=mode):
                one_run, (w1, h1, alone) = self.snapshot("320x240+0+0", mode)
                run, (w, h, desktop) = self.snapshot(MONITORS, mode)
                self.assertEqual((w1, h1), (320, 240))
                self.assertEqual((w, h), (520, 240))
                # The same controls in the same places, and the primary's pixels are the same.
                self.assertEqual(control(run.dump(), "Form1", "Image1"),
                                 control(one_run.dump(), "Form1", "Image1"))
                self.assertEqual(form(run.dump(), "Form1")["width"], 320)
                self.assertEqual([row[200:] for row in desktop], alone)
                # The other monitor shows the same picture scaled, black bars around it.
                left, top, right, bottom = FITTED
                for x in range(0, 200, 7):
                    for y in list(range(0, top)) + list(range(bottom, 240)):
                        self.assertEqual(desktop[y][x], (0, 0, 0), (x, y))
                # (Away from the colours' edges, where scaling blends them.)
                for x, y in ((25, 24), (125, 24), (25, 105), (125, 105), (175, 140)):
                    px, py = x * 320 // 200, (y - top) * 240 // 150
                    self.assertEqual(desktop[y][x], alone[py][px], (x, y))

    def test_default_size_is_centred_on_the_primary_not_on_the_desktop(self):
        run, (w, h, desktop) = self.snapshot(MONITORS, 2)
        self.assertEqual(control(run.dump(), "Form1", "Image1")["left"], 110)  # (320 - 100) / 2
        self.assertEqual(desktop[105][200 + 135], RED)     # the picture's top left quarter
        self.assertEqual(desktop[140][200 + 195], (220, 220, 40))  # its bottom right one
        self.assertEqual(desktop[120][200 + 105], (0, 0, 0))  # left of the picture on the primary
        # Scaled on the other monitor: 100 x 60 at five eighths, centred.
        self.assertEqual(desktop[70][84], RED)
        self.assertEqual(desktop[70][65], (0, 0, 0))

    def test_without_monitors_one_of_width_by_height(self):
        _, (w, h, _) = self.snapshot(None, 1)
        self.assertEqual((w, h), (640, 480))

    def test_the_settings_scroll_bars_reach_the_primary_size(self):
        m = self.machine(MONITORS)
        run = m.run(["/C"], script="at 10 dump\nend 20\n")
        self.assertEqual(run.code, 0, run.stderr)
        d = run.dump()
        self.assertEqual(control(d, "Form2", "ScrollBarW")["max"], 320)
        self.assertEqual(control(d, "Form2", "ScrollBarH")["max"], 240)


if __name__ == "__main__":
    vista.main()
