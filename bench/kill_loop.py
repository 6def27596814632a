#!/usr/bin/env python3
"""Kill loop: installs, settings saves and password changes on one machine, each killed
(SIGKILL) at a random moment of its run. After every kill each file the programs write must be
whole: the configuration file one that a complete action made (never half of the installer's
keys or half of a save), the program and the media either missing or whole copies, the
registry whole. At the end, once the temporary files left by the kills are older than a
minute, one more save, install and password change must have removed every one of ours.

    bench/kill_loop.py [kills]    (VISTALOOP and VISTASETUP point at the programs; default
                                   build/; tests/scenarios/test_kill_loop.py runs a short loop)
"""

import filecmp
import os
import random
import re
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "scenarios"))
import vista  # noqa: E402
import installer_support  # noqa: E402

MEDIA = "C:\\BrevmontCD\\"
PICTURES = [f"p{n}.bmp" for n in range(1, 13)]
SOUNDS = ["s1.wav", "s2.wav"]
INI = "C:\\WINDOWS\\vistaloop.ini"
PROGRAM = "C:\\WINDOWS\\vistaloop.scr"

# (Sound, Seq, Color, Picdis, Time) of each file a complete action leaves.
INSTALLED = ("1", "0", "4", "2", "2")
SAVED = ("0", "1", "1", "1", "1")
CREATED = ("0", None, "4", "4", "2")

INSTALL = ("answer message OK\nat 10 click Button1\nat 30 close Frmcomplete\n"
           "at 50 click BitBtn2\n")
SAVE = ("at 5 click Radsndof\nat 6 click Radseq\nat 7 click Radcol1\nat 8 click radpicst\n"
        "at 9 click Radtime1\nat 10 click cmdclose\n")
# Once a password is set, a change first asks for it (the same one each time here).
PASSWORD = "answer password Corvid-Tangent-77\nanswer newpassword Corvid-Tangent-77\n"

TEMPORARY = re.compile(r"^\..*\.vista-new-[A-Za-z0-9]{6}$")


class _Holder:
    def __init__(self):
        self.cleanups = []

    def addCleanup(self, fn, *args):
        self.cleanups.append((fn, args))

    def id(self):
        return "kill_loop"


class KillLoop:
    def __init__(self, seed=1):
        self.rng = random.Random(seed)
        self.holder = _Holder()
        self.m = vista.Machine(self.holder)
        self.inst = installer_support.Installation(self.m)
        for name in PICTURES + SOUNDS:
            self.inst.file(name, self.rng.randbytes(200_000))
        # The real program, so that its copy (a temporary of many megabytes) gets killed too.
        with open(vista.VISTALOOP, "rb") as f:
            self.inst.file("vistaloop.scr", f.read())
        os.chmod(os.path.join(self.inst.dir, "vistaloop.scr"), 0o755)
        self.inst.manifest(pictures=PICTURES, sounds=SOUNDS)
        self.problems = []
        self.kills = 0
        self.durations = {}

    def close(self):
        for fn, args in self.holder.cleanups:
            fn(*args)

    # ---- runs ----

    def command(self, action):
        if action == "install":
            return [self.inst.exe], INSTALL
        if action == "save":
            return [vista.VISTALOOP, "/C"], SAVE
        return [vista.VISTALOOP, "/A"], PASSWORD

    def start(self, action):
        exe, script = self.command(action)
        path = os.path.join(self.m.root, "kill-script.txt")
        with open(path, "w") as f:
            f.write(script)
        return subprocess.Popen(exe, env=self.m.env(VISTA_SCRIPT=path),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def complete(self, action):
        began = time.monotonic()
        proc = self.start(action)
        code = proc.wait(timeout=120)
        if code != 0:
            self.problems.append(f"a complete {action} ended with {code}")
        return time.monotonic() - began

    def killed(self, action):
        proc = self.start(action)
        time.sleep(self.rng.uniform(0, self.durations[action] * 1.1))
        proc.send_signal(signal.SIGKILL)
        proc.wait(timeout=120)
        self.kills += 1

    # ---- what must hold after every kill ----

    def check(self, after):
        self.check_configuration(after)
        self.check_copies(after)
        self.check_registry(after)

    def check_configuration(self, after):
        path = self.m.linux(INI)
        if not os.path.exists(path):
            return
        with open(path, "rb") as f:
            data = f.read()
        sections = {}
        current = None
        lines = data.decode("latin-1").split("\r\n")[:-1]
        for line in lines:
            if line.startswith("["):
                current = sections.setdefault(line[1:-1], [])
            elif current is not None and "=" in line:
                current.append(tuple(line.split("=", 1)))
        problem = None
        if not data.endswith(b"\r\n") or set(sections) != {"Options", "JpegConfig", "WavConfig"}:
            problem = f"sections {sorted(sections)}"
        else:
            for section, names in (("JpegConfig", PICTURES), ("WavConfig", SOUNDS)):
                keys = [k for k, _ in sections[section]]
                values = [v for _, v in sections[section]]
                installed = [MEDIA + n for n in names] + ["Null"] * (500 - len(names))
                if keys != [f"Name{n}" for n in range(1, 501)]:
                    problem = f"{section} has {len(keys)} keys"
                elif values not in (["Null"] * 500, installed):
                    problem = f"{section} is half written"
            options = dict(sections["Options"])
            state = tuple(options.get(k) for k in ("Sound", "Seq", "Color", "Picdis", "Time"))
            if state not in (INSTALLED, SAVED, CREATED):
                problem = f"options {state}"
        if problem:
            self.problems.append(f"after a killed {after}: the configuration file: {problem}")

    def check_copies(self, after):
        pairs = [(os.path.join(self.inst.dir, n), self.m.linux(MEDIA + n))
                 for n in PICTURES + SOUNDS]
        pairs.append((os.path.join(self.inst.dir, "vistaloop.scr"), self.m.linux(PROGRAM)))
        for source, target in pairs:
            if os.path.exists(target) and not filecmp.cmp(source, target, shallow=False):
                self.problems.append(f"after a killed {after}: {target} is not a whole copy")

    def check_registry(self, after):
        with open(self.m.path("user.reg"), "rb") as f:
            text = f.read().decode("latin-1")
        whole = text.startswith("REGEDIT4\r\n") and text.endswith("\r\n") and (
            "ScreenSavePasswordHash" not in text or
            re.search(r'"ScreenSavePasswordHash"="\$y\$[^"\r\n]+"\r\n', text))
        if not whole:
            self.problems.append(f"after a killed {after}: user.reg is not whole")

    def temporaries(self):
        found = []
        for folder, _, files in os.walk(self.m.folder):
            found += [os.path.join(folder, n) for n in files if TEMPORARY.match(n)]
        return found

    # ---- the loop ----

    def run(self, kills):
        for action in ("install", "save", "password"):
            self.durations[action] = self.complete(action)
        actions = ("install", "save", "password")
        while self.kills < kills:
            action = self.rng.choice(actions)
            # Now and then there is something to copy again, or a file to create afresh.
            if action == "install" and self.rng.random() < 0.3:
                for n in self.rng.sample(PICTURES + SOUNDS + ["vistaloop.scr"], 3):
                    target = self.m.linux(PROGRAM if n == "vistaloop.scr" else MEDIA + n)
                    if os.path.exists(target):
                        os.unlink(target)
            if action == "save" and self.rng.random() < 0.2 and os.path.exists(self.m.linux(INI)):
                os.unlink(self.m.linux(INI))
            self.killed(action)
            self.check(action)
        left = self.temporaries()
        # What the kills left is a minute older when the next runs come.
        for path in left:
            os.utime(path, (time.time() - 120, time.time() - 120))
        os.unlink(self.m.linux(MEDIA + PICTURES[0]))  # so that the media folder is written
        for action in ("install", "save", "password"):
            self.complete(action)
        self.check("complete run")
        remaining = self.temporaries()
        if remaining:
            self.problems.append(f"temporary files of ours left after the last run: {remaining}")
        return left


def main():
    kills = int(sys.argv[1]) if len(sys.argv) > 1 else 2000
    build = os.path.join(HERE, "..", "build")
    vista.VISTALOOP = os.environ.get("VISTALOOP", os.path.join(build, "vistaloop"))
    installer_support.VISTASETUP = os.environ.get("VISTASETUP", os.path.join(build, "vistasetup"))
    loop = KillLoop()
    try:
        began = time.monotonic()
        left = loop.run(kills)
        print(f"{loop.kills} kills in {time.monotonic() - began:.0f} s; "
              f"{len(left)} temporary files left by them, all removed by the next writes"
              if not loop.problems else f"{loop.kills} kills")
        for p in loop.problems[:20]:
            print("PROBLEM:", p)
        return 1 if loop.problems else 0
    finally:
        loop.close()


if __name__ == "__main__":
    sys.exit(main())
