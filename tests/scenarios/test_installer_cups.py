"""Printing through CUPS, as the desktop prints the help text: a private print server started
by this test (its own folders, a socket, a file device), and the spooled document checked byte
for byte. Runs the CUPS job code through the small cups_print program."""

import glob
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from installer_support import FAQ, NO_PRINTER

CUPS_PRINT = os.environ.get("CUPS_PRINT", "cups_print")
CUPSD = shutil.which("cupsd") or "/usr/sbin/cupsd"
LPADMIN = shutil.which("lpadmin") or "/usr/sbin/lpadmin"
CUPSREJECT = shutil.which("cupsreject") or "/usr/sbin/cupsreject"
TEXTONLY = "/usr/share/cups/drv/cupsfilters.drv"


class PrintServer:
    """cupsd in the foreground on a private configuration, reachable at DIR/cups.sock."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="vista-cups-")
        for sub in ("root", "spool", "cache", "state", "tmp", "log"):
            os.makedirs(os.path.join(self.dir, sub))
        files = os.path.join(self.dir, "cups-files.conf")
        with open(files, "w") as f:
            for key, sub in (("ServerRoot", "root"), ("RequestRoot", "spool"),
                             ("CacheDir", "cache"), ("StateDir", "state"), ("TempDir", "tmp")):
                f.write("%s %s\n" % (key, os.path.join(self.dir, sub)))
            for key in ("AccessLog", "ErrorLog", "PageLog"):
                f.write("%s %s\n" % (key, os.path.join(self.dir, "log", key)))
            f.write("FileDevice Yes\n")
        self.socket = os.path.join(self.dir, "cups.sock")
        conf = os.path.join(self.dir, "cupsd.conf")
        with open(conf, "w") as f:
            f.write("Listen %s\nLogLevel warn\nWebInterface No\nBrowsing No\n"
                    "PreserveJobFiles Yes\n"
                    "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                    "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n" %
                    self.socket)
        shutil.copy(conf, os.path.join(self.dir, "root", "cupsd.conf"))
        self.proc = subprocess.Popen([CUPSD, "-f", "-c", conf, "-s", files],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        deadline = time.monotonic() + 10
        while not os.path.exists(self.socket):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("cupsd did not start: " + self.proc.stderr.read().decode())
            time.sleep(0.02)

    def env(self, **extra):
        env = dict(os.environ)
        for k in ("PRINTER", "LPDEST"):
            env.pop(k, None)
        env["CUPS_SERVER"] = self.socket
        env["HOME"] = self.dir  # no lpoptions of the person running the tests
        env.update(extra)
        return env

    def admin(self, *args):
        subprocess.run([LPADMIN] + list(args), env=self.env(), check=True, capture_output=True)

    def queue(self, name, default=False):
        self.admin("-p", name, "-E", "-v", "file:" + os.path.join(self.dir, name + ".out"),
                   "-m", "drv:///cupsfilters.drv/textonly.ppd")
        if default:
            self.admin("-d", name)

    def documents(self):
        """The submitted documents kept in the spool, oldest first."""
        return sorted(glob.glob(os.path.join(self.dir, "spool", "d*-001")))

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.proc.stderr.close()
        shutil.rmtree(self.dir, True)


def cups_print(server, data, env=None):
    return subprocess.run([CUPS_PRINT, "Help FAQ"], input=data, capture_output=True,
                          env=env or server.env(), timeout=60)


@unittest.skipUnless(os.path.exists(CUPSD) and os.path.exists(TEXTONLY),
                     "needs cupsd and cups-filters (scripts/setup.sh installs them)")
class CupsPrinting(unittest.TestCase):
    def setUp(self):
        self.server = PrintServer()
        self.addCleanup(self.server.stop)

    def test_the_job_holds_every_line_as_sent(self):
        self.server.queue("q", default=True)
        # The help text, and Windows-1252 bytes, which go out as UTF-8.
        lines = [line.encode("latin-1") for line in FAQ] + [b"caf\xe9 \x80 \x93x\x94"]
        proc = cups_print(self.server, b"\n".join(lines) + b"\n")
        self.assertEqual(proc.returncode, 0, proc.stderr)
        deadline = time.monotonic() + 10
        while not self.server.documents() and time.monotonic() < deadline:
            time.sleep(0.05)
        (document,) = self.server.documents()
        with open(document, "rb") as f:
            spooled = f.read()
        expected = "".join(line + "\n" for line in FAQ) + "caf\u00e9 \u20ac \u201cx\u201d\n"
        self.assertEqual(spooled, expected.encode("utf-8"))

    def test_no_default_printer(self):
        self.server.queue("q", default=False)
        proc = cups_print(self.server, b"line\n")
        self.assertEqual(proc.returncode, 1)
        self.assertEqual(proc.stderr.decode().strip(), NO_PRINTER)
        self.assertEqual(self.server.documents(), [])

    def test_no_server(self):
        # libcups cannot tell a missing server from a missing default: either way, no printer.
        proc = cups_print(self.server, b"line\n",
                          env=self.server.env(CUPS_SERVER=os.path.join(self.server.dir, "none")))
        self.assertEqual(proc.returncode, 1)
        self.assertTrue(proc.stderr.decode().startswith(NO_PRINTER), proc.stderr)

    def test_a_queue_that_refuses_jobs(self):
        self.server.queue("q", default=True)
        subprocess.run([CUPSREJECT, "q"], env=self.server.env(), check=True)
        proc = cups_print(self.server, b"line\n")
        self.assertEqual(proc.returncode, 1)
        self.assertTrue(proc.stderr.decode().startswith("The printer q refused the job: "),
                        proc.stderr)
        self.assertEqual(self.server.documents(), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
