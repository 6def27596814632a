"""The form library's dialogs on the desktop, used as a person uses them: the settings dialog
(radio buttons and OK, read back from the configuration file) and the
installer (I AGREE installs the demo bundle, the report window lists the files). With
VISTA_SCREENSHOTS=folder the runs also leave pictures of the windows there."""

import os
import shutil
import subprocess
import time
import unittest

import desk
import vista
from installer_support import read_ini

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


if __name__ == "__main__":
    unittest.main()
