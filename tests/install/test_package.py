"""The Debian package: built by CPack, with a Depends that names the package of every shared
library the programs link and a soundfont, installed with apt-get into a scratch root (an
overlay over this machine's own, in a mount namespace of its own, so this machine is not
changed), and run from there: --version and a headless display of the installed demo. Where
VISTA_CLEAN_ROOT names a clean root of this release (scripts/in-root.sh gives one), the overlay
is over that instead, and apt-get fetches what Depends names from the archive. Without root,
apt-get only simulates the install, and the programs run from the unpacked package."""

import glob
import os
import re
import shutil
import subprocess
import tempfile
import unittest

import installed
from test_install import demo_lists

BUILD = os.environ.get("VISTA_BUILD_DIR", "")
CPACK = os.environ.get("CPACK_COMMAND", "cpack")
VERSION = os.environ.get("VISTA_VERSION", "")
HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))

# A clean root's package lists are fetched first.
UPDATE = "apt-get update -o Dpkg::Use-Pty=0 >apt.log 2>&1\n"

# Runs inside the scratch root: apt-get installs the package, then the installed programs run. Everything they leave is under /tmp/check, which is the overlay's upper layer
# seen from outside.
IN_ROOT = """
set -e
cd /tmp/check
export DEBIAN_FRONTEND=noninteractive
{update}apt-get install -y --no-install-recommends -o Dpkg::Use-Pty=0 ./{deb} >>apt.log 2>&1
cp /usr/lib/vistaloop/demo/Quillora.ini .
/usr/bin/vistaloop --version >version.txt 2>version.stderr || echo $? >version.rc
PYTHONPATH=/tmp/check python3 -c 'import installed; print(installed.run_demo(
  "/usr/bin/vistaloop", "/usr/lib/vistaloop/demo", "/tmp/check/run"))' >codes.txt
"""

# Makes the scratch root over $3 and runs IN_ROOT in it. The overlay's writable layer is a tmpfs
# (an overlay cannot write onto another, as a container's root may be); what IN_ROOT left in
# /tmp/check is copied out to $2 before the namespace, and with it the tmpfs, goes. A root other
# than this machine's gets its name server.
MOUNT = """
set -e
scratch=$1
mount -t tmpfs tmpfs "$scratch"
mkdir -p "$scratch/upper/tmp" "$scratch/upper/etc" "$scratch/work" "$scratch/root"
chmod 1777 "$scratch/upper/tmp"
cp -a "$2" "$scratch/upper/tmp/check"
[ "$3" = / ] || cp /etc/resolv.conf "$scratch/upper/etc/resolv.conf"
mount -t overlay overlay -o "lowerdir=$3,upperdir=$scratch/upper,workdir=$scratch/work" \\
  "$scratch/root"
mount -t proc proc "$scratch/root/proc"
mount --rbind /dev "$scratch/root/dev"
status=0
chroot "$scratch/root" /bin/sh /tmp/check/in-root.sh || status=$?
cp -a "$scratch/upper/tmp/check/." "$2/"
exit $status
"""


def elf_files(folder):
    for dirpath, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(dirpath, name)
            if os.path.isfile(path) and not os.path.islink(path):
                with open(path, "rb") as f:
                    if f.read(4) == b"\x7fELF":
                        yield path


def embedded_modules(program, folder):
    """The back-end modules a program file carries inside (64-byte aligned, after the program's
    own ELF header), each written out into `folder` as a file of its own."""
    with open(program, "rb") as f:
        data = f.read()
    found = []
    start = data.find(b"\x7fELF\x02\x01\x01", 64)
    while start != -1:
        if start % 64 == 0:
            path = os.path.join(folder, f"{os.path.basename(program)}-{start}.so")
            with open(path, "wb") as f:
                f.write(data[start:])
            found.append(path)
        start = data.find(b"\x7fELF\x02\x01\x01", start + 1)
    return found


def needed_libraries(path):
    out = subprocess.run(["readelf", "-d", path], capture_output=True, text=True,
                         check=True).stdout
    return set(re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", out))


def package_of_library(soname):
    """The Debian package that holds the library this machine loads for `soname`."""
    cache = subprocess.run(["ldconfig", "-p"], capture_output=True, text=True, check=True).stdout
    for line in cache.splitlines():
        line = line.strip()
        if line.startswith(soname + " ") and "x86-64" in line:
            path = os.path.realpath(line.rsplit("=> ", 1)[1])
            owner = subprocess.run(["dpkg", "-S", path], capture_output=True, text=True)
            if owner.returncode != 0:  # /lib is a link to /usr/lib on a merged-/usr system
                owner = subprocess.run(["dpkg", "-S", path.replace("/usr/lib/", "/lib/", 1)],
                                       capture_output=True, text=True)
            return owner.stdout.split(":", 1)[0].strip()
    raise AssertionError(f"no library {soname} on this machine")


def really_root():
    """Root of the machine, not of a user namespace (scripts/in-root.sh without privileges),
    where an overlay cannot rename the directories that dpkg does."""
    if os.geteuid() != 0:
        return False
    with open("/proc/self/uid_map") as f:
        return f.read().split()[:3] == ["0", "0", "4294967295"]


def host_knows_vistaloop():
    """This machine's own record of the package, which the scratch root must not change."""
    proc = subprocess.run(["dpkg-query", "-W", "-f", "${Status} ${Version}", "vistaloop"],
                          capture_output=True, text=True)
    return proc.stdout


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="vista-deb-")
        proc = subprocess.run([CPACK, "-G", "DEB", "-B", os.path.join(cls.root, "out")],
                              cwd=BUILD, capture_output=True, text=True)
        debs = glob.glob(os.path.join(cls.root, "out", "*.deb"))
        if proc.returncode != 0 or len(debs) != 1:
            shutil.rmtree(cls.root, True)
            raise AssertionError("cpack made no package:\n" + proc.stdout + proc.stderr)
        cls.deb = debs[0]
        cls.unpacked = os.path.join(cls.root, "unpacked")
        subprocess.run(["dpkg-deb", "-x", cls.deb, cls.unpacked], check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, True)

    def field(self, name):
        return subprocess.run(["dpkg-deb", "-f", self.deb, name], capture_output=True, text=True,
                              check=True).stdout.strip()

    def test_control_fields_and_depends(self):
        self.assertEqual(os.path.basename(self.deb), f"vistaloop_{VERSION}_amd64.deb")
        self.assertEqual((self.field("Package"), self.field("Version")), ("vistaloop", VERSION))
        depends = [alternatives.strip() for alternatives in self.field("Depends").split(",")]
        names = [{re.sub(r"\s*\(.*\)", "", a).strip() for a in d.split("|")} for d in depends]
        self.assertIn({"timgm6mb-soundfont", "fluid-soundfont-gm"}, names)
        # Every library that an ELF file of the package links, and each back end that the
        # programs carry inside, comes from a package the package depends on.
        programs = self.elf_files()
        self.assertEqual(sorted(os.path.relpath(p, self.unpacked) for p in programs),
                         ["usr/bin/vistaloop", "usr/bin/vistasetup",
                          "usr/lib/vistaloop/demo/vistaloop.scr",
                          "usr/lib/vistaloop/demo/vistasetup"])
        modules = self.modules()
        sonames = set().union(*(needed_libraries(p) for p in programs + modules))
        for expected in ("libfltk.so.1.3", "libwayland-client.so.0", "libxkbcommon.so.0",
                         "libfreetype.so.6", "libfontconfig.so.1"):
            self.assertIn(expected, sonames)
        for soname in sorted(sonames):
            with self.subTest(library=soname):
                package = package_of_library(soname)
                self.assertTrue(any(package in n for n in names),
                                f"{soname} is in {package}, which Depends does not name")

    def elf_files(self):
        return list(elf_files(self.unpacked))

    def modules(self):
        """The back ends inside the packaged vistaloop: the desktop's and the Wayland one."""
        folder = os.path.join(self.root, "modules")
        os.makedirs(folder, exist_ok=True)
        found = embedded_modules(os.path.join(self.unpacked, "usr/bin/vistaloop"), folder)
        self.assertEqual(len(found), 2, "the desktop and Wayland back ends inside vistaloop")
        return found

    def test_lintian_finds_no_error_or_warning(self):
        proc = subprocess.run(["lintian", "--pedantic", "-E", "-I", "--tag-display-limit", "0",
                               self.deb], capture_output=True, text=True, timeout=600)
        tags = [line for line in proc.stdout.splitlines() if re.match(r"^[EWIPX]: ", line)]
        self.assertEqual([t for t in tags if t[0] in "EW"], [], proc.stdout + proc.stderr)
        self.assertIn(proc.returncode, (0, 1), proc.stderr)
        # Each tag left has its reason in docs/install.md.
        with open(os.path.join(SOURCE_DIR, "docs/install.md"), encoding="utf-8") as f:
            page = f.read()
        for tag in sorted({t.split()[2] for t in tags}):
            with self.subTest(tag=tag):
                self.assertTrue(f"`{tag}`" in page, f"docs/install.md gives no reason for {tag}")

    def test_every_elf_file_is_hardened(self):
        # Control-flow protection is left out: Debian 12's start files lack it, so no program
        # of Debian 12 has it (docs/install.md). Debian 13's hardening-check also asks for
        # branch protection, which it finds in no amd64 program (not in /usr/bin/ls either):
        # left out where it asks.
        options = ["--nocfprotection"]
        usage = subprocess.run(["hardening-check", "--help"], capture_output=True, text=True)
        if "--nobranchprotection" in usage.stdout + usage.stderr:
            options.append("--nobranchprotection")
        for path in self.elf_files() + self.modules():
            with self.subTest(file=os.path.relpath(path, self.root)):
                proc = subprocess.run(["hardening-check"] + options + [path],
                                      capture_output=True, text=True)
                self.assertEqual(proc.returncode, 0, proc.stdout + proc.stderr)

    def test_copyright_and_changelog(self):
        doc = os.path.join(self.unpacked, "usr/share/doc/vistaloop")
        with open(os.path.join(doc, "copyright"), encoding="utf-8") as f:
            copyright_text = f.read()
        self.assertTrue(copyright_text.startswith(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
        self.assertIn("Copyright: 2026 the vistaloop authors\nLicense: Expat\n", copyright_text)
        with open(os.path.join(SOURCE_DIR, "LICENSE"), encoding="utf-8") as f:
            licence = f.read().split("\n\n", 2)[2]
        self.assertIn(licence.replace("\n\n", "\n.\n").replace("\n", "\n ").rstrip(" "),
                      copyright_text)
        proc = subprocess.run(["dpkg-parsechangelog", "-l", os.path.join(doc, "changelog.gz"),
                               "-S", "Version"], capture_output=True, text=True)
        self.assertEqual((proc.returncode, proc.stdout.strip()), (0, VERSION), proc.stderr)

    def test_installs_with_apt_get_into_a_scratch_root_and_runs(self):
        if not really_root():
            self.check_unpacked_without_root()
            return
        scratch = os.path.join(self.root, "scratch")
        check = os.path.join(self.root, "check")
        os.makedirs(scratch)
        os.makedirs(check)
        shutil.copy(self.deb, check)
        lower = os.environ.get("VISTA_CLEAN_ROOT") or "/"
        with open(os.path.join(check, "in-root.sh"), "w") as f:
            f.write(IN_ROOT.format(deb=os.path.basename(self.deb),
                                   update="" if lower == "/" else UPDATE))
        shutil.copy(os.path.join(HERE, "installed.py"), check)
        before = host_knows_vistaloop()
        proc = subprocess.run(["unshare", "--mount", "sh", "-c", MOUNT, "sh", scratch, check,
                               lower], capture_output=True, text=True, timeout=600)
        apt_log = os.path.join(check, "apt.log")
        log = ""
        if os.path.exists(apt_log):
            with open(apt_log, encoding="utf-8", errors="replace") as f:
                log = f.read()
        self.assertEqual(proc.returncode, 0, proc.stdout + proc.stderr + log)
        self.assertIn("Setting up vistaloop", log)
        self.assertEqual(host_knows_vistaloop(), before, "the install reached this machine")
        self.assertFalse(os.listdir(scratch), "the scratch root outlived its namespace")
        with open(os.path.join(check, "version.txt")) as f:
            self.assertEqual(f.read(), f"vistaloop {VERSION}\n")
        with open(os.path.join(check, "codes.txt")) as f:
            self.assertEqual(f.read().strip(), "[0, 0]")
        pictures, sounds = demo_lists(check)
        installed.check_demo(self, os.path.join(check, "run"), len(pictures), len(sounds))

    def check_unpacked_without_root(self):
        """Without root there is no scratch root to install into: apt-get only works out that
        the package would install here, and the programs run from the unpacked files."""
        proc = subprocess.run(["apt-get", "install", "-s", "--no-install-recommends", self.deb],
                              capture_output=True, text=True, timeout=300)
        self.assertEqual(proc.returncode, 0, proc.stdout + proc.stderr)
        self.assertRegex(proc.stdout, r"(?m)^Inst vistaloop ")
        unpacked = os.path.join(self.root, "unpacked-to-run")
        subprocess.run(["dpkg-deb", "-x", self.deb, unpacked], check=True)
        version = subprocess.run([os.path.join(unpacked, "usr/bin/vistaloop"), "--version"],
                                 capture_output=True, text=True)
        self.assertEqual(version.stdout, f"vistaloop {VERSION}\n")
        demo = os.path.join(unpacked, "usr/lib/vistaloop/demo")
        out = os.path.join(self.root, "run")
        codes = installed.run_demo(os.path.join(unpacked, "usr/bin/vistaloop"), demo, out)
        self.assertEqual(codes, [0, 0])
        pictures, sounds = demo_lists(demo)
        installed.check_demo(self, out, len(pictures), len(sounds))

if __name__ == "__main__":
    unittest.main(verbosity=2)
