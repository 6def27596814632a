"""The starts a screensaver daemon makes (-root, -window-id ID, XSCREENSAVER_WINDOW), headless:
which of them show the slideshow, which are refused with a message, and that a hosted display
does not look for one already running (the daemon runs one program at a time)."""

import os
import unittest

import vista


class HostedStarts(unittest.TestCase):
    def setUp(self):
        self.m = vista.Machine(self)
        self.m.write_windows_file("C:\\pics\\a.bmp", vista.bitmap_bytes(4, 4))
        self.m.write_config(options={"Time": 8}, pictures={1: "C:\\pics\\a.bmp"})
        # A display already on the screen: the designed starts refuse, hosted ones do not.
        self.m.write_text("run/windows/test-entry",
                          f"class=TForm1\ntitle=marovane\npid={os.getpid()}\n")

    def test_which_starts_show_the_slideshow(self):
        cases = [
            (["-root"], None, True), (["--root"], None, True), (["--root"], "0x400001", True),
            (["-window-id", "0x2a00007"], None, True), (["--window-id", "4194305"], None, True),
            (["-window-id", "12", "more"], None, True),
            ([], "0x400001", True), ([], "4194305", True),
            # The designed switches keep their meaning, refusal included.
            (["/S"], "0x400001", False), (["/p"], "0x400001", False), ([], None, False),
            (["-root-x"], None, False),
        ]
        for args, window, shows in cases:
            with self.subTest(args=args, window=window):
                run = self.m.run(args, script="at 1500 dump\nend 2000\n",
                                 XSCREENSAVER_WINDOW=window)
                self.assertEqual(run.code, 0, run.stderr)
                self.assertEqual(bool(run.events("window", op="create")), shows)
                if shows:
                    self.assertEqual(run.dump()["state"]["PictureCount"], 1)
                    self.assertEqual(run.records[-1]["ev"], "end")

    def test_a_start_that_names_no_usable_window_is_refused_before_anything_opens(self):
        fresh = os.path.join(self.m.root, "fresh")
        cases = [(["-window-id"], None), (["-window-id", "x"], None), (["--window-id", "0"], None),
                 (["-window-id", "-5"], None), (["-window-id", "0x"], None), ([], "junk"),
                 (["-root"], "12abc")]
        for args, window in cases:
            with self.subTest(args=args, window=window):
                run = self.m.run(args, VISTA_MACHINE=fresh, XSCREENSAVER_WINDOW=window)
                self.assertEqual(run.code, 2)
                self.assertTrue(run.stderr.startswith("vistaloop: "), run.stderr)
                self.assertEqual(run.stderr.count("\n"), 1)
                self.assertEqual(run.records, [])
                self.assertFalse(os.path.exists(fresh))


if __name__ == "__main__":
    vista.main()
