"""The layers hold: no model reaches a back end or a toolkit, the programs' code sees only its
own folders and the platform, and only a program's main ends the process (docs/hacking.md)."""

import os
import re
import unittest

ROOT = os.environ.get("VISTA_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
TOOLKITS = re.compile(r'#include\s*<(FL/|SDL|X11/|cups/|wayland-|xkbcommon/|fontconfig)')
OUR_INCLUDE = re.compile(r'#include\s*"([^"]+)"')
ENDS_PROCESS = re.compile(r'(?<![\w.>:])(?:std::|::)?(?:exit|_exit|_Exit|abort|quick_exit)\s*\(')


def sources(*folders):
    for folder in folders:
        for base, _, files in os.walk(os.path.join(ROOT, folder)):
            for name in files:
                if name.endswith((".h", ".cpp")):
                    path = os.path.join(base, name)
                    with open(path, encoding="latin-1") as f:
                        yield os.path.relpath(path, ROOT), f.read()


def code_lines(text):
    """The lines of a file without its comments and string literals."""
    text = re.sub(r'/\*.*?\*/', '', text, flags=re.S)
    for line in text.splitlines():
        line = re.sub(r'"(\\.|[^"\\])*"', '""', line)
        yield line.split("//")[0]


class Layers(unittest.TestCase):
    def test_only_back_ends_and_the_run_s_assembly_include_a_back_end(self):
        found = []
        for path, text in sources("platform", "common", "display", "settings", "installer"):
            if path.startswith(("platform/backend/", "platform/program/")):
                continue
            for inc in OUR_INCLUDE.findall(text):
                if inc.startswith("platform/backend/"):
                    found.append(f"{path}: {inc}")
        self.assertEqual(found, [])

    def test_no_toolkit_outside_the_back_ends(self):
        found = [path for path, text in
                 sources("platform", "common", "display", "settings", "installer")
                 if not path.startswith("platform/backend/") and TOOLKITS.search(text)]
        self.assertEqual(found, [])

    def test_the_programs_see_their_own_folders_and_the_platform(self):
        allowed = ("common/", "display/", "settings/", "installer/", "platform/")
        found = []
        for path, text in sources("common", "display", "settings", "installer"):
            for inc in OUR_INCLUDE.findall(text):
                if not inc.startswith(allowed) or inc.startswith("platform/backend/"):
                    found.append(f"{path}: {inc}")
                elif inc.startswith("platform/program/") and not path.endswith("/main.cpp"):
                    found.append(f"{path}: {inc}")
        self.assertEqual(found, [])

    def test_only_a_program_s_main_ends_the_process(self):
        found = []
        for path, text in sources("platform", "common", "display", "settings", "installer"):
            for number, line in enumerate(code_lines(text), 1):
                if ENDS_PROCESS.search(line):
                    found.append(f"{path}:{number}: {line.strip()}")
        self.assertEqual(found, [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
