"""The agreement window as it opens, and "Print": the job holds the help text as the memo shows
it, edited or not; without a default printer the error box and nothing else."""

import unittest

import vista
from installer_support import FAQ, INSTRUCTION, NO_PRINTER, Installation, control, machine_files

PRINT = "at 10 click BitBtn1\nat 20 dump\nat 30 click BitBtn2\n"


def printed(run):
    return [(r["op"], r.get("text")) for r in run.events("print")]


class AgreementWindow(unittest.TestCase):
    def test_the_window_as_it_opens(self):
        m = vista.Machine(self)
        run = Installation(m).run("at 10 dump\nat 20 click BitBtn2\n")
        shown = run.dump()
        form = vista.form(shown, "Form1")
        self.assertEqual((form["class"], form["title"], form["visible"], form["color"]),
                         ("TForm1", "Installation and Help FAQ", True, [146, 152, 175]))
        report = vista.form(shown, "Frmcomplete")
        self.assertEqual((report["title"], report["visible"]), ("Installing....", False))
        self.assertEqual([c["name"] for c in form["controls"]],
                         ["Button1", "Button2", "Memo1", "Label1", "BitBtn1", "BitBtn2", "Label2",
                          "Image1"])
        # (name, kind, left, top, width, height, caption)
        for name, kind, left, top, width, height, caption in [
                ("Memo1", "TMemo", 16, 10, 515, 275, None),
                ("Label1", "TLabel", 15, 295, 491, 46, INSTRUCTION),
                ("Image1", "TImage", 219, 356, 46, 41, None),
                ("Button2", "TButton", 80, 359, 105, 21, "I DISAGREE"),
                ("Button1", "TButton", 280, 359, 105, 21, "I AGREE"),
                ("BitBtn1", "TBitBtn", 469, 373, 76, 22, "Print"),
                ("Label2", "TLabel", 15, 399, 448, 18, ""),
                ("BitBtn2", "TBitBtn", 469, 401, 76, 22, "OK")]:
            c = control(shown, "Form1", name)
            self.assertEqual((c["kind"], c["left"], c["top"], c["width"], c["height"], c["visible"]),
                             (kind, left, top, width, height, True), name)
            if caption is not None:
                self.assertEqual(c["caption"], caption, name)
        self.assertEqual(control(shown, "Form1", "Memo1")["lines"], FAQ)
        icon = control(shown, "Form1", "Image1")["picture"]
        self.assertEqual((icon["width"], icon["height"]), (32, 32))
        self.assertEqual(control(shown, "Form1", "BitBtn1")["numGlyphs"], 2)
        # What a careless copy of the help text would lose.
        self.assertEqual([i + 1 for i, line in enumerate(FAQ) if line.endswith(" ")],
                         [5, 8, 9, 10, 11, 12, 17, 18, 19, 29, 40, 46, 47, 48])
        self.assertEqual([i + 1 for i, line in enumerate(FAQ) if line == "_" * 70],
                         [14, 21, 26, 32, 37, 43])
        self.assertEqual((len(FAQ), FAQ[0], FAQ[49]), (50, "", ""))


class Printing(unittest.TestCase):
    def test_the_help_text_prints_line_for_line(self):
        m = vista.Machine(self)
        run = Installation(m).run(PRINT)
        self.assertEqual(printed(run),
                         [("start", None)] + [("line", line) for line in FAQ] + [("end", None)])
        self.assertEqual(run.events("message"), [])
        self.assertTrue(vista.form(run.dump(), "Form1")["visible"])

    def test_an_edited_memo_prints_as_the_memo_shows_it(self):
        # The memo shows 89 characters of its 10 pt face on a line (docs/installer.md).
        cases = [
            ("empty first line", "\\nafter it", ["", "after it"]),
            ("a line that fits", "y" * 89, ["y" * 89]),
            ("one long word", "x" * 95, ["x" * 89, "x" * 6]),
            ("breaks after the last blank", "a" * 85 + " " + "b" * 10, ["a" * 85 + " ", "b" * 10]),
            ("blanks at the break hang", "c" * 89 + "  dd", ["c" * 89 + "  ", "dd"]),
            ("several lines", "one\\n\\nthree", ["one", "", "three"]),
        ]
        for label, typed, lines in cases:
            with self.subTest(label):
                m = vista.Machine(self)
                run = Installation(m).run("at 5 type Memo1 " + typed + "\n" + PRINT)
                self.assertEqual(printed(run)[1:-1], [("line", line) for line in lines])

    def test_without_a_default_printer_the_error_box_and_nothing_else(self):
        m = vista.Machine(self, machine_ini="[Printer]\r\nDefault=0\r\n")
        inst = Installation(m)
        before = machine_files(m)
        run = inst.run(PRINT.replace("at 30", "answer message OK\nat 30"))
        self.assertEqual(run.code, 0)
        (box,) = run.events("message")
        self.assertEqual((box["kind"], box["text"], box["buttons"]),
                         ("exception", NO_PRINTER, ["OK"]))
        self.assertEqual(printed(run), [("fail", NO_PRINTER)])
        self.assertEqual(run.events("control"), [])
        shown = run.dump()
        self.assertTrue(vista.form(shown, "Form1")["visible"])
        self.assertEqual(control(shown, "Form1", "Memo1")["lines"], FAQ)
        self.assertEqual(machine_files(m), before)


if __name__ == "__main__":
    vista.main()
