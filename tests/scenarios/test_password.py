"""The password: changed with /A (kept only as a salted hash), asked for when the display
ends on a Windows 9x machine, never shown or stored in clear."""

import os
import re
import unittest

import vista

SECRET = "Corvid-Tangent-77"


class PasswordChange(unittest.TestCase):
    def test_a_new_password_is_kept_as_a_hash(self):
        m = vista.Machine(self)
        run = m.run(["/A"], script=f"answer newpassword {SECRET}\n")
        self.assertEqual(run.code, 0)
        self.assertEqual(run.first("call", fn="PwdChangePasswordA")["result"], 0)
        reg = m.registry_text()
        self.assertIn("[HKEY_CURRENT_USER\\Control Panel\\desktop]", reg)
        self.assertIn('"ScreenSaveUsePassword"=dword:00000001', reg)
        self.assertRegex(reg, r'"ScreenSavePasswordHash"="\$y\$[^"]+"')
        for text in (reg, run.raw, run.stdout, run.stderr):
            self.assertNotIn(SECRET, text)
        for root, _, files in os.walk(m.folder):
            for name in files:
                with open(os.path.join(root, name), "rb") as f:
                    self.assertNotIn(SECRET.encode(), f.read(), name)

    def test_an_empty_password_removes_it_and_cancel_changes_nothing(self):
        m = vista.Machine(self)
        m.run(["/A"], script=f"answer newpassword {SECRET}\n")
        before = m.registry_text()
        # A password is set: the dialog takes the old one first.
        run = m.run(["/A"], script=f"answer password {SECRET}\nanswer newpassword cancel\n")
        self.assertEqual(run.first("call")["result"], 1223)
        self.assertEqual(m.registry_text(), before)
        run = m.run(["/A"], script=f"answer password {SECRET}\nanswer newpassword\n")
        self.assertEqual(run.first("call")["result"], 0)
        reg = m.registry_text()
        self.assertIn('"ScreenSaveUsePassword"=dword:00000000', reg)
        self.assertNotIn("ScreenSavePasswordHash", reg)

    def test_a_set_password_is_changed_only_by_who_knows_it(self):
        m = vista.Machine(self)
        m.run(["/A"], script=f"answer newpassword {SECRET}\n")
        before = m.registry_text()
        cases = [  # (script, result, changed)
            ("answer password wrong\nanswer newpassword other\nanswer message OK\n", 86, False),
            ("answer password\nanswer newpassword other\nanswer message OK\n", 86, False),
            ("answer password cancel\nanswer newpassword other\n", 1223, False),
            (f"answer password {SECRET}\nanswer newpassword Second-Secret\n", 0, True),
        ]
        for script, result, changed in cases:
            with self.subTest(script=script):
                run = m.run(["/A"], script=script)
                self.assertEqual(run.code, 0, run.records[-3:])
                self.assertEqual(run.first("call", fn="PwdChangePasswordA")["result"], result)
                self.assertEqual(m.registry_text() != before, changed)
                if result == 86:
                    self.assertEqual(
                        [(r["kind"], r["title"], r["text"]) for r in run.events("message")],
                        [("error", "Change Password", "The old password is not correct. The "
                          "password has not been changed.")])
                for secret in (SECRET, "Second-Secret", "wrong"):
                    self.assertNotIn(secret, run.raw)
        # The new password is the one the display now asks for.
        m.write_windows_file("C:\\pics\\a.bmp", vista.bitmap_bytes(3, 2))
        m.write_config(options={"Time": 8}, pictures={1: "C:\\pics\\a.bmp"})
        run = m.run(["/S"], script="answer password Second-Secret\nat 500 key down 65\n")
        self.assertEqual(run.first("call", fn="VerifyScreenSavePwd")["result"], True)
        # Without an answer for the old password the dialog is stuck.
        run = m.run(["/A"], script="answer newpassword third\n")
        self.assertEqual((run.code, run.records[-1]["ev"], run.records[-1]["dialog"]),
                         (3, "stuck", "newpassword"))

    def test_the_dialog_needs_an_answer(self):
        m = vista.Machine(self)
        run = m.run(["/A"])
        self.assertEqual(run.code, 3)
        self.assertEqual(run.records[-1]["ev"], "stuck")
        self.assertEqual(run.records[-1]["dialog"], "newpassword")


class EndOfDisplay(unittest.TestCase):
    def machine(self, platform):
        m = vista.Machine(self, machine_ini=f"[Machine]\nPlatform={platform}\n")
        m.write_windows_file("C:\\pics\\a.bmp", vista.bitmap_bytes(3, 2))
        m.write_config(options={"Time": 8}, pictures={1: "C:\\pics\\a.bmp"})
        return m

    def test_first_press_ends_without_password_on_nt(self):
        m = self.machine(2)
        m.run(["/A"], script=f"answer newpassword {SECRET}\n")
        run = m.run(["/S"], script="at 500 move 5 5\nat 600 button up left 5 5\n"
                                   "at 700 key down 65\n")
        self.assertEqual(run.code, 0)
        self.assertEqual(run.records[-1], {"t": 700, "ev": "exit", "code": 0})
        self.assertEqual([r["param"] for r in run.events("spi")], [1, 0])
        self.assertEqual(run.events("call"), [])

    def test_the_right_password_ends_a_9x_display(self):
        m = self.machine(1)
        m.run(["/A"], script=f"answer newpassword {SECRET}\n")
        run = m.run(["/S"], script="answer password wrong\nanswer password cancel\n"
                                   f"answer password {SECRET}\n"
                                   "at 500 key down 65\nat 600 button down right 1 1\n"
                                   "at 700 key down 66 alt\n")
        self.assertEqual(run.code, 0)
        results = [r["result"] for r in run.events("call", fn="VerifyScreenSavePwd")]
        self.assertEqual(results, [False, False, True])
        self.assertEqual(run.records[-1]["t"], 700)
        counts = [r["count"] for r in run.events("cursor")]
        self.assertEqual(counts, [-1, 0, -1, 0, -1, 0, -1])
        self.assertNotIn(SECRET, run.raw)

    def test_no_password_switch_ends_at_once(self):
        m = self.machine(1)
        run = m.run(["/S"], script="at 500 key down 65\n")
        self.assertEqual(run.records[-1], {"t": 500, "ev": "exit", "code": 0})
        self.assertEqual(run.events("call"), [])



class InputThatCounts(unittest.TestCase):
    EVENTS = {
        "move 3 3": False, "button up left 3 3": False, "dblclick left 3 3": False,
        "wheel 120": False, "button up right 3 3": False,
        "key down 65": True, "key up 65": True, "key down 70 alt": True, "key down 121": True,
        "button down left 3 3": True, "button down middle 3 3": True,
        "button down right 3 3": True,
    }

    def test_which_input_ends_the_display_on_both_families(self):
        for platform in (1, 2):
            m = vista.Machine(self, machine_ini=f"[Machine]\nPlatform={platform}\n")
            m.write_windows_file("C:\\pics\\a.bmp", vista.bitmap_bytes(3, 2))
            m.write_config(options={"Time": 8}, pictures={1: "C:\\pics\\a.bmp"})
            for event, ends in self.EVENTS.items():
                with self.subTest(platform=platform, event=event):
                    run = m.run(["/S"], script=f"at 500 {event}\nend 2000\n")
                    self.assertEqual(run.records[-1]["ev"], "exit" if ends else "end")

    def test_one_dialog_at_a_time(self):
        m = vista.Machine(self)
        m.write_windows_file("C:\\pics\\a.bmp", vista.bitmap_bytes(600, 100))
        m.write_config(options={"Time": 8, "Picdis": 7}, pictures={1: "C:\\pics\\a.bmp"})
        m.run(["/A"], script=f"answer newpassword {SECRET}\n")
        # Press and release together, during a slide: the release reaches the dialog, not
        # the display, and so does the slide's next step.
        run = m.run(["/S"], script="answer password wrong\nat 1100 key down 65\n"
                                   "at 1100 key up 65\nend 9000\n")
        self.assertEqual(run.code, 0, run.records[-3:])
        self.assertEqual(len(run.events("call", fn="VerifyScreenSavePwd")), 1)
        self.assertEqual(run.records[-1]["ev"], "end")

    def test_a_switch_that_holds_no_integer_asks_for_the_password(self):
        m = vista.Machine(self, machine_ini="[Machine]\nPlatform=1\n")
        m.write_windows_file("C:\\pics\\a.bmp", vista.bitmap_bytes(3, 2))
        m.write_config(options={"Time": 8}, pictures={1: "C:\\pics\\a.bmp"})
        cases = {'"ScreenSaveUsePassword"="1"': True, '"ScreenSaveUsePassword"=hex:01': True,
                 '"ScreenSaveUsePassword"=dword:00000000': False, "": False}
        for value, asks in cases.items():
            with self.subTest(value=value):
                m.write_text("user.reg", "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Control Panel\\"
                                         f"desktop]\r\n{value}\r\n")
                run = m.run(["/S"], script="answer password\nat 500 key down 65\n")
                self.assertEqual(len(run.events("call")), 1 if asks else 0)
                self.assertEqual(run.records[-1]["ev"], "exit")


if __name__ == "__main__":
    vista.main()
