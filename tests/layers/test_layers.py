"""The layers hold (docs/hacking.md): every folder includes only what the may-include table of
docs/hacking.md lets it, read from the page itself so that page and test cannot drift; there is
no include cycle among the folders; each folder of platform/ is one namespace; no toolkit
outside the back ends; only a program's main.cpp includes platform/program/program.h, and only a
program's main ends the process.

The table's rows: the first cell names one or more folders in backticks (`platform/base/`;
`<name>` stands for any one folder, as in `platform/backend/<name>/`); the last cell lists what
they may include, in backticks, as clauses separated by ";". A name without "/" is a folder of
platform/ (`base` is `platform/base/`), one ending in "/" a folder with all below it, any other a
file. In a clause, what follows "except" is taken out again. Where items overlap, the most
particular one decides (`platform/` except `platform/backend/`; `platform/backend/backend.h`
lets in that one file). A folder always includes its own files."""

import os
import re
import shutil
import tempfile
import unittest

ROOT = os.environ.get("VISTA_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
PAGE = os.path.join("docs", "hacking.md")
# The folders whose code the table rules; tests, benchmarks and tools may include anything.
RULED = ("platform", "common", "display", "settings", "installer")
TABLE_HEADER = re.compile(r"^\|\s*folder\s*\|.*\|\s*may include \(of ours\)\s*\|\s*$")
TICKED = re.compile(r"`([^`]+)`")
TOOLKITS = re.compile(r'#include\s*<(FL/|SDL|X11/|cups/|wayland-|xkbcommon/|fontconfig)')
OUR_INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
ENDS_PROCESS = re.compile(r'(?<![\w.>:])(?:std::|::)?(?:exit|_exit|_Exit|abort|quick_exit)\s*\(')
WILDCARD = "<name>"
NAMESPACE = re.compile(r'\bnamespace\s+([A-Za-z_][\w:]*)\s*\{')
FORWARD_ONLY = re.compile(r'\s*((class|struct)\s+\w+\s*;\s*)*')
# The folders of platform/ whose names every layer uses are the namespace platform itself; every
# other folder is platform::<its name> (docs/hacking.md, "Namespaces").
PLAIN_PLATFORM = {"platform/base/", "platform/machine/", "platform/run/", "platform/graphics/",
                  "platform/program/", "platform/backend/", "platform/backend/choice/"}



# ---------------------------------------------------------------------------------------------
# Reading the tree and the table


def sources(root, folders=RULED):
    """{path relative to root: text} of every C++ file in `folders`."""
    found = {}
    for folder in folders:
        for base, _, files in os.walk(os.path.join(root, folder)):
            for name in files:
                if name.endswith((".h", ".cpp")):
                    path = os.path.join(base, name)
                    with open(path, encoding="latin-1") as f:
                        found[os.path.relpath(path, root).replace(os.sep, "/")] = f.read()
    return found


def includes(text):
    """Our includes of a file (paths from the root): the quoted ones that name a ruled folder."""
    text = re.sub(r'/\*.*?\*/', '', text, flags=re.S)
    return [inc for inc in OUR_INCLUDE.findall(text) if inc.split("/")[0] in RULED]


def code_lines(text):
    """The lines of a file without its comments and string literals."""
    text = re.sub(r'/\*.*?\*/', '', text, flags=re.S)
    for line in text.splitlines():
        line = re.sub(r'"(\\.|[^"\\])*"', '""', line)
        yield line.split("//")[0]


class Rule:
    """One row of the table: the folders it is about, what they may include and what not."""

    def __init__(self, folders, allowed, excluded, line):
        self.folders, self.allowed, self.excluded, self.line = folders, allowed, excluded, line


def item_path(token):
    token = token.strip()
    return token if "/" in token else f"platform/{token}/"


def read_table(text):
    """The rules of the may-include table in the markdown `text`."""
    lines = text.splitlines()
    start = next((i for i, line in enumerate(lines) if TABLE_HEADER.match(line)), None)
    if start is None:
        raise ValueError("no table with the columns folder ... may include (of ours)")
    rules = []
    for number in range(start + 2, len(lines)):
        line = lines[number]
        if not line.startswith("|"):
            break
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        folders = [f for f in TICKED.findall(cells[0])]
        if not folders or not all(f.endswith("/") for f in folders):
            raise ValueError(f"{PAGE}:{number + 1}: the first cell names no folder: {cells[0]}")
        allowed, excluded = [], []
        for clause in cells[-1].split(";"):
            given, _, taken = clause.partition("except")
            allowed += [item_path(t) for t in TICKED.findall(given)]
            excluded += [item_path(t) for t in TICKED.findall(taken)]
        rules.append(Rule(folders, allowed, excluded, number + 1))
    return rules


# ---------------------------------------------------------------------------------------------
# Matching


def segments(path):
    return [s for s in path.split("/") if s]


def match_folder(pattern, path):
    """The folder `pattern` stands for when it holds `path` (a file or folder), else None."""
    want, have = segments(pattern), segments(path)
    if len(have) < len(want) + (0 if path.endswith("/") else 1):
        return None
    for w, h in zip(want, have):
        if w != WILDCARD and w != h:
            return None
    return "/".join(have[:len(want)]) + "/"


def item_matches(item, target):
    """Whether a table item covers the include `target`, and how particular the item is."""
    if item.endswith("/"):
        if match_folder(item, target) is None:
            return None
    elif len(segments(item)) != len(segments(target)) or any(
            w != WILDCARD and w != h for w, h in zip(segments(item), segments(target))):
        return None
    # Deeper first; at one depth a file before a folder and a name before <name>.
    return (len(segments(item)), not item.endswith("/"), WILDCARD not in item)


def folder_of(path, rules):
    """(rule, folder) for a file: the most particular row whose folder holds it."""
    best = None
    for rule in rules:
        for pattern in rule.folders:
            folder = match_folder(pattern, path)
            if folder is not None:
                rank = (len(segments(pattern)), WILDCARD not in pattern)
                if best is None or rank > best[0]:
                    best = (rank, rule, folder)
    return (best[1], best[2]) if best else (None, None)


def may_include(rule, own, target):
    """Whether a file of folder `own` (under `rule`) may include `target`."""
    verdict = None
    for items, allowed in ((rule.allowed, True), (rule.excluded, False), ([own], True)):
        for item in items:
            rank = item_matches(item, target)
            if rank is not None and (verdict is None or rank > verdict[0]):
                verdict = (rank, allowed)
    return verdict is not None and verdict[1]


# ---------------------------------------------------------------------------------------------
# The checks


def table_faults(files, rules):
    """Files no row is about, and rows or items that name nothing in the tree."""
    faults = []
    folders = {os.path.dirname(p) + "/" for p in files}
    for path in sorted(files):
        if folder_of(path, rules)[0] is None:
            faults.append(f"{path}: no row of the table is about its folder")
    for rule in rules:
        for pattern in rule.folders:
            if not any(match_folder(pattern, f) for f in folders):
                faults.append(f"{PAGE}:{rule.line}: no folder {pattern} in the tree")
        for item in rule.allowed + rule.excluded:
            if not any(item_matches(item, p) for p in files):
                faults.append(f"{PAGE}:{rule.line}: {item} names nothing in the tree")
    return faults


def forbidden_includes(files, rules):
    found = []
    for path, text in sorted(files.items()):
        rule, own = folder_of(path, rules)
        if rule is None:
            continue
        for target in includes(text):
            if not may_include(rule, own, target):
                found.append(f"{path}: {target} ({own} may not include it, {PAGE}:{rule.line})")
    return found


def include_graph(files, rules):
    graph = {}
    for path, text in files.items():
        own = folder_of(path, rules)[1]
        if own is None:
            continue
        graph.setdefault(own, set())
        for target in includes(text):
            other = folder_of(target, rules)[1]
            if other is not None and other != own:
                graph[own].add(other)
                graph.setdefault(other, set())
    return graph


def cycles(graph):
    """The strongly connected sets of more than one folder (Tarjan's algorithm)."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for other in sorted(graph[node]):
            if other not in index:
                visit(other)
                low[node] = min(low[node], low[other])
            elif other in on_stack:
                low[node] = min(low[node], index[other])
        if low[node] == index[node]:
            group = set()
            while True:
                member = stack.pop()
                on_stack.discard(member)
                group.add(member)
                if member == node:
                    break
            if len(group) > 1:
                found.append(frozenset(group))

    for node in sorted(graph):
        if node not in index:
            visit(node)
    return set(found)


def folder_namespace(folder):
    return "platform" if folder in PLAIN_PLATFORM else "platform::" + segments(folder)[-1]


def strip_code(text):
    """The code without comments and the contents of string and character literals."""
    text = re.sub(r'/\*.*?\*/', '', text, flags=re.S)
    text = re.sub(r'//[^\n]*', '', text)
    return re.sub(r'"(\\.|[^"\\\n])*"|\'(\\.|[^\'\\\n])*\'', '""', text)


def namespaces(text):
    """The named namespaces of platform a file puts more than forward declarations into."""
    code = strip_code(text)
    blocks = []
    for m in NAMESPACE.finditer(code):
        depth, end = 1, m.end()
        while depth and end < len(code):
            depth += {"{": 1, "}": -1}.get(code[end], 0)
            end += 1
        blocks.append((m.start(), end, m.group(1), code[m.end():end - 1]))
    found = set()
    for start, end, name, _ in blocks:
        outer = [n for s, e, n, _ in blocks if s < start and end <= e]
        full = "::".join(outer + [name])
        # Its own content: the text of the block without the blocks inside it.
        own, at = [], code.index("{", start) + 1
        for s, e, _, _ in blocks:
            if start < s and e <= end and s >= at:
                own.append(code[at:s])
                at = e
        own.append(code[at:end - 1])
        if full.split("::")[0] == "platform" and not FORWARD_ONLY.fullmatch("".join(own)):
            found.add(full)
    return found


def namespace_faults(files, rules):
    found = []
    for path, text in sorted(files.items()):
        own = folder_of(path, rules)[1]
        if own is None or not own.startswith("platform/"):
            continue
        mine = folder_namespace(own)
        for name in sorted(namespaces(text)):
            # Below a folder's own namespace, namespaces of its own (not below platform alone,
            # whose namespaces are the folders').
            if name != mine and not (mine != "platform" and name.startswith(mine + "::")):
                found.append(f"{path}: namespace {name} (its folder's is {mine})")
    return found


def page_rules(root):
    with open(os.path.join(root, PAGE), encoding="utf-8") as f:
        return read_table(f.read())


# ---------------------------------------------------------------------------------------------
# The tree as it is


class Layers(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.files = sources(ROOT)
        cls.rules = page_rules(ROOT)

    def test_the_table_is_about_every_folder_and_names_only_what_is_there(self):
        self.assertEqual(table_faults(self.files, self.rules), [])

    def test_every_folder_includes_only_what_the_table_lets_it(self):
        self.assertEqual(forbidden_includes(self.files, self.rules), [])

    def test_no_include_cycle_among_the_folders(self):
        found = cycles(include_graph(self.files, self.rules))
        self.assertEqual(sorted(map(sorted, found)), [])

    def test_a_forbidden_include_fails_in_every_folder(self):
        """For each folder of the tree, one include its row does not let in, added to one of its
        files, is found, and it alone is new."""
        headers = sorted(p for p in self.files if p.endswith(".h"))
        by_folder = {}
        for path in sorted(self.files):
            by_folder.setdefault(folder_of(path, self.rules)[1], path)
        self.assertGreater(len(by_folder), 10)
        before = forbidden_includes(self.files, self.rules)
        for folder, path in by_folder.items():
            rule = folder_of(path, self.rules)[0]
            target = next((h for h in headers if not may_include(rule, folder, h)), None)
            with self.subTest(folder=folder):
                self.assertIsNotNone(target, f"the table lets {folder} include everything")
                changed = dict(self.files)
                changed[path] = changed[path] + f'\n#include "{target}"\n'
                found = [f for f in forbidden_includes(changed, self.rules) if f not in before]
                self.assertEqual(len(found), 1, found)
                self.assertTrue(found[0].startswith(f"{path}: {target} "), found)

    def test_each_folder_of_the_platform_is_one_namespace(self):
        self.assertEqual(namespace_faults(self.files, self.rules), [])

    def test_no_toolkit_outside_the_back_ends(self):
        found = [path for path, text in self.files.items()
                 if not path.startswith("platform/backend/") and TOOLKITS.search(text)]
        self.assertEqual(found, [])

    def test_only_a_program_s_main_includes_the_run_s_assembly(self):
        found = [f"{path}: {inc}" for path, text in sorted(self.files.items())
                 if not path.startswith("platform/") and not path.endswith("/main.cpp")
                 for inc in includes(text) if inc == "platform/program/program.h"]
        self.assertEqual(found, [])

    def test_only_a_program_s_main_ends_the_process(self):
        found = []
        for path, text in sorted(self.files.items()):
            for number, line in enumerate(code_lines(text), 1):
                if ENDS_PROCESS.search(line):
                    found.append(f"{path}:{number}: {line.strip()}")
        self.assertEqual(found, [])


# ---------------------------------------------------------------------------------------------
# The checker on a small tree of its own

FIXTURE_PAGE = """\
# A page

| folder | what it holds | may include (of ours) |
|---|---|---|
| `platform/base/` | the ground | nothing |
| `platform/forms/` | models | `base` |
| `platform/backend/` | the ports | `base` |
| `platform/backend/<name>/` | a back end | `platform/` except `platform/program/` |
| `platform/backend/shared/` | what back ends share | `base`, `forms` |
| `platform/program/` | the run's assembly | `platform/` except `platform/backend/`; `platform/backend/ports.h` |
| `common/` `display/` | programs | `common/`, `platform/` except `platform/backend/` and `platform/program/`; `platform/program/program.h` (in a main.cpp) |

Text after the table.
"""

FIXTURE_FILES = {
    "platform/base/files.h": "",
    "platform/forms/forms.h": '#include "platform/base/files.h"\n',
    "platform/backend/ports.h": "",
    "platform/backend/desktop/desktop.cpp": '#include "platform/backend/shared/sound.h"\n',
    "platform/backend/wayland/wayland.cpp": "",
    "platform/backend/shared/sound.h": '#include "platform/forms/forms.h"\n',
    "platform/program/program.h": "",
    "platform/program/select.cpp": '#include "platform/backend/ports.h"\n',
    "common/config.h": '#include "platform/forms/forms.h"\n',
    "display/form1.h": '#include "common/config.h"\n',
    "display/main.cpp": '#include "platform/program/program.h"\n',
}


class Checker(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="vista-layers.")
        self.addCleanup(shutil.rmtree, self.root)
        self.write(os.path.join("docs", "hacking.md"), FIXTURE_PAGE)
        for path, text in FIXTURE_FILES.items():
            self.write(path, text)
        self.rules = page_rules(self.root)

    def write(self, path, text):
        full = os.path.join(self.root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)

    def test_the_fixture_itself_holds(self):
        files = sources(self.root)
        self.assertEqual(table_faults(files, self.rules), [])
        self.assertEqual(forbidden_includes(files, self.rules), [])
        self.assertEqual(cycles(include_graph(files, self.rules)), set())

    def test_an_include_is_let_in_or_found_by_its_row(self):
        cases = [
            # (file, what it comes to include, let in)
            ("platform/base/files.h", "platform/forms/forms.h", False),
            ("platform/forms/forms.h", "platform/base/files.h", True),
            ("platform/forms/forms.h", "common/config.h", False),
            ("platform/forms/forms.h", "platform/backend/ports.h", False),
            ("platform/backend/ports.h", "platform/forms/forms.h", False),
            ("platform/backend/desktop/desktop.cpp", "platform/forms/forms.h", True),
            ("platform/backend/desktop/desktop.cpp", "platform/program/program.h", False),
            ("platform/backend/desktop/desktop.cpp", "display/form1.h", False),
            # A row of its own is more particular than <name>.
            ("platform/backend/shared/sound.h", "platform/backend/wayland/wayland.cpp", False),
            ("platform/backend/shared/sound.h", "platform/program/program.h", False),
            # The one file let in beside a folder taken out.
            ("platform/program/select.cpp", "platform/backend/ports.h", True),
            ("platform/program/select.cpp", "platform/backend/desktop/desktop.cpp", False),
            ("display/form1.h", "common/config.h", True),
            ("display/form1.h", "platform/forms/forms.h", True),
            ("display/form1.h", "platform/backend/ports.h", False),
            ("display/main.cpp", "platform/program/program.h", True),
            ("common/config.h", "display/form1.h", False),
        ]
        for path, target, let_in in cases:
            with self.subTest(path=path, target=target):
                self.write(path, FIXTURE_FILES[path] + f'#include "{target}"\n')
                found = forbidden_includes(sources(self.root), self.rules)
                self.write(path, FIXTURE_FILES[path])
                if let_in:
                    self.assertEqual(found, [])
                else:
                    self.assertEqual(len(found), 1, found)
                    self.assertTrue(found[0].startswith(f"{path}: {target} "), found)

    def test_a_folder_without_a_row_and_a_row_without_a_folder_are_faults(self):
        self.write("platform/extra/extra.h", "")
        shutil.rmtree(os.path.join(self.root, "platform", "backend", "shared"))
        faults = table_faults(sources(self.root), self.rules)
        self.assertIn("platform/extra/extra.h: no row of the table is about its folder", faults)
        self.assertTrue(any("no folder platform/backend/shared/ in the tree" in f
                            for f in faults), faults)

    def test_cycles_are_found_whichever_folders_they_run_through(self):
        cases = [
            ({"a": {"b"}, "b": {"a"}}, {frozenset("ab")}),
            ({"a": {"b"}, "b": {"c"}, "c": {"a"}, "d": {"a"}}, {frozenset("abc")}),
            ({"a": {"b"}, "b": {"a"}, "c": {"d"}, "d": {"c"}}, {frozenset("ab"), frozenset("cd")}),
            ({"a": {"b", "c"}, "b": {"c"}, "c": set()}, set()),
        ]
        for graph, expected in cases:
            with self.subTest(graph=graph):
                self.assertEqual(cycles(graph), expected)

    def test_a_cycle_of_includes_in_the_tree_is_found(self):
        self.write("platform/base/files.h", '#include "platform/forms/forms.h"\n')
        found = cycles(include_graph(sources(self.root), self.rules))
        self.assertEqual(found, {frozenset({"platform/base/", "platform/forms/"})})

    def test_a_namespace_other_than_its_folder_s_is_found(self):
        cases = [
            # (file, text, found)
            ("platform/forms/forms.h", "namespace platform::forms {\nint A();\n}\n", []),
            ("platform/forms/forms.h", "namespace platform {\nint A();\n}\n",
             ["platform"]),
            ("platform/forms/forms.h", "namespace platform {\nnamespace forms {\nint A();\n}\n}\n",
             []),
            ("platform/base/files.h", "namespace platform::base {\nint A();\n}\n",
             ["platform::base"]),
            ("platform/base/files.h",
             "namespace platform::storage {\nclass Document;\n}\nnamespace platform {\n"
             "namespace forms {\nclass Clock;\n}\nint A();\n}\n", []),
            ("platform/backend/desktop/desktop.cpp", "namespace platform::desktop {\n}\n", []),
            ("platform/backend/desktop/desktop.cpp",
             "namespace platform::desktop {\nnamespace x11 {\nint A() { return 1; }\n}\n}\n", []),
            ("platform/forms/forms.h",
             "namespace platform {\nnamespace forms {\nint A() { return 1; }\n}\nint B();\n}\n",
             ["platform"]),
            ("platform/backend/desktop/desktop.cpp",
             "namespace platform::wayland {\nint A();\n}\n", ["platform::wayland"]),
            ("platform/backend/ports.h", "namespace platform {\nint A();\n}\n", []),
            ("display/form1.h", "namespace platform::display {\nint A();\n}\n", []),
            ("platform/forms/forms.h", "// namespace platform {\nnamespace text { int A(); }\n",
             []),
        ]
        for path, text, found in cases:
            with self.subTest(path=path, text=text):
                faults = namespace_faults({path: text}, self.rules)
                self.assertEqual([f.split(": namespace ")[1].split(" ")[0] for f in faults],
                                 found)

    def test_a_page_without_the_table_is_refused(self):
        with self.assertRaises(ValueError):
            read_table("# A page\n\n| folder | what |\n|---|---|\n")


if __name__ == "__main__":
    unittest.main(verbosity=2)
