"""--help and --version of both programs, and what a run that ends at once leaves behind:
nothing, not even a new machine folder or the folders above it; a relative XDG_DATA_HOME
ignored."""

import os
import pwd
import shutil
import subprocess
import tempfile
import unittest

import vista
from vista import VISTALOOP

VISTASETUP = os.environ.get("VISTASETUP", "vistasetup")
PROGRAMS = {"vistaloop": VISTALOOP, "vistasetup": VISTASETUP}


class Scratch(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="vista-cli-")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.folder = os.path.join(self.root, "machine")

    def env(self, **extra):
        """No display, no back end asked for: what a person's terminal without X has."""
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "VISTA_BACKEND", "VISTA_SCRIPT",
                            "VISTA_TRACE", "XDG_DATA_HOME")}
        env["VISTA_MACHINE"] = self.folder
        env.update(extra)
        return env

    def run_program(self, exe, args, **env):
        return subprocess.run([exe] + args, capture_output=True, text=True, env=self.env(**env),
                              timeout=60)


class InfoSwitches(Scratch):
    def test_help_tells_switches_environment_machine_folder_and_docs(self):
        switches = {"vistaloop": ["/S", "/C", "/A"], "vistasetup": []}
        for name, exe in PROGRAMS.items():
            with self.subTest(program=name):
                proc = self.run_program(exe, ["--help"])
                self.assertEqual((proc.returncode, proc.stderr), (0, ""))
                self.assertTrue(proc.stdout.startswith(f"usage: {name} "), proc.stdout)
                for word in switches[name] + ["--help", "--version", "VISTA_MACHINE", "DISPLAY",
                                              "WAYLAND_DISPLAY", "VISTA_BACKEND", "wayland",
                                              "VISTA_SCRIPT", "VISTA_TRACE", "Documentation:"]:
                    self.assertIn(word, proc.stdout)
                self.assertIn(f"Machine folder: {self.folder}\n", proc.stdout)
                self.assertFalse(os.path.exists(self.folder))

    def test_version_and_where_the_machine_folder_would_be(self):
        for name, exe in PROGRAMS.items():
            with self.subTest(program=name):
                proc = self.run_program(exe, ["--version"])
                self.assertEqual((proc.returncode, proc.stderr), (0, ""))
                self.assertRegex(proc.stdout, rf"^{name} \d+\.\d+\.\d+\n$")
                self.assertFalse(os.path.exists(self.folder))
        # Without VISTA_MACHINE the folder is named from XDG_DATA_HOME, and not made.
        env = self.env(XDG_DATA_HOME=os.path.join(self.root, "data"))
        del env["VISTA_MACHINE"]
        proc = subprocess.run([VISTALOOP, "--help"], capture_output=True, text=True, env=env)
        self.assertIn(f"Machine folder: {self.root}/data/vistaloop\n", proc.stdout)
        self.assertEqual(os.listdir(self.root), [])

    def test_only_the_exact_first_argument_is_an_info_switch(self):
        # Anything else keeps the designed meaning: here all of them end at once, showing
        # nothing, with one line on stderr that names the switch.
        for args in (["--HELP"], ["-h"], ["/x", "--help"], ["--help=all"], ["--versions"]):
            with self.subTest(args=args):
                proc = self.run_program(VISTALOOP, args, VISTA_BACKEND="headless")
                self.assertEqual((proc.returncode, proc.stdout), (0, ""))
                self.assertEqual(proc.stderr, f'vistaloop: unknown switch "{args[0]}" '
                                              "(vistaloop --help lists them)\n")


class WithoutHome(Scratch):
    """Without HOME the home folder is the password database's; without that there is no
    machine folder at all, and never one under /tmp that another user could make first."""

    NO_HOME = ("HOME is not set and the password database gives no home folder for this user "
               "(set VISTA_MACHINE or HOME)")

    def env_without_home(self, **extra):
        env = self.env(**extra)
        for k in ("VISTA_MACHINE", "HOME"):
            env.pop(k, None)
        return env

    def test_the_password_database_gives_the_home_folder(self):
        home = pwd.getpwuid(os.getuid()).pw_dir
        for name, exe in PROGRAMS.items():
            with self.subTest(program=name):
                proc = subprocess.run([exe, "--help"], capture_output=True, text=True,
                                      env=self.env_without_home())
                self.assertIn(f"Machine folder: {home}/.local/share/vistaloop\n", proc.stdout)

    def test_a_user_without_a_home_folder_is_told_and_nothing_is_made(self):
        if os.geteuid() != 0 or not shutil.which("setpriv"):
            self.skipTest("needs root and setpriv")
        uid = next(u for u in range(54321, 60000) if not has_passwd_entry(u))
        as_user = ["setpriv", f"--reuid={uid}", f"--regid={uid}", "--clear-groups"]
        probe = subprocess.run(as_user + [VISTALOOP, "--version"], capture_output=True)
        if probe.returncode != 0:
            self.skipTest("that user cannot run the program here: " + probe.stderr.decode())
        planted = "/tmp/.local/share/vistaloop"
        there_before = os.path.exists(planted)
        script = os.path.join(self.root, "script.txt")
        with open(script, "w") as f:
            f.write("end 10\n")
        os.chmod(self.root, 0o755)
        env = self.env_without_home(VISTA_BACKEND="headless", VISTA_SCRIPT=script)
        for name, args in (("vistaloop", ["/S"]), ("vistaloop", ["/C"]), ("vistaloop", ["/A"]),
                           ("vistasetup", [])):
            with self.subTest(program=name, args=args):
                proc = subprocess.run(as_user + [PROGRAMS[name]] + args, capture_output=True,
                                      text=True, env=env, cwd=self.root, timeout=60)
                self.assertEqual((proc.returncode, proc.stderr),
                                 (2, f"{name}: no machine folder: {self.NO_HOME}\n"))
        proc = subprocess.run(as_user + [VISTALOOP, "--help"], capture_output=True, text=True,
                              env=env, cwd=self.root)
        self.assertIn(f"Machine folder: none: {self.NO_HOME}\n", proc.stdout)
        if not there_before:
            self.assertFalse(os.path.exists(planted))
        self.assertEqual(os.listdir(self.root), ["script.txt"])


def has_passwd_entry(uid):
    try:
        pwd.getpwuid(uid)
        return True
    except KeyError:
        return False


class EndingAtOnce(Scratch):
    def test_a_refusal_leaves_no_new_machine_folder(self):
        for args in ([], ["/P", "123"], ["/S:123"], ["-S"], ["/"]):
            with self.subTest(args=args):
                proc = self.run_program(VISTALOOP, args, VISTA_BACKEND="headless")
                self.assertEqual(proc.returncode, 0, proc.stderr)
                self.assertFalse(os.path.exists(self.folder))

    def test_a_run_that_does_nothing_makes_nothing_in_the_home_folder(self):
        # The default folder, ~/.local/share/vistaloop, in a home that has no ~/.local yet: no
        # argument, an unknown switch, and no display to show on (exit code 2).
        home = os.path.join(self.root, "home")
        os.mkdir(home)
        for args, backend, code in (([], "headless", 0), (["/P"], "headless", 0),
                                    (["/S"], None, 2)):
            with self.subTest(args=args):
                env = self.env(HOME=home)
                del env["VISTA_MACHINE"]
                if backend:
                    env["VISTA_BACKEND"] = backend
                proc = subprocess.run([VISTALOOP] + args, capture_output=True, text=True,
                                      env=env, timeout=60)
                self.assertEqual(proc.returncode, code, proc.stderr)
                self.assertEqual(os.listdir(home), [])

    def test_a_relative_data_home_is_ignored(self):
        # The XDG rules: a relative XDG_DATA_HOME is invalid, so ~/.local/share is used.
        home = os.path.join(self.root, "home")
        os.mkdir(home)
        script = os.path.join(self.root, "cancel.txt")
        with open(script, "w") as f:
            f.write("answer newpassword cancel\n")
        env = self.env(HOME=home, XDG_DATA_HOME="data", VISTA_SCRIPT=script)
        del env["VISTA_MACHINE"]
        proc = subprocess.run([VISTALOOP, "/A"], capture_output=True, text=True, env=env,
                              cwd=self.root, timeout=60)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertTrue(os.path.isfile(os.path.join(home, ".local/share/vistaloop/user.reg")))
        self.assertFalse(os.path.exists(os.path.join(self.root, "data")))

    def test_a_refusal_leaves_an_existing_machine_alone(self):
        m = vista.Machine(self)
        m.write_text("run/windows/test-entry", f"class=TForm1\ntitle=marovane\npid={os.getpid()}\n")
        before = sorted(os.path.relpath(os.path.join(d, f), m.folder)
                        for d, _, files in os.walk(m.folder) for f in files)
        for args in (["/S"], ["/P"], []):
            with self.subTest(args=args):
                run = m.run(args)
                self.assertEqual(run.evs(), ["start", "exit"])
                after = sorted(os.path.relpath(os.path.join(d, f), m.folder)
                               for d, _, files in os.walk(m.folder) for f in files)
                self.assertEqual(after, before)

    def test_a_run_that_does_something_keeps_the_folder_it_made(self):
        script = os.path.join(self.root, "cancel.txt")
        with open(script, "w") as f:
            f.write("answer newpassword cancel\n")
        proc = self.run_program(VISTALOOP, ["/A"], VISTA_SCRIPT=script)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertTrue(os.path.isfile(os.path.join(self.folder, "drive_c/WINDOWS/SYSTEM/MPR.DLL")))


if __name__ == "__main__":
    vista.main()
