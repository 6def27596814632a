"""Every header of ours compiles on its own, included twice (its guard holds), with the flags the
build gives the code of its folder: the toolkits' include paths of a back end's folder, the test
libraries' of tests/unit. The flags come from the build's compile_commands.json."""

import json
import os
import shlex
import subprocess
import tempfile
import unittest
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.realpath(os.environ.get("VISTA_SOURCE_DIR",
                                       os.path.join(os.path.dirname(__file__), "..", "..")))
BUILD = os.path.realpath(os.environ.get("VISTA_BUILD_DIR", os.path.join(ROOT, "build")))
# Always built, so each of their headers must find the flags of its folder.
BUILT = ("platform", "common", "display", "settings", "installer", "tests/unit", "assets")
# Built only in some flavours (the benchmarks not under the sanitizers).
SOMETIMES = ("bench", "tests/printer", "tests/fuzz")
# What only the compiler's output file and dependency list need.
DROPPED_WITH_VALUE = {"-o", "-MF", "-MT", "-MQ", "-c"}
DROPPED = {"-MD", "-MMD"}


def compile_commands():
    """{source file: (folder to run in, arguments)} for the C++ sources the build compiles."""
    with open(os.path.join(BUILD, "compile_commands.json"), encoding="utf-8") as f:
        entries = json.load(f)
    found = {}
    for e in entries:
        source = os.path.realpath(os.path.join(e["directory"], e["file"]))
        if not source.endswith(".cpp"):
            continue
        args = e.get("arguments") or shlex.split(e["command"])
        kept, skip = [], False
        for a in args:
            if skip:
                skip = False
            elif a in DROPPED_WITH_VALUE:
                skip = True
            elif a not in DROPPED and os.path.realpath(os.path.join(e["directory"], a)) != source:
                kept.append(a)
        found.setdefault(source, (e["directory"], kept))
    return found


def headers(folders):
    for folder in folders:
        for base, _, files in os.walk(os.path.join(ROOT, folder)):
            for name in sorted(files):
                if name.endswith(".h"):
                    yield os.path.join(base, name)


def flags_for(header, commands):
    """The command of a source in the header's folder, one that includes the header if any; for a
    folder that holds headers only (platform/backend/), of a source in a folder below it."""
    folder = os.path.dirname(header)
    here = sorted(s for s in commands if os.path.dirname(s) == folder)
    if not here:
        here = sorted(s for s in commands if s.startswith(folder + os.sep))
    name = os.path.relpath(header, ROOT)
    for source in here:
        with open(source, encoding="latin-1") as f:
            text = f.read()
        if f'"{name}"' in text or f'"{os.path.basename(header)}"' in text:
            return commands[source]
    return commands[here[0]] if here else None


def compile_alone(header, flags):
    """The compiler's complaint about a file that includes only `header`, twice; "" when none."""
    directory, args = flags
    unit = f'#include "{header}"\n#include "{header}"\n'
    proc = subprocess.run(args + ["-fsyntax-only", "-x", "c++", "-"], input=unit.encode(),
                          cwd=directory, capture_output=True)
    return "" if proc.returncode == 0 else proc.stderr.decode("utf-8", "replace")


class Headers(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.commands = compile_commands()

    def check(self, folders, required):
        work = []
        for header in headers(folders):
            flags = flags_for(header, self.commands)
            if flags is None:
                if required:
                    work.append((header, None))
                continue
            work.append((header, flags))
        self.assertTrue(work or not required)
        with ThreadPoolExecutor(max_workers=max(1, (os.cpu_count() or 2) // 2)) as pool:
            results = list(pool.map(
                lambda w: (w[0], "no source of its folder is built" if w[1] is None
                           else compile_alone(w[0], w[1])), work))
        failed = [(os.path.relpath(h, ROOT), why) for h, why in results if why]
        self.assertEqual([h for h, _ in failed], [],
                         "\n\n".join(f"{h}:\n{why[:2000]}" for h, why in failed))
        return len(work)

    def test_every_header_compiles_on_its_own(self):
        self.assertGreater(self.check(BUILT, True), 50)  # the tree was found
        self.check(SOMETIMES, False)

    def test_a_header_that_needs_what_it_does_not_include_is_found(self):
        flags = flags_for(os.path.join(ROOT, "platform", "base", "strings.h"), self.commands)
        with tempfile.TemporaryDirectory() as folder:
            cases = [("#pragma once\n#include <string>\ninline std::string A() { return {}; }\n",
                      True),
                     ("#pragma once\ninline std::string A() { return {}; }\n", False),
                     ("inline int B() { return 1; }\n", False)]  # no guard: defined twice
            for text, alone in cases:
                with self.subTest(text=text):
                    header = os.path.join(folder, "case.h")
                    with open(header, "w") as f:
                        f.write(text)
                    self.assertEqual(compile_alone(header, flags) == "", alone)


if __name__ == "__main__":
    unittest.main(verbosity=2)
