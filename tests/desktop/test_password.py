"""The system's password dialogs on the desktop: the check at the end of the display (inside the
display's grab, the slideshow going on behind it, keeping the keyboard when another window takes
it) and the password change of /A (asking for the old password when one is set), whose password
the headless check then accepts."""

import os
import subprocess
import time
import unittest

import desk
import vista

DEFAULT_SIZE = {"Sound": 0, "Seq": 1, "Color": 4, "Picdis": 2, "Time": 8}
PASSWORD_TITLE = "^Screensaver password$"
CHANGE_TITLE = "^Change Password$"


def dialog_open(title):
    return bool(desk.windows("--name", title))


class PasswordCheck(unittest.TestCase):
    def setUp(self):
        self.machine = desk.demo_machine(self, DEFAULT_SIZE)
        desk.set_password(self.machine, "hunter2")
        self.run_ = desk.Display(self, self.machine)
        self.run_.wait_window()

    def open_dialog(self, key="a"):
        desk.xdotool("key", key)
        desk.wait_for(lambda: dialog_open(PASSWORD_TITLE), what="the password dialog")
        # The pointer may be anywhere over the display: the dialog still takes the keys.
        desk.xdotool("mousemove", 20, 20)

    def dialog_closed(self):
        desk.wait_for(lambda: not dialog_open(PASSWORD_TITLE), what="the dialog to close")

    def verify_results(self):
        return [r["result"] for r in self.run_.records("call")
                if r["fn"] == "VerifyScreenSavePwd"]

    def test_wrong_password_and_cancel_go_on_the_right_one_ends(self):
        self.open_dialog()
        self.assertEqual(self.run_.records("cursor")[-1]["count"], 0)  # shown for the dialog
        desk.xdotool("type", "hunter3")
        desk.xdotool("key", "Return")
        self.dialog_closed()
        desk.wait_for(lambda: self.verify_results() == [False], what="the wrong password's check")
        self.assertTrue(self.run_.running())
        self.assertEqual(self.run_.records("cursor")[-1]["count"], -1)  # hidden again

        self.open_dialog(key="Return")
        desk.xdotool("key", "Escape")
        self.dialog_closed()
        desk.wait_for(lambda: self.verify_results() == [False, False], what="the cancelled check")
        self.assertTrue(self.run_.running())

        self.open_dialog(key="space")
        desk.xdotool("type", "hunter2")
        desk.xdotool("key", "Return")
        self.assertEqual(self.run_.wait_exit(), 0)
        self.assertEqual(self.verify_results(), [False, False, True])
        with open(self.run_.trace_path, encoding="utf-8") as f:
            trace = f.read()
        for secret in ("hunter2", "hunter3"):
            self.assertNotIn(secret, trace)
            self.assertNotIn(secret, self.run_.stderr())

    def test_slideshow_goes_on_behind_the_dialog(self):
        desk.wait_for(lambda: self.run_.records("tick"), what="the first tick")
        self.open_dialog()
        opened = self.run_.records("cursor")[-1]["t"]
        # The next tick is due 8 s after the first: the dialog's own loop dispatches it.
        desk.wait_for(lambda: any(r["t"] > opened for r in self.run_.records("tick")),
                      timeout=15, what="a tick while the dialog is open")
        self.assertTrue(dialog_open(PASSWORD_TITLE))
        self.assertEqual(self.verify_results(), [])
        desk.xdotool("key", "Escape")
        self.dialog_closed()
        self.assertTrue(self.run_.running())


class KeyboardHeldElsewhere(unittest.TestCase):
    def test_the_display_says_so_and_the_dialog_takes_the_keyboard_when_it_is_let_go(self):
        machine = desk.demo_machine(self, DEFAULT_SIZE)
        desk.set_password(machine, "hunter2")
        client = desk.XClient()
        self.addCleanup(client.close)
        client.hold_keyboard_in_a_window("First configuration")
        self.addCleanup(client.ungrab)
        run = desk.Display(self, machine)
        run.wait_window()
        with open("/proc/self/comm") as f:
            program = f.read().strip()
        said = ("vistaloop: another program holds the keyboard, so keys do not reach the display "
                "until it lets go (the input focus was on \"First configuration\" "
                f"({program}, pid {os.getpid()}))\n")
        desk.wait_for(lambda: said in run.stderr(), timeout=3, what="the display to say so")
        # A click still reaches it: the password dialog says where the keyboard is.
        desk.xdotool("mousemove", 500, 400)
        desk.xdotool("click", 1)
        dialog = desk.wait_for(lambda: desk.windows("--onlyvisible", "--name", PASSWORD_TITLE),
                               what="the password dialog")[0]
        self.assertTrue(desk.wait_for(lambda: red_text_in(dialog), what="the dialog's words"))
        time.sleep(1)
        self.assertEqual(run.stderr().count(said), 1)
        client.ungrab()
        desk.wait_for(lambda: client.keyboard_taken_by_another(), timeout=1,
                      what="the dialog to take the keyboard")
        desk.wait_for(lambda: not red_text_in(dialog), what="the dialog's words to go")
        desk.xdotool("type", "hunter2")
        desk.xdotool("key", "Return")
        self.assertEqual(run.wait_exit(), 0)


def red_text_in(window):
    """Whether the window shows red text (a password dialog's status line)."""
    out = desk.xdotool("getwindowgeometry", "--shell", window)
    geo = dict(line.split("=", 1) for line in out.split() if "=" in line)
    x, y, w, h = (int(geo[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
    shot = desk.screenshot()
    return any(r > 140 and g < 80 and b < 80
               for r, g, b in (desk.pixel(shot, px, py) for py in range(y, y + h, 2)
                               for px in range(x, x + w, 2)))


class UnderAWindowManager(unittest.TestCase):
    def test_the_dialog_takes_the_keyboard_back_from_another_window(self):
        screen = desk.private_display(["openbox", "--sm-disable"])
        other = desk.OtherWindow(on=screen)
        self.addCleanup(other.close)
        machine = desk.demo_machine(self, DEFAULT_SIZE)
        desk.set_password(machine, "hunter2")
        env = dict(desk.desktop_env(machine), DISPLAY=screen)
        proc = subprocess.Popen([desk.VISTALOOP, "/S"], env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: proc.poll() is None and (proc.kill(), proc.wait()))
        desk.wait_for(lambda: desk.windows("--name", "^marovane$", on=screen),
                      what="the display")
        time.sleep(0.5)
        desk.xdotool("key", "a", on=screen)
        desk.wait_for(lambda: desk.windows("--onlyvisible", "--name", PASSWORD_TITLE, on=screen),
                      what="the password dialog")
        time.sleep(0.3)
        # Another window is activated, as a window manager or a program does: the dialog takes
        # the keyboard back, and the password typed next reaches its field.
        desk.xdotool("windowactivate", other.id, on=screen, check=False)
        time.sleep(0.5)
        desk.xdotool("type", "hunter2", on=screen)
        desk.xdotool("key", "Return", on=screen)
        self.assertEqual(proc.wait(timeout=10), 0)


class PasswordChange(unittest.TestCase):
    def test_two_different_stay_then_the_same_one_is_stored(self):
        machine = vista.Machine(self)
        desk.bind_keysyms(self, "eacute")
        change = desk.Display(self, machine, args=("/A",))
        desk.wait_for(lambda: dialog_open(CHANGE_TITLE), what="the password-change dialog")
        desk.xdotool("type", "sesame")
        desk.xdotool("key", "Tab")
        desk.xdotool("type", "sesamf")
        desk.xdotool("key", "Return")
        time.sleep(0.5)
        self.assertTrue(change.running(), "two different passwords closed the dialog")
        self.assertTrue(dialog_open(CHANGE_TITLE))
        self.assertNotIn("ScreenSavePasswordHash", machine.registry_text())
        # The fields were emptied and the first has the keyboard again. A letter beyond ASCII
        # is stored as the programs' ANSI byte (é is 0xE9), as a script would give it.
        desk.xdotool("type", "open sésame")
        desk.xdotool("key", "Tab")
        desk.xdotool("type", "open sésame")
        desk.xdotool("key", "Return")
        self.assertEqual(change.wait_exit(), 0)
        registry = machine.registry_text()
        self.assertIn("ScreenSavePasswordHash", registry)
        self.assertIn('"ScreenSaveUsePassword"=dword:00000001', registry)
        self.assertNotIn("sésame", registry)
        # The headless display accepts the password typed on the desktop.
        self.assertTrue(headless_check(machine, "open sésame"))

    def test_a_set_password_is_asked_for_before_it_changes(self):
        machine = vista.Machine(self)
        desk.set_password(machine, "hunter2")
        before = machine.registry_text()
        # Three fields: the old password first. A wrong one says so and changes nothing.
        change = desk.Display(self, machine, args=("/A",))
        dialog = desk.wait_for(lambda: desk.windows("--onlyvisible", "--name", CHANGE_TITLE),
                               what="the password-change dialog")
        for field in ("hunter3", "new-one", "new-one"):
            desk.xdotool("type", field)
            desk.xdotool("key", "Tab")
        desk.xdotool("key", "Return")  # OK has the focus after the third field
        # The error box, titled as the dialog was.
        desk.wait_for(lambda: set(desk.windows("--onlyvisible", "--name", CHANGE_TITLE)) -
                      set(dialog), what="the error box")
        time.sleep(0.3)
        desk.xdotool("key", "Return")  # its OK
        self.assertEqual(change.wait_exit(), 0)
        self.assertEqual([r["result"] for r in change.records("call")], [86])
        self.assertEqual([r["text"] for r in change.records("message")],
                         ["The old password is not correct. The password has not been changed."])
        self.assertEqual(machine.registry_text(), before)
        # The right one changes it.
        change = desk.Display(self, machine, args=("/A",))
        desk.wait_for(lambda: dialog_open(CHANGE_TITLE), what="the password-change dialog")
        for field in ("hunter2", "new-one", "new-one"):
            desk.xdotool("type", field)
            desk.xdotool("key", "Tab")
        desk.xdotool("key", "Return")
        self.assertEqual(change.wait_exit(), 0)
        self.assertEqual([r["result"] for r in change.records("call")], [0])
        self.assertTrue(headless_check(machine, "new-one"))
        for secret in ("hunter2", "hunter3", "new-one"):
            self.assertNotIn(secret, machine.registry_text())
            self.assertNotIn(secret, change.stderr())


def headless_check(machine, password):
    """Whether a headless display accepts `password`."""
    script = os.path.join(machine.root, "check.txt")
    trace = os.path.join(machine.root, "check.jsonl")
    with open(script, "wb") as f:
        f.write(f"answer message OK\nanswer password {password}\nat 2000 key down 65\n"
                "end 10000\n".encode("latin-1"))
    proc = subprocess.run([desk.VISTALOOP, "/S"], capture_output=True, timeout=120,
                          env=machine.env(VISTA_SCRIPT=script, VISTA_TRACE=trace))
    check = vista.Run(proc, trace)
    assert check.code == 0, check.stderr
    return check.first("call", fn="VerifyScreenSavePwd")["result"] and bool(check.events("exit"))


if __name__ == "__main__":
    vista.main()
