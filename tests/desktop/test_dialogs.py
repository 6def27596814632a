"""The form library's dialogs on the desktop, used as a person uses them, by the mouse and by
keys alone, with and without a window manager: the settings dialog (read back from the
configuration file) and the installer (I AGREE installs the demo bundle, the report window lists
the files, Print prints the help text as the box shows it, errors come in the error box). With
VISTA_SCREENSHOTS=folder the runs also leave pictures of the windows there."""

import os
import shutil
import subprocess
import time
import unittest

import desk
import vista
from installer_support import FAQ, read_ini
from test_installer_cups import PrintServer

SETTINGS_TITLE = "^Screensaver Settings/Options$"
AGREEMENT_TITLE = "^Installation and Help FAQ$"
REPORT_TITLE = r"^Installing\.\.\.\.$"
BUILD = os.path.dirname(os.path.abspath(desk.VISTALOOP))
VISTASETUP = os.path.join(BUILD, "vistasetup")
BUNDLE = os.path.join(BUILD, "demo-install")
SHOTS = os.environ.get("VISTA_SCREENSHOTS", "")


def geometry(window):
    """The window's client area on the screen: x, y, width, height."""
    out = desk.xdotool("getwindowgeometry", "--shell", window)
    values = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))


def click(window, x, y):
    """A click at (x, y) of the window's client area."""
    left, top, _, _ = geometry(window)
    desk.xdotool("mousemove", left + x, top + y)
    desk.xdotool("click", 1)
    time.sleep(0.3)  # two clicks in quick succession would be a double click


def keys(*names, on=None):
    """Presses the keys one after the other, as a person types them."""
    for name in names:
        desk.xdotool("key", name, on=on)
        time.sleep(0.1)


def saved_options(machine):
    with open(machine.linux("C:\\WINDOWS\\vistaloop.ini"), encoding="latin-1") as f:
        return dict(line.split("=", 1) for line in f.read().split("[JpegConfig]")[0].split()
                    if "=" in line)


def area(shot, left, top, width, height):
    return [desk.pixel(shot, x, y) for y in range(top, top + height)
            for x in range(left, left + width)]


def shoot(name):
    if not SHOTS:
        return
    time.sleep(0.5)  # the toolkit draws after the map
    xwd = subprocess.run(["xwd", "-root", "-silent"], capture_output=True, check=True,
                         env=dict(os.environ, DISPLAY=desk.display())).stdout
    subprocess.run([desk.CONVERT, "xwd:-", os.path.join(SHOTS, name)], input=xwd, check=True)


def find(title, what):
    return desk.wait_for(lambda: desk.windows("--name", title), what=what)[0]


class SettingsDialog(unittest.TestCase):
    def test_a_clicked_radio_button_is_saved_by_ok(self):
        machine = desk.demo_machine(self, {"Sound": 0, "Seq": 1, "Color": 4, "Picdis": 2,
                                           "Time": 8})
        run = desk.Display(self, machine, args=("/C",))
        window = find(SETTINGS_TITLE, "the settings dialog")
        shoot("settings-dialog.png")
        # "30 Seconds" (Panel2 at 11,79; the button at 16,40 in it), then OK.
        click(window, 11 + 16 + 7, 79 + 40 + 8)
        # "Random" right after (Panel4 at 11,169; the button at 16,44 in it): a second click
        # soon after the first must not be lost while the peers follow the first one's change.
        click(window, 11 + 16 + 7, 169 + 44 + 8)
        click(window, 461 + 60, 335 + 10)
        self.assertEqual(run.wait_exit(), 0)
        with open(machine.linux("C:\\WINDOWS\\vistaloop.ini"), encoding="latin-1") as f:
            options = f.read().split("[JpegConfig]")[0].split()
        self.assertIn("Time=2", options)  # 30 seconds
        self.assertIn("Seq=0", options)  # random
        self.assertIn("Color=4", options)  # untouched


    def test_captions_and_disabled_buttons_lie_on_the_forms_colour(self):
        machine = desk.demo_machine(self, {"Sound": 0, "Seq": 1, "Color": 4, "Picdis": 2,
                                           "Time": 8})
        desk.Display(self, machine, args=("/C",))
        window = find(SETTINGS_TITLE, "the settings dialog")
        time.sleep(0.5)
        left, top, _, _ = geometry(window)
        shot = desk.screenshot()
        ground = (95, 115, 175)
        # The ground left of "Customize Your Picture Size" (GroupBox7, at 334,156 in the form),
        # and beside the disabled "Sound ON" (at 27,38, 105 x 17).
        self.assertEqual(desk.pixel(shot, left + 334 + 7, top + 156 + 2), ground)
        self.assertEqual(desk.pixel(shot, left + 27 + 100, top + 38 + 8), ground)
        # The disabled caption is embossed: grey text over a white copy one pixel down and to
        # the right, so that it reads on the form's colour (grey alone: 1.17:1).
        caption = [(x, y) for y in range(top + 38, top + 38 + 17)
                   for x in range(left + 27 + 20, left + 27 + 100)]
        def near(p, rgb, within):
            return all(abs(a - b) <= within for a, b in zip(desk.pixel(shot, *p), rgb))
        grey = {p for p in caption if near(p, (128, 128, 128), 16)}
        white = {p for p in caption if near(p, (255, 255, 255), 40)}
        self.assertGreater(len(grey), 20, "no grey text")
        self.assertGreater(len(white), 20, "no white copy under the text")
        # The white copy lies one pixel down and to the right of the text (a white pixel with
        # grey above and to the left, text being antialiased).
        shifted = {(x, y) for x, y in white if (x - 1, y - 1) in grey}
        self.assertGreater(len(shifted), 10, "the white copy is not under the text")

    def test_keys_alone_set_and_save_the_options(self):
        machine = desk.demo_machine(self, {"Sound": 0, "Seq": 1, "Color": 4, "Picdis": 2,
                                           "Time": 8, "Width": 25, "Height": 25})
        run = desk.Display(self, machine, args=("/C",))
        find(SETTINGS_TITLE, "the settings dialog")
        # "8 Seconds" has the focus (the sound choice is disabled): Down checks "30 Seconds";
        # three groups on, the width's bar: each Right is one step, and the label shows where
        # the bar stopped; two more Tabs reach OK, which Enter presses.
        keys("Down", "Tab", "Tab", "Tab", "Tab", "Right", "Right", "Right", "Tab", "Tab",
             "Return")
        self.assertEqual(run.wait_exit(), 0)
        options = saved_options(machine)
        self.assertEqual((options["Time"], options["Width"], options["Height"]),
                         ("2", "28", "25"))

    def test_a_click_beside_the_thumb_is_one_step_and_a_resized_window_keeps_its_controls(self):
        machine = desk.demo_machine(self, {"Sound": 0, "Seq": 1, "Color": 4, "Picdis": 2,
                                           "Time": 8, "Width": 25, "Height": 25})
        run = desk.Display(self, machine, args=("/C",))
        window = find(SETTINGS_TITLE, "the settings dialog")
        # Without a window manager nothing keeps the size: the window grows, its controls stay.
        desk.xdotool("windowsize", window, 800, 560)
        desk.wait_for(lambda: geometry(window)[2:] == (800, 560), what="the larger window")
        time.sleep(0.5)
        left, top, _, _ = geometry(window)
        shot = desk.screenshot()
        self.assertEqual(desk.pixel(shot, left + 700, top + 480), (95, 115, 175))  # the form's
        # The height's bar: at 316+18+124, 12+144+38 in the form, 68 x 13; its thumb at the left.
        bar_left, bar_top = 316 + 18 + 124, 12 + 144 + 38
        click(window, bar_left + 50, bar_top + 6)
        click(window, bar_left + 50, bar_top + 6)
        click(window, 461 + 60, 335 + 10)  # OK, where it was designed
        self.assertEqual(run.wait_exit(), 0)
        self.assertEqual(saved_options(machine)["Height"], "27")

    def test_a_click_on_the_thumb_gives_the_bar_the_focus(self):
        machine = desk.demo_machine(self, {"Sound": 0, "Seq": 1, "Color": 4, "Picdis": 2,
                                           "Time": 8, "Width": 25, "Height": 25})
        run = desk.Display(self, machine, args=("/C",))
        window = find(SETTINGS_TITLE, "the settings dialog")
        time.sleep(0.5)
        # The height's bar (as above): its thumb just right of the left arrow (13 wide). The
        # arrow keys then move that bar, not the focus's first control ("8 Seconds").
        bar_left, bar_top = 316 + 18 + 124, 12 + 144 + 38
        click(window, bar_left + 16, bar_top + 6)
        keys("Right", "Right", "Right")
        click(window, 461 + 60, 335 + 10)
        self.assertEqual(run.wait_exit(), 0)
        options = saved_options(machine)
        self.assertEqual((options["Height"], options["Time"]), ("28", "8"))


def installer(test, machine, **env):
    """vistasetup from a copy of the demo bundle on the machine's drive."""
    folder = machine.linux("C:\\DEMO")
    shutil.copytree(BUNDLE, folder)
    full_env = desk.desktop_env(machine)
    # No print server: no default printer, as on most machines.
    full_env.update({"CUPS_SERVER": os.path.join(machine.root, "no-cups.sock"),
                     "HOME": machine.root})
    for k in ("PRINTER", "LPDEST"):
        full_env.pop(k, None)
    full_env.update(env)
    err = open(os.path.join(machine.root, "setup-stderr.txt"), "wb")
    proc = subprocess.Popen([os.path.join(folder, "vistasetup")], env=full_env, cwd=folder,
                            stdout=subprocess.DEVNULL, stderr=err)
    test.addCleanup(lambda: (proc.poll() is None and (proc.kill(), proc.wait()), err.close()))
    return proc


@unittest.skipUnless(os.path.isdir(BUNDLE), "the build makes the demo bundle")
class Installer(unittest.TestCase):
    def test_i_agree_installs_and_the_report_lists_the_files(self):
        machine = vista.Machine(self)
        folder = machine.linux("C:\\DEMO")
        shutil.copytree(BUNDLE, folder)
        env = desk.desktop_env(machine)
        with open(os.path.join(machine.root, "setup-stderr.txt"), "wb") as err:
            proc = subprocess.Popen([os.path.join(folder, "vistasetup")], env=env, cwd=folder,
                                    stdout=subprocess.DEVNULL, stderr=err)
        self.addCleanup(lambda: proc.poll() is None and (proc.kill(), proc.wait()))
        window = find(AGREEMENT_TITLE, "the agreement window")
        shoot("installer-agreement.png")
        click(window, 280 + 52, 359 + 10)  # I AGREE
        report = find(REPORT_TITLE, "the report window")
        shoot("installer-report.png")
        windows = machine.linux("C:\\WINDOWS")
        self.assertTrue(os.path.isfile(os.path.join(windows, "vistaloop.scr")))
        self.assertTrue(os.path.isfile(os.path.join(windows, "vistaloop.ini")))
        manifest = dict(read_ini(os.path.join(BUNDLE, "Quillora.ini")))
        files = [v for section in ("JpegConfig", "WavConfig") for _, v in manifest[section]
                 if v != "Null"]
        self.assertTrue(files)
        # Copied out of the bundle's folder onto the machine's drive.
        drive = machine.linux("C:\\")
        installed = {name for top, _, names in os.walk(drive)
                     if not os.path.abspath(top).startswith(os.path.abspath(folder))
                     for name in names}
        for path in files:
            self.assertIn(path.rsplit("\\", 1)[-1], installed)
        click(report, 447 + 37, 250 + 12)  # Return closes the report
        desk.wait_for(lambda: not desk.windows("--name", REPORT_TITLE, "--onlyvisible"),
                      what="the report to close")

    def test_errors_come_in_the_error_box_and_the_keyboard_installs(self):
        machine = vista.Machine(self)
        # A file where the media folder would go: the folder cannot be created.
        blocker = machine.linux("C:\\BrevmontCD")
        with open(blocker, "w") as f:
            f.write("in the way")
        proc = installer(self, machine)
        window = find(AGREEMENT_TITLE, "the agreement window")
        time.sleep(0.5)
        before = desk.screenshot()
        left, top, _, _ = geometry(window)
        # I AGREE has the focus, and shows it; Tab moves it on through I DISAGREE and the help
        # text to Print, which Enter presses: no printer, the error box, and the program goes on.
        # OK (at 469,401, 76 x 22) shows its standard glyph, a green check mark.
        self.assertTrue(any(g > r + 60 and g > b + 60
                            for r, g, b in area(before, left + 469, top + 401, 76, 22)))
        keys("Tab")
        time.sleep(0.5)
        after = desk.screenshot()
        self.assertNotEqual(area(before, left + 280, top + 359, 105, 21),
                            area(after, left + 280, top + 359, 105, 21))
        keys("Tab", "Tab", "Return")
        error_box = "^vistasetup$"  # the application's title: the program's file name
        find(error_box, "the error box")
        self.assertIsNone(proc.poll(), "the installer ended")
        keys("Return")
        desk.wait_for(lambda: not desk.windows("--name", error_box, "--onlyvisible"),
                      what="the error box to close")
        # On to I AGREE (Print, OK, round to the first): the media folder cannot be made.
        keys("Tab", "Tab", "Return")
        find(error_box, "the error box for the media folder")
        keys("Return")
        desk.wait_for(lambda: not desk.windows("--name", error_box, "--onlyvisible"),
                      what="the second error box to close")
        self.assertIsNone(proc.poll(), "the installer ended")
        # With the way clear, Enter installs; the report's list has the focus, and Enter
        # presses its default button, Return.
        os.unlink(blocker)
        keys("Return")
        find(REPORT_TITLE, "the report window")
        self.assertTrue(os.path.isfile(machine.linux("C:\\WINDOWS\\vistaloop.ini")))
        keys("Return")
        desk.wait_for(lambda: not desk.windows("--name", REPORT_TITLE, "--onlyvisible"),
                      what="the report to close")
        self.assertIsNone(proc.poll())

    def test_print_gives_the_lines_the_box_shows_and_typing_goes_to_the_caret(self):
        server = PrintServer()
        self.addCleanup(server.stop)
        server.queue("q", default=True)
        machine = vista.Machine(self)
        installer(self, machine, CUPS_SERVER=server.socket, HOME=server.dir)
        window = find(AGREEMENT_TITLE, "the agreement window")
        keys("Tab", "Tab", "Tab", "space")  # Print
        desk.wait_for(lambda: len(server.documents()) == 1, what="the first job")
        # The designed lines fit the box in the desktop's face: each shows as one line, and
        # the job has the design's 50, as a headless run prints them.
        with open(server.documents()[0], "rb") as f:
            printed = f.read().decode("utf-8").split("\n")
        self.assertEqual(printed[-1], "")
        self.assertEqual(printed[:-1], FAQ)
        # A click at the end of the second line puts the caret there; what is typed goes there,
        # and Tab moves on to Print without inserting anything.
        click(window, 16 + 300, 10 + 3 + 14 + 7)
        desk.xdotool("type", "XY")
        keys("Tab", "space")
        desk.wait_for(lambda: len(server.documents()) == 2, what="the second job")
        with open(server.documents()[1], "rb") as f:
            printed = f.read().decode("utf-8").split("\n")[:-1]
        self.assertEqual(printed, FAQ[:1] + ["HELP FAQXY"] + FAQ[2:])


def text_box(shot, left, top, width, height, ground):
    """The bounding box (width, height) of the text drawn in an area of a screenshot: the
    pixels far from the ground colour."""
    found = [(x, y) for y in range(top, top + height) for x in range(left, left + width)
             if sum(abs(a - b) for a, b in zip(desk.pixel(shot, x, y), ground)) > 200]
    xs, ys = [x for x, _ in found], [y for _, y in found]
    return (max(xs) - min(xs) + 1, max(ys) - min(ys) + 1) if found else (0, 0)


class HighResolution(unittest.TestCase):
    """At Xft.dpi 192 the settings dialog is twice its designed size: its window, the places of
    its controls, its text."""

    def settings(self, screen):
        machine = desk.demo_machine(self, {"Sound": 0, "Seq": 1, "Color": 4, "Picdis": 2,
                                           "Time": 8})
        proc = subprocess.Popen([desk.VISTALOOP, "/C"], env=desk.desktop_env(machine, on=screen),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: proc.poll() is None and (proc.kill(), proc.wait()))
        window = desk.wait_for(lambda: desk.windows("--onlyvisible", "--name", SETTINGS_TITLE,
                                                    on=screen), what="the settings dialog")[0]
        time.sleep(0.5)
        out = desk.xdotool("getwindowgeometry", "--shell", window, on=screen)
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT")), \
            desk.screenshot(on=screen)

    def test_at_192_dpi_the_settings_dialog_is_twice_its_design(self):
        (left, top, width, height), designed = self.settings(desk.display())
        self.assertEqual((width, height), (607, 374))
        fine = desk.private_display(width=2560, height=1600)
        subprocess.run(["xrdb", "-merge"], input=b"Xft.dpi: 192\n", check=True,
                       env=dict(os.environ, DISPLAY=fine))
        (left2, top2, width2, height2), twice = self.settings(fine)
        self.assertEqual((width2, height2), (1214, 748))
        ground = (95, 115, 175)
        # The ground beside "Customize Your Picture Size" (GroupBox7 at 334,156), scaled.
        self.assertEqual(desk.pixel(twice, left2 + 2 * (334 + 7), top2 + 2 * (156 + 2)), ground)
        # "Sound On/Off" (Label4: 8,6 in Panel1 at 11,8; 81 x 13) and "Default Picture Size
        # (Clearest Image)" (radpicde: 12,33 in GroupBox6 at 316,12, in its panel at 0,0): their
        # text twice as wide and as high, give or take a pixel of the hinting.
        for x, y, w, h in ((19, 14, 81, 13), (316 + 12 + 18, 12 + 33, 222, 17)):
            small = text_box(designed, left + x, top + y, w, h, ground)
            large = text_box(twice, left2 + 2 * x, top2 + 2 * y, 2 * w, 2 * h, ground)
            self.assertGreater(small[1], 6)
            for a, b in zip(small, large):
                self.assertLessEqual(abs(b - 2 * a), 3, f"{small} at 96 dpi, {large} at 192")
        # The password change, a dialog of the system's, grows as well: 380 x 198 as designed.
        machine = vista.Machine(self)
        change = subprocess.Popen([desk.VISTALOOP, "/A"], env=desk.desktop_env(machine, on=fine),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: change.poll() is None and (change.kill(), change.wait()))
        dialog = desk.wait_for(lambda: desk.windows("--onlyvisible", "--name",
                                                    "^Change Password$", on=fine),
                               what="the password-change dialog")[0]
        out = desk.xdotool("getwindowgeometry", "--shell", dialog, on=fine)
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        self.assertEqual((values["WIDTH"], values["HEIGHT"]), ("760", "396"))


class UnderAWindowManager(unittest.TestCase):
    """The same dialogs on a display of their own, with a window manager that frames them."""

    @classmethod
    def setUpClass(cls):
        cls.screen = desk.private_display(["openbox", "--sm-disable"])

    def test_the_settings_frame_is_fixed_and_the_keys_work(self):
        machine = desk.demo_machine(self, {"Sound": 0, "Seq": 1, "Color": 4, "Picdis": 2,
                                           "Time": 8, "Width": 25, "Height": 25})
        env = dict(desk.desktop_env(machine), DISPLAY=self.screen)
        proc = subprocess.Popen([desk.VISTALOOP, "/C"], env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: proc.poll() is None and (proc.kill(), proc.wait()))
        window = desk.wait_for(lambda: desk.windows("--name", SETTINGS_TITLE, on=self.screen),
                               what="the settings dialog")[0]
        kind, actions = desk.wait_for(
            lambda: desk.window_property(window, "_NET_WM_ALLOWED_ACTIONS", on=self.screen)[1]
            and desk.window_property(window, "_NET_WM_ALLOWED_ACTIONS", on=self.screen),
            what="the window manager's allowed actions")
        self.assertIn("_NET_WM_ACTION_MOVE", actions)
        for action in ("_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ",
                       "_NET_WM_ACTION_MAXIMIZE_VERT"):
            self.assertNotIn(action, actions)
        # No title-bar buttons: the frame asks for a border and a title, and only to be moved
        # (the Motif hints' functions, decorations; openbox keeps its buttons all the same).
        _, motif = desk.window_property(window, "_MOTIF_WM_HINTS", on=self.screen)
        self.assertEqual(motif[:3], [1 | 2, 4, 2 | 8])
        keys("Up", *["Tab"] * 6, "Return", on=self.screen)  # "2 Minutes", then OK
        self.assertEqual(proc.wait(timeout=10), 0)
        self.assertEqual(saved_options(machine)["Time"], "120")


if __name__ == "__main__":
    unittest.main()
