"""Every script and command example of README.md and docs/*.md, run as a reader runs it: from
the top of the clone (a view of it whose build/ is the build under test), in a home folder of
the test's own, with the X display of the tests where the page uses the desktop, and both with
and without DISPLAY where the page says that it needs none. A person's keys come from xdotool.

An example is an indented block, or a fenced block without a language or with `sh`; a fenced
block with another language shows a file or an output. An example that cannot run here has a
comment just above it, `<!-- example: not run by the tests: <reason> -->`. Every other example
is claimed by a test below (`@runs`), and one that no test claims fails
test_every_example_is_run_or_says_why."""

import glob
import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

import desk

SOURCE_DIR = os.path.abspath(desk.SOURCE_DIR)
BUILD_DIR = os.path.dirname(os.path.abspath(desk.VISTALOOP))
PAGES = ["README.md"] + sorted(os.path.relpath(p, SOURCE_DIR)
                               for p in glob.glob(os.path.join(SOURCE_DIR, "docs", "*.md")))
NOT_RUN = re.compile(r"^<!-- example: not run by the tests: (.*) -->$")
DISPLAY_CLASS, DISPLAY_TITLE = "TForm1", "^marovane$"
# vistasetup by keys: Enter on I AGREE, then on the report Return, Tab to I DISAGREE, Enter.
INSTALLER_KEYS = ("Return", "Tab", "Return")
# The demo installed headless, for pages that start from an installed demo.
INSTALL_SCRIPT = "at 1000 click Button1\nat 2000 click BitBtn1\nat 3000 click BitBtn2\n"


class Example:
    def __init__(self, page, line, lines, language, fenced, reason):
        self.page, self.line, self.lines = page, line, lines
        self.language, self.fenced, self.reason = language, fenced, reason

    def is_command(self):
        return not self.fenced or self.language in ("", "sh")

    def where(self):
        return f"{self.page}:{self.line} ({self.lines[0]!r})"


def examples():
    """Every code block of the pages, in order."""
    found = []
    for page in PAGES:
        with open(os.path.join(SOURCE_DIR, page), encoding="utf-8") as f:
            lines = f.read().split("\n")

        def reason_above(i):
            j = i - 1
            while j >= 0 and not lines[j].strip():
                j -= 1
            m = NOT_RUN.match(lines[j]) if j >= 0 else None
            return m.group(1).strip() if m else None

        i = 0
        while i < len(lines):
            fence = re.match(r"^```(\S*)\s*$", lines[i])
            if fence:
                end = i + 1
                while not lines[end].startswith("```"):
                    end += 1
                found.append(Example(page, i + 1, lines[i + 1:end], fence.group(1), True,
                                     reason_above(i)))
                i = end + 1
            elif lines[i].startswith("    ") and lines[i].strip() and (i == 0 or
                                                                       not lines[i - 1].strip()):
                end = i
                while end < len(lines) and (lines[end].startswith("    ") or
                                            not lines[end].strip()):
                    end += 1
                block = [line[4:] for line in lines[i:end]]
                while block and not block[-1].strip():
                    block.pop()
                found.append(Example(page, i + 1, block, "", False, reason_above(i)))
                i = end
            else:
                i += 1
    return found


# (page, the start of an example's first line) -> the test that runs it.
RUNNERS = {}


def runs(*claims):
    def register(test):
        for claim in claims:
            RUNNERS[claim] = test.__name__
        return test
    return register


def example(page, start):
    """The lines of the example of `page` whose first line starts with `start`."""
    found = [e for e in examples() if e.page == page and e.lines[0].startswith(start)]
    assert len(found) == 1, f"one example of {page} starting {start!r}: {len(found)}"
    return found[0].lines


def one(lines, prefix):
    found = [line for line in lines if line.startswith(prefix)]
    assert len(found) == 1, f"one line starting {prefix!r} in {lines}"
    return found[0]


class EveryExample(unittest.TestCase):
    def test_every_example_is_run_or_says_why(self):
        claimed = set()
        for e in examples():
            if not e.is_command():
                continue
            claims = [c for c in RUNNERS if c[0] == e.page and e.lines[0].startswith(c[1])]
            if e.reason is not None:
                self.assertTrue(e.reason, f"{e.where()}: a marker without a reason")
                self.assertEqual(claims, [], f"{e.where()} is marked as not run, but is run")
                continue
            self.assertEqual(len(claims), 1, f"{e.where()}: no test runs this example; run it "
                             "in tests/desktop/test_docs.py or mark it (the module's docstring)")
            claimed.add(claims[0])
        self.assertEqual(sorted(set(RUNNERS) - claimed), [], "claims of no example")


class Reader(unittest.TestCase):
    """A reader's shell: a home folder of its own, the clone's view as the current folder."""

    def setUp(self):
        root = tempfile.mkdtemp(prefix="vista-docs-")
        self.addCleanup(shutil.rmtree, root, True)
        self.home = os.path.join(root, "home")
        self.clone = os.path.join(root, "clone")
        os.makedirs(self.home)
        os.makedirs(self.clone)
        for name in os.listdir(SOURCE_DIR):
            if not name.startswith("build") and name != ".git":
                os.symlink(os.path.join(SOURCE_DIR, name), os.path.join(self.clone, name))
        os.symlink(BUILD_DIR, os.path.join(self.clone, "build"))
        tmp = os.path.join(root, "tmp")
        os.makedirs(tmp)
        self.env = dict(os.environ, HOME=self.home, DISPLAY=self.screen(),
                        SDL_AUDIODRIVER="dummy", TMPDIR=tmp)
        for k in ("VISTA_MACHINE", "VISTA_SCRIPT", "VISTA_TRACE", "VISTA_BACKEND",
                  "XDG_DATA_HOME", "WAYLAND_DISPLAY"):
            self.env.pop(k, None)
        if os.path.exists(desk.LSAN_SUPPRESSIONS):
            self.env["LSAN_OPTIONS"] = "suppressions=" + desk.LSAN_SUPPRESSIONS
        self.addCleanup(self.server_screensaver_off)

    def screen(self):
        """The X display the reader's desktop is: the tests' own."""
        return desk.display()

    def server_screensaver_off(self):
        subprocess.run(["xset", "s", "0", "0"], env=self.env, check=False)
        subprocess.run(["xset", "s", "blank"], env=self.env, check=False)

    def without_display(self):
        env = dict(self.env)
        env.pop("DISPLAY", None)
        return env

    def on_path(self, folder):
        self.env["PATH"] = folder + os.pathsep + self.env["PATH"]

    def built_programs_on_path(self):
        """The built programs where a reader who installed them has them: on the PATH."""
        folder = os.path.join(self.home, "bin")
        os.makedirs(folder, exist_ok=True)
        for program in ("vistaloop", "vistasetup"):
            os.symlink(os.path.join(BUILD_DIR, program), os.path.join(folder, program))
        self.on_path(folder)

    def shell(self, line, prelude=(), env=None, cwd=None, quiet=True):
        """Runs a command line as bash runs it, after the shell lines of `prelude`; it must
        succeed, and say nothing on stderr where `quiet`."""
        script = "\n".join(list(prelude) + [line])
        proc = subprocess.run(["bash", "-c", script], env=env or self.env, cwd=cwd or self.clone,
                              capture_output=True, timeout=300)
        self.assertEqual(proc.returncode, 0, f"{line}: {proc.stderr.decode('latin-1')}")
        if quiet:
            self.assertEqual(proc.stderr.decode("latin-1").strip(), "", line)
        return proc.stdout.decode("latin-1")

    def background(self, line, prelude=()):
        """Starts a command line that the page runs in the background ("... &")."""
        self.assertTrue(line.endswith("&"), line)
        return self.start(line[:-1].rstrip(), prelude)

    def start(self, line, prelude=()):
        script = "\n".join(list(prelude) + [line])
        proc = subprocess.Popen(["bash", "-c", script], env=self.env, cwd=self.clone,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                start_new_session=True)

        def stop():
            try:
                os.killpg(proc.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            proc.wait()
        self.addCleanup(stop)
        return proc

    def xset_lines_work(self, lines):
        for line in [one(lines, "xset s 300"), one(lines, "xset s noblank")]:
            self.shell(line)
        state = self.shell("xset q")
        self.assertRegex(state, r"prefer blanking:\s+no")
        self.assertRegex(state, r"timeout:\s+300\s+cycle:\s+0")

    def display_window(self, what):
        return desk.wait_for(
            lambda: sorted(set(desk.windows("--class", DISPLAY_CLASS)) &
                           set(desk.windows("--name", DISPLAY_TITLE))),
            timeout=20, what=what)[0]

    def display_starts_and_ends(self, start):
        """`start()` makes the display start; a key ends it."""
        start()
        window = self.display_window("the display")
        time.sleep(1)
        desk.xdotool("key", "a")
        desk.wait_for(lambda: window not in desk.windows("--class", DISPLAY_CLASS),
                      what="the display to end")

    def install_by_keys(self, proc):
        """Works the installer that `proc` started, as a person does with the keyboard."""
        desk.wait_for(lambda: desk.windows("--name", "^Installation and Help FAQ$"),
                      what="the agreement window")
        desk.xdotool("key", "Return")
        desk.wait_for(lambda: desk.windows("--onlyvisible", "--name", r"^Installing\.\.\.\.$"),
                      what="the report window")
        for key in INSTALLER_KEYS:
            time.sleep(0.3)
            desk.xdotool("key", key)
        self.assertEqual(proc.wait(timeout=20), 0)

    def install_demo_headless(self):
        """The demo installed into the default machine folder, as docs/install.md has it."""
        script = os.path.join(self.home, ".install-demo.txt")
        with open(script, "w") as f:
            f.write(INSTALL_SCRIPT)
        env = dict(self.without_display(), VISTA_BACKEND="headless", VISTA_SCRIPT=script)
        proc = subprocess.run([os.path.join(BUILD_DIR, "demo-install", "vistasetup")], env=env,
                              capture_output=True, timeout=120)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        os.unlink(script)

    def own_media(self, pictures, music):
        """Pictures in `pictures` and waltz.mid in `music`, as a person's folders hold them."""
        os.makedirs(pictures)
        os.makedirs(music)
        subprocess.run([os.environ["MAKE_DEMO_MEDIA"], pictures], check=True, capture_output=True)
        for name in os.listdir(pictures):
            if name.endswith(".mid") and name != "waltz.mid" or name.endswith(".wav"):
                os.unlink(os.path.join(pictures, name))
        os.rename(os.path.join(pictures, "waltz.mid"), os.path.join(music, "waltz.mid"))


class Readme(Reader):
    @runs(("README.md", "cmake --install build --prefix ~/.local --strip"))
    def test_the_install_into_the_home_folder(self):
        self.shell(example("README.md", "cmake --install build")[0])
        local = os.path.join(self.home, ".local")
        proc = subprocess.run([os.path.join(local, "bin/vistaloop"), "--version"],
                              capture_output=True, text=True, env=self.env)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertTrue(os.access(os.path.join(local, "lib/vistaloop/demo/vistasetup"), os.X_OK))
        self.assertFalse(os.path.exists(os.path.join(local, "share/vistaloop")))

    @runs(("README.md", "scripts/make-installation.sh -o ~/my-install"),
          ("README.md", "xautolock -time 5"), ("README.md", "xset s 300 0"))
    def test_using_it_as_the_screensaver(self):
        self.built_programs_on_path()
        self.own_media(os.path.join(self.home, "Pictures", "Holiday"),
                       os.path.join(self.home, "Music"))
        lines = example("README.md", "scripts/make-installation.sh")
        self.shell(one(lines, "scripts/make-installation.sh"))
        setup = self.start(one(lines, "~/my-install/vistasetup"))
        self.install_by_keys(setup)
        installed = os.path.join(self.home, ".local/share/vistaloop/drive_c/WINDOWS")
        self.assertTrue(os.path.isfile(os.path.join(installed, "vistaloop.ini")))

        lines = example("README.md", "xset s 300 0")
        self.xset_lines_work(lines)
        self.background(one(lines, "xss-lock"))
        time.sleep(1)
        self.display_starts_and_ends(lambda: self.shell("xset s activate"))
        self.shell("xset s reset")

        self.background(example("README.md", "xautolock -time 5")[0])
        time.sleep(1)
        self.display_starts_and_ends(lambda: self.shell("xautolock -locknow"))


class DesktopPage(Reader):
    @runs(("docs/desktop.md", "VISTALOOP=vistaloop"), ("docs/desktop.md", "xautolock -time 5"),
          ("docs/desktop.md", "xset s 300 0"))
    def test_running_it_as_the_desktops_screensaver(self):
        # The built program where the page expects it (on the PATH, and as the menu entry's
        # example names it), and a machine with pictures there.
        for folder in ("bin", os.path.join("vistaloop", "build")):
            os.makedirs(os.path.join(self.home, folder))
            os.symlink(os.path.abspath(desk.VISTALOOP),
                       os.path.join(self.home, folder, "vistaloop"))
        self.on_path(os.path.join(self.home, "bin"))
        machine = desk.demo_machine(self, {"Sound": 0, "Seq": 1, "Color": 4, "Picdis": 2,
                                           "Time": 8})
        os.makedirs(os.path.join(self.home, ".local", "share"))
        os.symlink(machine.folder, os.path.join(self.home, ".local/share/vistaloop"))
        prelude = example("docs/desktop.md", "VISTALOOP=")

        lines = example("docs/desktop.md", "xset s 300 0")
        self.xset_lines_work(lines)
        self.background(one(lines, "xss-lock"), prelude)
        time.sleep(1)
        self.display_starts_and_ends(lambda: self.shell("xset s activate"))
        self.shell("xset s reset")

        self.background(example("docs/desktop.md", "xautolock -time 5")[0], prelude)
        time.sleep(1)
        self.display_starts_and_ends(lambda: self.shell("xautolock -locknow"))

        # The menu entry's command, with the page's example home replaced by the test's.
        entry = [e for e in examples() if e.page == "docs/desktop.md" and e.language == "ini"]
        exec_line = one(entry[0].lines, "Exec=")[len("Exec="):]
        settings = subprocess.Popen(exec_line.replace("/home/me", self.home).split(),
                                    env=self.env, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: settings.poll() is None and (settings.kill(), settings.wait()))
        desk.wait_for(lambda: desk.windows("--name", "^Screensaver Settings/Options$"),
                      what="the settings dialog from the menu entry")
        for _ in range(6):
            desk.xdotool("key", "Tab")
        desk.xdotool("key", "Return")  # OK
        self.assertEqual(settings.wait(timeout=20), 0)


class InstallPage(Reader):
    @runs(("docs/install.md", "cmake --install build --prefix ~/.local"),
          ("docs/install.md", "~/.local/lib/vistaloop/demo/vistasetup"))
    def test_into_a_prefix_then_the_demo_from_any_folder(self):
        for line in example("docs/install.md", "cmake --install build"):
            self.shell(line)
        # "~/.local/bin must be on the PATH, as it is on Debian once it exists".
        self.on_path(os.path.join(self.home, ".local/bin"))
        lines = example("docs/install.md", "~/.local/lib/vistaloop/demo/vistasetup")
        # "from any folder": the commands that follow run in one of the reader's own.
        self.clone = os.path.join(self.home, "somewhere")
        os.makedirs(self.clone)
        self.install_by_keys(self.start(one(lines, "~/.local/lib/vistaloop/demo/vistasetup")))
        machine = os.path.join(self.home, ".local/share/vistaloop")
        pictures = os.listdir(os.path.join(machine, "drive_c/BrevmontCD"))
        self.assertIn("sunrise.jpg", pictures)
        self.display_starts_and_ends(lambda: self.start(one(lines, "vistaloop /S")))
        env = dict(self.env, MANPAGER="cat", MANWIDTH="80", LC_ALL="C")
        # The scratch home's long paths leave troff lines it cannot adjust: it says so.
        page = self.shell(one(lines, "man vistaloop"), env=env, quiet=False)
        self.assertIn("vistaloop - a picture-and-sound screensaver", page)


class InstallerPage(Reader):
    @runs(("docs/installer.md", "scripts/make-installation.sh -o ~/holiday-saver"))
    def test_making_an_installation_from_your_own_files(self):
        self.own_media(os.path.join(self.home, "Pictures", "Holiday"),
                       os.path.join(self.home, "Music"))
        self.shell(example("docs/installer.md", "scripts/make-installation.sh -o")[0],
                   env=self.without_display())
        made = os.path.join(self.home, "holiday-saver")
        self.assertEqual(sorted(n for n in os.listdir(made) if not n.endswith((".jpg", ".bmp",
                                                                                ".mid"))),
                         ["Holiday.scr", "Quillora.ini", "vistasetup"])
        with open(os.path.join(made, "Quillora.ini"), encoding="latin-1", newline="") as f:
            manifest = f.read()
        self.assertIn("Iniin=Holiday.ini\r\n", manifest)
        self.assertIn("=waltz.mid\r\n", manifest)


class HarnessPages(Reader):
    """The harness's examples say they need no display: with DISPLAY set or not, the same."""

    def records(self, path):
        with open(path, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]

    @runs(("docs/harness.md", "printf 'answer message OK"))
    def test_the_harness_example(self):
        lines = example("docs/harness.md", "printf 'answer message OK")
        for env in (self.env, self.without_display()):
            with self.subTest(DISPLAY=env.get("DISPLAY")):
                for line in lines:
                    # The fresh machine's display says on stderr that it has no configuration.
                    self.shell(line, env=env, quiet=False)
                trace = self.records(os.path.join(self.clone, "trace.jsonl"))
                self.assertEqual([r["ev"] for r in trace if r["ev"] in ("start", "message",
                                                                         "snapshot", "end")],
                                 ["start", "message", "snapshot", "end"])
                self.assertTrue(next(r for r in trace if r["ev"] == "snapshot")["ok"])
                self.assertTrue(os.path.isfile(os.path.join(self.clone, "screen.png")))
                for name in ("trace.jsonl", "screen.png", "run.txt"):
                    os.unlink(os.path.join(self.clone, name))

    @runs(("docs/settings.md", "answer file"), ("docs/settings.md", "VISTA_BACKEND=headless"))
    def test_the_settings_script(self):
        self.built_programs_on_path()
        script = example("docs/settings.md", "answer file")
        line = example("docs/settings.md", "VISTA_BACKEND=headless")[0]
        for env in (self.env, self.without_display()):
            with self.subTest(DISPLAY=env.get("DISPLAY")):
                shutil.rmtree(os.path.join(self.home, ".local"), True)
                self.install_demo_headless()
                work = os.path.join(self.home, "work")
                os.makedirs(work, exist_ok=True)
                with open(os.path.join(work, "settings.txt"), "w") as f:
                    f.write("\n".join(script) + "\n")
                self.shell(line, env=env, cwd=work)
                trace = self.records(os.path.join(work, "trace.jsonl"))
                self.assertEqual([r for r in trace if r["ev"] in ("script", "stuck")], [])
                self.assertEqual(trace[-1], {"t": 70, "ev": "exit", "code": 0})
                self.assertEqual([r["form"] for r in trace if r["ev"] == "window" and
                                  r["op"] in ("show", "hide") and r["modal"]],
                                 ["frmdisc", "frmdisc"])
                ini = os.path.join(self.home,
                                   ".local/share/vistaloop/drive_c/WINDOWS/vistaloop.ini")
                with open(ini, encoding="latin-1") as f:
                    text = f.read()
                pictures = text.split("[JpegConfig]", 1)[1].split("[", 1)[0]
                self.assertIn("Name1=Null", pictures)  # the first removed
                self.assertRegex(pictures, r"Name\d+=C:\\BrevmontCD\\sunrise\.jpg")
                self.assertRegex(text, r"(?m)^Width=640\r?$")
                os.unlink(os.path.join(work, "trace.jsonl"))


if __name__ == "__main__":
    unittest.main()
