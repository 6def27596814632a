"""The display holds the whole desktop: on an X screen of two monitors (defined with xrandr
--setmonitor) it covers both, the primary showing the slideshow as a one-monitor screen of its
size does and the other showing it scaled, exactly as the headless snapshot of the same monitors;
input on either monitor ends it; a grab that another program holds when it starts is taken once
that program lets go; a window mapped over it goes below it again."""

import os
import subprocess
import time
import unittest

import desk
import vista

DEFAULT_SIZE = {"Sound": 0, "Seq": 1, "Color": 4, "Picdis": 2, "Time": 8}
# The primary on the right of a smaller monitor; below the small one no monitor shows.
SCREEN = (1664, 768)
PRIMARY = (640, 0, 1024, 768)      # x, y, width, height
SECOND = (0, 0, 640, 400)
MONITORS = "1024x768+640+0,640x400+0+0"
# A root colour that no picture of ours has, so that any pixel of it is the desktop showing.
ROOT = (255, 0, 254)


def xrandr(*args):
    subprocess.run(["xrandr", "--display", desk.display()] + list(args), check=True,
                   capture_output=True, timeout=30)


def set_monitors(second=True):
    """Our two monitors on the wide screen, replacing the server's one. The server announces no
    change for --setmonitor itself: a round trip of the output through another mode announces it,
    as plugging a monitor in does."""
    listed = subprocess.run(["xrandr", "--display", desk.display(), "--listmonitors"],
                            capture_output=True, text=True, check=True).stdout
    for line in listed.splitlines()[1:]:
        name = line.split()[1].lstrip("+*")
        subprocess.run(["xrandr", "--display", desk.display(), "--delmonitor", name],
                       capture_output=True, timeout=30)
    # The primary takes the output, so that the server lists no monitor of its own for it.
    xrandr("--setmonitor", "*Main", "1024/270x768/203+640+0", "screen")
    if second:
        xrandr("--setmonitor", "Side", "640/169x400/106+0+0", "none")
    xrandr("--output", "screen", "--mode", "other")
    xrandr("--output", "screen", "--mode", f"{SCREEN[0]}x{SCREEN[1]}")


def region(shot, x, y, width, height):
    full_width, _, data = shot
    return b"".join(data[((y + row) * full_width + x) * 3:((y + row) * full_width + x + width) * 3]
                    for row in range(height))


def colour_count(shot, rgb):
    data = shot[2]
    needle = bytes(rgb)
    return sum(1 for i in range(0, len(data), 3) if data[i:i + 3] == needle)


def setUpModule():
    # A wide screen of our own (started with -noreset, as two monitors on one X screen need).
    desk.own_display(*SCREEN)
    xrandr("--newmode", "other", "10", "1024", "1030", "1040", "1050", "768", "770", "772", "780")
    xrandr("--addmode", "screen", "other")
    set_monitors()
    subprocess.run(["xsetroot", "-display", desk.display(), "-solid", "#ff00fe"], check=True)


class TwoMonitors(unittest.TestCase):
    def setUp(self):
        set_monitors()
        self.machine = desk.demo_machine(self, DEFAULT_SIZE)

    def headless_snapshot(self, machine_ini):
        m = desk.demo_machine(self, DEFAULT_SIZE)
        m.write_text("machine.ini", machine_ini)
        path = os.path.join(m.root, "headless.png")
        run = m.run(["/S"], script=f"at 3000 snapshot {path}\nend 3100\n")
        self.assertEqual(run.code, 0, run.stderr)
        return desk.png_rgb(path)

    def first_picture(self, run):
        run.wait_window()
        desk.wait_for(lambda: any(r.get("name") == "Image1" and r.get("visible")
                                  for r in run.records("control")), what="the first picture")
        time.sleep(1.5)

    def test_both_monitors_show_the_slideshow_and_nothing_of_the_desktop(self):
        alone = self.headless_snapshot("[Screen]\r\nWidth=1024\r\nHeight=768\r\n")
        both = self.headless_snapshot(f"[Screen]\r\nMonitors={MONITORS}\r\n")
        self.assertEqual(both[:2], SCREEN)
        self.assertEqual(colour_count(both, ROOT), 0)
        run = desk.Display(self, self.machine)
        window = run.wait_window()
        geometry = desk.xdotool("getwindowgeometry", "--shell", window)
        fields = dict(line.split("=") for line in geometry.split())
        self.assertEqual((fields["X"], fields["Y"], fields["WIDTH"], fields["HEIGHT"]),
                         ("0", "0", str(SCREEN[0]), str(SCREEN[1])))
        self.first_picture(run)
        shot = desk.screenshot()
        self.assertEqual(colour_count(shot, ROOT), 0, "the desktop shows through")
        # The primary as a one-monitor screen of its size shows it, the other scaled: the
        # headless snapshot of the same monitors, pixel for pixel.
        self.assertEqual(region(shot, *PRIMARY), alone[2], "the primary differs")
        if shot[2] != both[2]:
            differing = sum(1 for a, b in zip(shot[2], both[2]) if a != b)
            self.fail(f"{differing} colour values differ between screen and snapshot")
        self.assertNotEqual(desk.pixel(shot, 320, 200), (0, 0, 0))  # the picture, scaled
        self.assertEqual(desk.pixel(shot, 20, 200), (0, 0, 0))       # the bar beside it
        # The form library's screen is the primary.
        record = [r for r in run.records("control") if r.get("name") == "Image1"][-1]
        self.assertEqual(record["left"], round(1024 / 2 - record["width"] / 2))

    def test_a_key_or_a_click_on_the_second_monitor_ends_the_display(self):
        for verb, what in (("key", "space"), ("click", "1")):
            with self.subTest(press=verb):
                run = desk.Display(self, self.machine)
                run.wait_window()
                desk.xdotool("mousemove", 300, 200)
                time.sleep(0.3)
                self.assertTrue(run.running())
                desk.xdotool(verb, what)
                self.assertEqual(run.wait_exit(), 0, run.stderr())

    def test_a_monitor_that_goes_and_comes_is_let_go_and_covered(self):
        run = desk.Display(self, self.machine)
        self.first_picture(run)
        inside_second = (320, 200)
        self.assertNotEqual(desk.pixel(desk.screenshot(), *inside_second), (0, 0, 0))
        set_monitors(second=False)
        started = time.monotonic()
        desk.wait_for(lambda: desk.pixel(desk.screenshot(), *inside_second) == (0, 0, 0),
                      timeout=3, what="the monitor that went to be let go")
        set_monitors(second=True)
        desk.wait_for(lambda: desk.pixel(desk.screenshot(), *inside_second) != (0, 0, 0),
                      timeout=3, what="the monitor that came to be covered")
        self.assertLess(time.monotonic() - started, 6)
        self.assertTrue(run.running())


class GrabAndTop(unittest.TestCase):
    """On the same two-monitor screen: the grab taken once another program lets it go, and the
    display staying above windows mapped over it."""

    def setUp(self):
        set_monitors()
        self.machine = desk.demo_machine(self, DEFAULT_SIZE)
        self.client = desk.XClient()
        self.addCleanup(self.client.close)

    def test_a_grab_held_by_another_program_is_taken_when_it_lets_go(self):
        self.assertEqual(self.client.grab(), (desk.XClient.GRAB_SUCCESS,) * 2)
        run = desk.Display(self, self.machine)
        window = run.wait_window()
        # Meanwhile the display has the focus at least, and a key typed goes to the holder.
        desk.wait_for(lambda: self.client.focus() == window, timeout=3, what="the input focus")
        desk.xdotool("key", "a")
        time.sleep(1.0)
        self.assertTrue(run.running())
        self.client.ungrab()
        released = time.monotonic()
        desk.wait_for(self.client.keyboard_taken_by_another, timeout=1.5, interval=0.05,
                      what="the display to take the keyboard")
        self.assertLess(time.monotonic() - released, 1.2)
        desk.xdotool("key", "space")
        self.assertEqual(run.wait_exit(), 0, run.stderr())

    def test_a_window_mapped_over_it_goes_below_it_again(self):
        run = desk.Display(self, self.machine)
        window = run.wait_window()
        self.assertEqual(self.client.stacking()[-1], window)
        for x in (700, 100):  # over the primary, then over the other monitor
            popup = self.client.popup(x, 100, 200, 150)
            self.addCleanup(self.client.destroy, popup)
            mapped = time.monotonic()
            desk.wait_for(lambda: (lambda s: s.index(window) > s.index(popup))(
                self.client.stacking()), timeout=1.5, interval=0.02,
                what="the display above the pop-up again")
            self.assertLess(time.monotonic() - mapped, 1.0)
        # ... and no pixel of the pop-up's colour shows.
        time.sleep(0.3)
        self.assertEqual(colour_count(desk.screenshot(), ROOT), 0)
        self.assertTrue(run.running())
        desk.xdotool("key", "space")
        self.assertEqual(run.wait_exit(), 0)


if __name__ == "__main__":
    vista.main()
