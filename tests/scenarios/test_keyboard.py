"""The dialogs driven by keys alone, as the scripted `key` actions give them to the frontmost
form: the focus moves by Tab and Shift+Tab and the arrows within a radio group, Space and Enter
press, Escape cancels; the settings dialog and the installer are worked this way."""

import unittest

import vista
from installer_support import NO_PRINTER, Installation, messages
from settings_support import configure, options

TAB, ENTER, SHIFT, ESCAPE, SPACE = 9, 13, 16, 27, 32
LEFT, UP, RIGHT, DOWN = 37, 38, 39, 40


def keys(start, *codes, step=10):
    """Script lines pressing and releasing each key in turn (a tuple holds Shift for its key)."""
    lines, t = [], start
    for code in codes:
        shift = isinstance(code, tuple)
        vk = code[0] if shift else code
        if shift:
            lines.append(f"at {t} key down {SHIFT}")
        lines += [f"at {t} key down {vk}", f"at {t} key up {vk}"]
        if shift:
            lines.append(f"at {t} key up {SHIFT}")
        t += step
    return lines


def focus(run, form, index=-1):
    return vista.form(run.dump(index), form)["focus"]


class SettingsByKeys(unittest.TestCase):
    def machine(self, **opts):
        m = vista.Machine(self)
        m.write_config(options=dict({"Sound": 0, "Seq": 1, "Color": 4, "Picdis": 2, "Time": 8,
                                     "Width": 25, "Height": 25}, **opts))
        return m

    def test_the_focus_walks_the_groups_in_order_and_round(self):
        m = self.machine()
        # The sound choice is disabled (no sound listed): the time group comes first, by its
        # checked button; each Tab goes one group or control further.
        script = ["at 10 dump"]
        t = 20
        for _ in range(7):
            script += keys(t, TAB) + [f"at {t + 5} dump"]
            t += 10
        script += keys(t, (TAB,)) + [f"at {t + 5} dump", f"at {t + 10} click cmdclose"]
        run = configure(m, script)
        self.assertEqual(run.code, 0, run.stderr)
        seen = [vista.form(d, "Form2")["focus"] for d in
                (r for r in run.records if r["ev"] == "dump")]
        self.assertEqual(seen, ["Rad8", "Radseq", "Radcol4", "radpicde", "ScrollBarW",
                                "ScrollBarH", "cmdclose", "Rad8", "cmdclose"])

    def test_arrows_space_and_enter_set_and_save_the_options(self):
        m = self.machine()
        # 1 Minute; Random; the third colours; Slide (round from the first); width 27; height
        # 26; OK.
        script = (keys(10, DOWN, DOWN, TAB, SPACE, DOWN, TAB, UP, TAB, UP, UP, UP,
                       TAB, RIGHT, RIGHT, RIGHT, LEFT, TAB, DOWN, TAB, ENTER)
                  + ["at 1000 dump"])
        run = configure(m, script)
        self.assertEqual(run.code, 0, run.stderr)
        saved = options(m)
        self.assertEqual((saved["Time"], saved["Seq"], saved["Color"], saved["Picdis"],
                          saved["Width"], saved["Height"]), ("4", "0", "3", "7", "27", "26"))
        # The labels showed where each bar stopped after each key, and OK saved what they showed.
        widths = [r["caption"] for r in run.events("control", form="Form2", name="Lblwidth")]
        self.assertEqual(widths, ["26", "27", "28", "27"])
        self.assertEqual(run.events("dump"), [])  # OK ended the program before

    def test_a_held_arrow_moves_at_each_repeat(self):
        m = self.machine()
        # The fourth Tab reaches the width's bar; the arrow held down moves it at its press and
        # at each of the keyboard's repeats.
        script = keys(10, TAB, TAB, TAB, TAB) + [
            f"at 100 key down {RIGHT}", f"at 130 key down {RIGHT} repeat",
            f"at 160 key down {RIGHT} repeat", f"at 200 key up {RIGHT}", "at 210 dump",
            "at 220 click cmdclose"]
        run = configure(m, script)
        self.assertEqual(run.code, 0, run.stderr)
        self.assertEqual(focus(run, "Form2"), "ScrollBarW")
        widths = [r["caption"] for r in run.events("control", form="Form2", name="Lblwidth")]
        self.assertEqual(widths, ["26", "27", "28"])
        self.assertEqual(options(m)["Width"], "28")

    def test_escape_keeps_a_working_dialog_open(self):
        m = self.machine()
        run = configure(m, keys(10, ESCAPE, ENTER) + ["at 100 dump", "at 110 click cmdclose"])
        self.assertEqual(run.code, 0)
        self.assertTrue(vista.form(run.dump(), "Form2")["visible"])
        self.assertEqual(options(m)["Time"], "8")  # Enter on a radio button presses nothing


class KeyActions(unittest.TestCase):
    def test_repeat_marks_only_a_press_and_comes_before_alt(self):
        m = vista.Machine(self)
        m.write_config(options={"Sound": 0, "Time": 8})
        wrong = ["key up 13 repeat", "key down 13 alt repeat", "key down 13 repeat repeat",
                 "key down 13 held"]
        run = configure(m, [f"at {10 + i} {a}" for i, a in enumerate(wrong)] +
                        ["at 20 key down 13 repeat alt", "at 30 click cmdclose"])
        self.assertEqual(run.code, 0, run.stderr)
        self.assertEqual([(r["line"], r["error"]) for r in run.events("script")],
                         [(i + 1, "key down|up <vk> [repeat] [alt]") for i in range(len(wrong))])


class InstallerByKeys(unittest.TestCase):
    def test_i_agree_has_the_focus_and_enter_installs(self):
        m = vista.Machine(self)
        inst = Installation(m)
        inst.standard()
        run = inst.run("\n".join(["at 5 dump"] + keys(10, ENTER) + ["at 50 dump"] +
                                 keys(60, ENTER) + ["at 100 dump"]) + "\n")
        self.assertEqual(focus(run, "Form1", 0), "Button1")
        # The report opened over the agreement window with its list focused; Enter pressed its
        # default button, Return.
        shown = run.dump(1)
        self.assertTrue(vista.form(shown, "Frmcomplete")["visible"])
        self.assertEqual(vista.form(shown, "Frmcomplete")["focus"], "ListBox1")
        self.assertFalse(vista.form(run.dump(2), "Frmcomplete")["visible"])
        self.assertTrue(vista.control(shown, "Frmcomplete", "ListBox1")["items"])

    def test_tab_reaches_print_and_the_error_box_does_not_end_the_program(self):
        m = vista.Machine(self, machine_ini="[Printer]\nDefault=0\n")
        inst = Installation(m)
        inst.standard()
        # I AGREE, I DISAGREE, the help text, Print: Space presses it; Shift+Tab back to the
        # help text, where Tab inserts nothing.
        run = inst.run("answer message OK\n" + "\n".join(
            keys(10, TAB, TAB, TAB, SPACE) + ["at 100 dump"] + keys(110, (TAB,), TAB) +
            ["at 200 dump", "at 210 click BitBtn2"]) + "\n")
        self.assertEqual(run.code, 0, run.stderr)
        self.assertEqual(messages(run), [("exception", NO_PRINTER)])
        self.assertEqual(focus(run, "Form1", 0), "BitBtn1")
        self.assertEqual(focus(run, "Form1", 1), "BitBtn1")
        self.assertEqual(vista.control(run.dump(1), "Form1", "Memo1")["lines"],
                         vista.control(run.dump(0), "Form1", "Memo1")["lines"])


if __name__ == "__main__":
    vista.main()
