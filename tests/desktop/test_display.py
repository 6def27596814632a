"""The display on an X desktop: the window other programs see, the pixels on the screen against
the headless snapshot, the input that ends it and the input that does not, a second start, the
desktop's own screensaver held off, and what a killed display leaves."""

import os
import signal
import subprocess
import time
import unittest

import desk
import vista

DEFAULT_SIZE = {"Sound": 0, "Seq": 1, "Color": 4, "Picdis": 2, "Time": 8}


class DisplayWindow(unittest.TestCase):
    def setUp(self):
        self.machine = desk.demo_machine(self, DEFAULT_SIZE)

    def test_window_is_found_by_class_and_title_and_covers_the_screen(self):
        run = desk.Display(self, self.machine)
        window = run.wait_window()
        geometry = desk.xdotool("getwindowgeometry", "--shell", window)
        fields = dict(line.split("=") for line in geometry.split())
        self.assertEqual((fields["X"], fields["Y"]), ("0", "0"))
        self.assertEqual((fields["WIDTH"], fields["HEIGHT"]), ("1024", "768"))
        kind, wm_class = desk.window_property(window, "WM_CLASS")
        self.assertEqual(wm_class.split("\0")[1], "TForm1")
        self.assertEqual(desk.window_property(window, "WM_NAME"), ("STRING", "marovane"))
        self.assertEqual(desk.window_property(window, "_NET_WM_NAME"), ("UTF8_STRING", "marovane"))
        kind, states = desk.window_property(window, "_NET_WM_STATE")
        self.assertIn("_NET_WM_STATE_ABOVE", states)

    def test_screen_shows_the_picture_where_the_headless_snapshot_does(self):
        # DefaultSize draws a picture 1:1, so the screen and the snapshot agree exactly.
        snapshot = os.path.join(self.machine.root, "headless.png")
        headless = self.machine.run(["/S"], script=f"at 3000 snapshot {snapshot}\nend 3100\n")
        self.assertEqual(headless.code, 0, headless.stderr)
        expected = desk.png_rgb(snapshot)
        # The first picture stands from the first tick (1 s) to the second (9 s).
        run = desk.Display(self, self.machine)
        run.wait_window()
        desk.wait_for(lambda: any(r.get("name") == "Image1" and r.get("visible")
                                  for r in run.records("control")), what="the first picture")
        time.sleep(1.5)
        shot = desk.screenshot()
        self.assertEqual(shot[:2], expected[:2])
        if shot[2] != expected[2]:
            differing = sum(1 for a, b in zip(shot[2], expected[2]) if a != b)
            self.fail(f"{differing} colour values differ between screen and snapshot")
        # The picture is really there: the middle of the screen is not the black background.
        self.assertNotEqual(desk.pixel(shot, 512, 384), (0, 0, 0))

    def test_a_slide_moves_on_the_screen_what_the_display_draws(self):
        # A slide's frames move what the screen shows and put only what comes in anew. With a
        # step a second, each frame stands on the screen long enough to be compared with the
        # picture where its step put it (a bitmap: its pixels are known exactly).
        machine = desk.demo_machine(self, dict(DEFAULT_SIZE, Picdis=7), pictures=["waves.bmp"])
        ini = os.path.join(machine.folder, "machine.ini")
        with open(ini, encoding="utf-8") as f:
            text = f.read()
        with open(ini, "w", encoding="utf-8") as f:
            f.write(text.replace("DrawMs=2", "DrawMs=1000"))
        ppm = subprocess.run([desk.CONVERT, machine.linux("C:\\Media\\waves.bmp"), "ppm:-"],
                             capture_output=True, check=True, timeout=30).stdout
        pw, ph, picture = vista.read_ppm(ppm)
        run = desk.Display(self, machine)
        run.wait_window()
        compared = 0
        while compared < 3:
            seen = len(run.records("copyrect"))
            # A step is drawn, waits for its time, shows, and the next is drawn at once: once the
            # next one's record is there, the screen shows the one before for a second.
            desk.wait_for(lambda: len(run.records("copyrect")) > max(seen, 2), timeout=10,
                          what="the next step")
            steps = run.records("copyrect")
            shot = desk.screenshot()
            if len(run.records("copyrect")) != len(steps):
                continue
            left, top, right, bottom = steps[-2]["dst"]
            sw, sh, screen = shot
            wrong = 0
            for y in range(max(0, top), min(sh, bottom)):
                row = (y - top) * pw
                for x in range(max(0, left), min(sw, right)):
                    i, j = (y * sw + x) * 3, (row + x - left) * 3
                    wrong += screen[i:i + 3] != picture[j:j + 3]
            self.assertEqual(wrong, 0, f"pixels not the picture's on the frame of {steps[-2]['dst']}")
            compared += 1

    def test_second_start_ends_at_once_while_a_display_runs(self):
        first = desk.Display(self, self.machine)
        first.wait_window()
        started = time.monotonic()
        second = subprocess.run([desk.VISTALOOP, "/S"], env=desk.desktop_env(self.machine),
                                capture_output=True, timeout=30)
        self.assertEqual(second.returncode, 0, second.stderr)
        self.assertLess(time.monotonic() - started, 5)
        self.assertEqual(len(desk.windows("--class", "TForm1")), 1)
        self.assertTrue(first.running())

    def test_mouse_move_goes_on_and_a_press_ends_with_code_0(self):
        # A move never ends the display; each kind of press does.
        presses = [("key", "space"), ("key", "Escape"), ("key", "a"), ("key", "alt+F4"),
                   ("click", "1"), ("click", "3")]
        for verb, what in presses:
            with self.subTest(press=f"{verb} {what}"):
                run = desk.Display(self, self.machine)
                run.wait_window()
                for x, y in ((10, 10), (500, 400), (1000, 700)):
                    desk.xdotool("mousemove", x, y)
                    time.sleep(0.1)
                time.sleep(0.3)
                self.assertTrue(run.running(), "a mouse move ended the display")
                desk.xdotool(verb, what)
                self.assertEqual(run.wait_exit(), 0, run.stderr())
                desk.wait_for(lambda: not desk.windows("--class", "TForm1"),
                              what="the window to go")
                closes = [r for r in run.records("window") if r["op"] == "close"]
                self.assertEqual(len(closes), 1)

    def test_cursor_is_hidden_while_the_display_shows(self):
        run = desk.Display(self, self.machine)
        run.wait_window()
        desk.wait_for(lambda: run.records("cursor"), what="the cursor record")
        self.assertEqual(run.records("cursor")[0]["count"], -1)


class LongLoad(unittest.TestCase):
    """A key pressed while a large picture decodes ends the display as soon as the load is done."""

    def test_a_key_during_a_long_load_ends_the_display_within_100_ms_of_its_end(self):
        machine = vista.Machine(self)
        # 100 scans over 562,500 blocks, within the decoding budget: a load of most of a second.
        machine.write_windows_file("C:\\pics\\large.jpg", vista.progressive_jpeg(100, 6000))
        machine.write_config(options=DEFAULT_SIZE, pictures={1: "C:\\pics\\large.jpg"})
        started = time.monotonic()  # the trace's clock starts later, with the program
        run = desk.Display(self, machine)
        run.wait_window()
        desk.wait_for(lambda: run.records("tick"), what="the first tick")
        desk.xdotool("key", "space")
        pressed = (time.monotonic() - started) * 1000  # at the latest, on the trace's clock
        self.assertEqual(run.wait_exit(), 0, run.stderr())
        loaded = [r for r in run.records("control") if r["name"] == "Image1" and r.get("picture")]
        self.assertTrue(loaded, "the picture was not loaded")
        self.assertGreater(loaded[0]["t"] - run.records("tick")[0]["t"], 200,
                           "the load was too short to press a key during it")
        if pressed >= loaded[0]["t"]:
            self.skipTest("the key could not be pressed before the load ended (a busy machine)")
        # The display ends as its window closes (the process then takes its leave).
        closed = [r for r in run.records("window") if r["op"] == "close"]
        self.assertLessEqual(closed[0]["t"] - loaded[0]["t"], 100)


class DesktopScreenSaver(unittest.TestCase):
    """The desktop's own screensaver does not start while ours runs; a killed display lets go."""

    def setUp(self):
        self.machine = desk.demo_machine(self, DEFAULT_SIZE)
        self.info = desk.ScreenSaverInfo()
        self.addCleanup(self.info.close)

    def test_held_off_while_running_and_released_when_killed(self):
        self.info.set_timeout(1)
        desk.wait_for(lambda: self.info.state() == "on", timeout=10,
                      what="the server's screensaver to start by itself")
        self.info.reset()
        run = desk.Display(self, self.machine)
        run.wait_window()
        desk.wait_for(lambda: any(r["param"] == 1 for r in run.records("spi")),
                      what="the screensaver-running switch")
        self.info.reset()
        time.sleep(3)  # three times the timeout
        self.assertEqual(self.info.state(), "off")
        # A killed display: the X server takes its window, its grabs and the suspension away.
        run.proc.send_signal(signal.SIGKILL)
        run.proc.wait()
        desk.wait_for(lambda: not desk.windows("--class", "TForm1"), what="the window to go")
        self.info.reset()
        desk.wait_for(lambda: self.info.state() == "on", timeout=10,
                      what="the server's screensaver after the kill")


class LostServer(unittest.TestCase):
    def test_a_server_that_goes_away_ends_the_display_with_one_line_and_code_1(self):
        machine = desk.demo_machine(self, DEFAULT_SIZE)
        screen = desk.private_display()
        proc = subprocess.Popen([desk.VISTALOOP, "/S"], stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE,
                                env=desk.desktop_env(machine, on=screen))
        self.addCleanup(lambda: proc.poll() is None and (proc.kill(), proc.wait()))
        desk.wait_for(lambda: desk.windows("--name", "^marovane$", on=screen), what="the display")
        desk.end_server(screen)
        _, err = proc.communicate(timeout=10)
        self.assertEqual(proc.returncode, 1)
        self.assertEqual(err.decode("latin-1"), f"vistaloop: the X display '{screen}' was closed\n")


class MessagesAndLabels(unittest.TestCase):
    def test_missing_configuration_file_box_then_the_text_on_white(self):
        machine = vista.Machine(self)  # no configuration file
        run = desk.Display(self, machine)
        box = desk.wait_for(lambda: desk.windows("--name", "^Information$"),
                            what="the message box")
        self.assertTrue(run.running())
        self.assertTrue(box)
        desk.xdotool("key", "Return")
        run.wait_window()
        desk.wait_for(lambda: run.records("message"), what="the message record")
        self.assertEqual(run.records("message")[0]["answer"], "OK")
        # White, with the label's text drawn in black in its area (68,183 469x106).
        def text_drawn():
            shot = desk.screenshot()
            dark = sum(1 for y in range(183, 289, 2) for x in range(68, 537, 2)
                       if desk.pixel(shot, x, y) < (100, 100, 100))
            return desk.pixel(shot, 900, 700) == (255, 255, 255) and dark > 50
        desk.wait_for(text_drawn, what="the label's text on white")
        desk.xdotool("key", "space")
        self.assertEqual(run.wait_exit(), 0)


if __name__ == "__main__":
    vista.main()
