"""The screen's resolution, headless ([Screen] Dpi= in machine.ini): a snapshot of a dialog shows
the form as a screen of that resolution shows it (at 192 dpi each pixel of the design two by
two, at 144 dpi one and a half times as large), 96 dpi and below as designed, the display always
1:1; the models, and so the trace, keep the design's coordinates."""

import os
import unittest

import vista
from installer_support import Installation


def scaled_twice(image):
    """An image (width, height, rows) with every pixel two by two."""
    width, height, rows = image
    doubled = [[p for p in row for _ in (0, 1)] for row in rows]
    return width * 2, height * 2, [row for row in doubled for _ in (0, 1)]


class DialogSnapshots(unittest.TestCase):
    def settings(self, dpi):
        ini = "" if dpi is None else f"[Screen]\r\nDpi={dpi}\r\n"
        m = vista.Machine(self, machine_ini=ini)
        path = os.path.join(m.root, "dialog.png")
        run = m.run(["/C"], script=f"at 100 dump\nat 100 snapshot {path}\nend 200\n")
        self.assertEqual(run.code, 0, run.stderr)
        return run, vista.read_png(path)

    def installer(self, dpi):
        m = vista.Machine(self, machine_ini=f"[Screen]\r\nDpi={dpi}\r\n")
        setup = Installation(m)
        setup.standard()
        path = os.path.join(m.root, "agreement.png")
        run = setup.run(f"at 100 snapshot {path}\nend 200\n")
        self.assertEqual(run.code, 0, run.stderr)
        return vista.read_png(path)

    def test_the_settings_dialog_as_screens_of_each_resolution_show_it(self):
        designed, (w, h, rows) = self.settings(None)
        self.assertEqual((w, h), (607, 374))
        for dpi in (96, 72):
            with self.subTest(dpi=dpi):
                self.assertEqual(self.settings(dpi)[1], (w, h, rows))
        run, twice = self.settings(192)
        self.assertEqual(twice, scaled_twice((w, h, rows)))
        _, (w15, h15, _) = self.settings(144)
        self.assertEqual((w15, h15), (911, 561))
        # The models keep the design's coordinates.
        self.assertEqual(run.dump()["forms"], designed.dump()["forms"])

    def test_a_picture_on_a_dialog_grows_with_it(self):
        width, height, rows = self.installer(96)
        self.assertGreater(len({p for row in rows for p in row}), 2, "no picture on the form")
        self.assertEqual(self.installer(192), scaled_twice((width, height, rows)))

    def test_the_display_keeps_the_screens_pixels(self):
        shots = []
        for dpi in (96, 192):
            m = vista.Machine(self, machine_ini=f"[Screen]\r\nWidth=320\r\nHeight=240\r\n"
                                                f"Dpi={dpi}\r\n")
            m.write_windows_file("C:\\p.bmp", vista.bitmap_bytes(40, 30))
            m.write_config(options={"Sound": 0, "Seq": 1, "Color": 4, "Picdis": 2, "Time": 8},
                           pictures={1: "C:\\p.bmp"})
            path = os.path.join(m.root, "display.png")
            run = m.run(["/S"], script=f"at 1001 snapshot {path}\nend 1100\n")
            self.assertEqual(run.code, 0, run.stderr)
            shots.append(vista.read_png(path))
        self.assertEqual(shots[0][:2], (320, 240))
        self.assertEqual(shots[1], shots[0])


if __name__ == "__main__":
    vista.main()
