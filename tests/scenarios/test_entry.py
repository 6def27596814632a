"""vistaloop's entry: the argument table, the running-display check, /A and the program's
own name."""

import os
import shutil
import subprocess
import unittest

import vista
from vista import VISTALOOP


def mode_of(run):
    """What a run did: 'show', 'settings', 'password', or None."""
    created = [r["form"] for r in run.events("window", op="create")]
    if "Form1" in created:
        return "show"
    if "Form2" in created:
        return "settings"
    if run.events("library", op="load"):
        return "password"
    return None


class ArgumentTable(unittest.TestCase):
    def test_each_argument_form(self):
        m = vista.Machine(self)
        cases = [
            (["/S"], "show"), (["/s"], "show"),
            (["/S:123"], None), (["/S123"], None), (["-S"], None), (["/"], None), ([], None),
            (["/P", "123"], None), (["/p:123"], None), (["/x"], None),
            (["/c"], "settings"), (["/C:123"], "settings"), (["/Cx"], "settings"),
            (["/c", "123"], "settings"),
            (["/a"], "password"), (["/A:123"], "password"), (["/a", "123"], "password"),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                run = m.run(args, script="answer newpassword cancel\nanswer message OK\n"
                                         "end 3000\n")
                self.assertEqual(run.code, 0, run.stderr)
                self.assertEqual(mode_of(run), expected)
                self.assertEqual(run.first("start")["args"], args)
                ends_by_itself = expected not in ("show", "settings")
                self.assertEqual(run.records[-1]["ev"], "exit" if ends_by_itself else "end")

    def test_password_change_gets_a_null_owner(self):
        m = vista.Machine(self)
        for args in (["/A:123"], ["/a", "123"]):
            run = m.run(args, script="answer newpassword cancel\n")
            call = run.first("call", fn="PwdChangePasswordA")
            self.assertEqual(call["args"], ["SCRSAVE", 0, 0, 0])
            self.assertEqual(run.first("library", op="load")["path"],
                             "C:\\WINDOWS\\SYSTEM\\MPR.DLL")
            self.assertEqual(len(run.events("library", op="free")), 1)


class RunningDisplay(unittest.TestCase):
    def write_entry(self, m, pid, cls="TForm1", title="marovane"):
        m.write_text("run/windows/test-entry", f"class={cls}\ntitle={title}\npid={pid}\n")

    def test_a_listed_display_makes_every_argument_do_nothing(self):
        m = vista.Machine(self)
        self.write_entry(m, os.getpid())
        for args in (["/S"], ["/c"], ["/a"], ["/p"], []):
            with self.subTest(args=args):
                run = m.run(args)
                self.assertEqual(run.code, 0)
                self.assertEqual(run.evs(), ["start", "exit"])

    def test_entries_of_gone_processes_and_other_windows_are_ignored(self):
        m = vista.Machine(self)
        gone = subprocess.Popen(["true"])
        gone.wait()
        for pid, cls, title in ((gone.pid, "TForm1", "marovane"),
                                (os.getpid(), "TForm2", "marovane"),
                                (os.getpid(), "TForm1", "other")):
            with self.subTest(pid=pid, cls=cls, title=title):
                self.write_entry(m, pid, cls, title)
                run = m.run(["/S"], script="end 10\n")
                self.assertEqual(mode_of(run), "show")

    def test_a_running_display_lists_itself_and_a_second_start_refuses(self):
        m = vista.Machine(self)
        m.write_config(pictures={1: "C:\\pics\\a.bmp"})
        m.write_windows_file("C:\\pics\\a.bmp", vista.bitmap_bytes(4, 4))
        # The trace goes into a pipe that the test stops reading: the display then waits,
        # still on the screen, while the test looks.
        fifo = os.path.join(m.root, "trace.fifo")
        os.mkfifo(fifo)
        script = os.path.join(m.root, "hold.txt")
        with open(script, "w") as f:
            f.write("".join(f"at {i} dump\n" for i in range(1, 400)) + "end 500\n")
        first = subprocess.Popen([VISTALOOP, "/S"],
                                 env=m.env(VISTA_TRACE=fifo, VISTA_SCRIPT=script))
        with open(fifo, "rb") as trace:
            for line in trace:
                if b'"ev":"window"' in line and b'"op":"create"' in line:
                    break
            folder = m.path("run/windows")
            entries = os.listdir(folder)
            self.assertEqual(len(entries), 1)
            with open(os.path.join(folder, entries[0])) as f:
                text = f.read()
            self.assertIn("class=TForm1\n", text)
            self.assertIn("title=marovane\n", text)
            self.assertIn(f"pid={first.pid}\n", text)
            second = m.run(["/S"])
            self.assertEqual(second.evs(), ["start", "exit"])
            trace.read()
        self.assertEqual(first.wait(timeout=60), 0)
        self.assertEqual(os.listdir(folder), [])


class PasswordLibrary(unittest.TestCase):
    def test_missing_library_or_system_directory(self):
        m = vista.Machine(self)
        os.unlink(m.linux("C:\\WINDOWS\\SYSTEM\\MPR.DLL"))
        run = m.run(["/A"])
        self.assertEqual(run.code, 0)
        self.assertFalse(run.first("library", op="load")["ok"])
        self.assertEqual(run.events("call"), [])
        self.assertEqual(run.events("library", op="free"), [])

        m2 = vista.Machine(self, machine_ini="[Machine]\nSystemDir=\n")
        run = m2.run(["/A"])
        load = run.first("library", op="load")
        self.assertEqual(load["path"], "MPR.DLL")
        self.assertFalse(load["ok"])


class ProgramName(unittest.TestCase):
    def test_my_saver_scr_reads_my_ini(self):
        m = vista.Machine(self)
        exe = m.linux("C:\\WINDOWS\\my.saver.scr")
        shutil.copy(VISTALOOP, exe)
        m.write_windows_file("C:\\pics\\a.bmp", vista.bitmap_bytes(4, 4))
        m.write_config(name="my.ini", options={"Time": 8}, pictures={1: "C:\\pics\\a.bmp"})
        run = m.run(["/S"], script="at 10 dump\nend 20\n", exe=exe)
        self.assertEqual(run.first("start")["exe"], "C:\\WINDOWS\\my.saver.scr")
        state = run.dump()["state"]
        self.assertEqual(state["ConfigPath"], "C:\\WINDOWS\\my.ini")
        self.assertEqual(state["PictureInterval"], 8000)
        self.assertEqual(run.events("message"), [])


if __name__ == "__main__":
    vista.main()
