"""Helpers for the installer's end-to-end runs: an installation folder on the machine's C:
drive holding vistasetup, a manifest and its files, and the texts a person sees."""

import hashlib
import os
import shutil

import vista

VISTASETUP = os.environ.get("VISTASETUP", "vistasetup")

PROCESSING = "Processing....."
PATIENT = "Processing.....Please be patient"
MISSING_FILE = ("A file is missing from the installation. This installation needs all files to "
                "be present and cannot continue without all the necessary files.  Please make "
                "sure you unzipped all the files into the same folder, then run again. If the "
                "problem continues, please contact whomever sent you this zipped installation.")
INSTRUCTION = ('Once you have fully read the information above, click "I Agree" to install the '
               'screensaver.  You may want to click the "Print" button below to print the Help '
               'FAQ for your convenience.')
NO_PRINTER = "There is no default printer currently selected."


def already_exists(program, config):
    return ("This screensaver or initialization file name already exists in your windows "
            "directory. The screensaver and initialization file names are " + program +
            " and " + config + ". Installation will continue, but these names will NOT be " +
            " replaced during this installation.")


def success(name):
    return ("The installation has successfully completed. Listed below is the files, pictures, "
            "or sound files that were installed. To select and run your screensaver simply "
            "choose " + name + " from your screensaver selections. (control panel - display - "
            "screensavers). All the picture display options can be customized as you wish "
            "under the settings.")


def incomplete(name, reason):
    """The report's first line when the program could not be copied."""
    return ("The installation is incomplete: the screensaver " + name + " could not be "
            "installed. " + reason + " Listed below is the files, pictures, or sound files that "
            "were installed. Once the problem is solved, run this installation again to install "
            "the screensaver.")


FAQ = [
    '',
    'HELP FAQ',
    '----------------',
    '',
    'My pictures are distorted or unclear.  Sometimes when I tile the pictures on the ',
    'screen, they slowly lose quality.  Why?',
    '',
    '-Your monitor is set at a low quality display.  You should change it to be 16 bit (high ',
    'color) or 24 bit (true color), or higher.  You can do this by going into your settings, ',
    'selecting "display", then selecting "settings" again. You will see an arrow by the ',
    '"color palette" that allows you to change your color display. You should see an ',
    'option to select 16 bit (high color) or 24 bit (true color) if your monitor and graphics ',
    "support it.  If you don't have these options, you will have to use 256 color.",
    '______________________________________________________________________',
    'How do I get into screensaver settings to select a screensaver?',
    '',
    '-Click the "start" button, then click "settings", then click "control panel".  Select ',
    '"display", then click the "screensaver" tab. Once you get here, simply click the small ',
    'arrow to select your screensaver, then you can use the "settings" button to select ',
    'your pictures and options.',
    '______________________________________________________________________',
    'In what order does the sound files play?',
    '',
    '-The sound files always start with the same file, then they play via random selection.',
    '',
    '______________________________________________________________________',
    'In what order does the pictures display?',
    '',
    '-You can display the pictures randomly, or in the order listed.  Simply select the ',
    'option you want in the screensaver settings.',
    '',
    '______________________________________________________________________',
    'How do I stop the screensaver?',
    '',
    '-The screensaver stops when you click your mouse or press any key.',
    '',
    '______________________________________________________________________',
    'How do I turn the sound on?',
    '',
    '-In order to turn on the sound, sound files must have been built into this screensaver. ',
    'If no sound files were included, then the sound option is disabled.',
    '',
    '______________________________________________________________________',
    "Why doesn't the sound play?",
    '',
    '-Sound automatically shuts off if you have deleted the sound file or if it has become ',
    'corrupt. If you have sound on selected, then the sounds, if any were distributed with ',
    'this screensaver, will play. Verify you have not deleted or moved locations on any of ',
    'the sound files.',
    '',
]


# Clicks "I AGREE", looks at the report, leaves it by "Return" and the program by OK.
INSTALL = "at 10 click Button1\nat 20 dump\nat 30 click BitBtn1\nat 40 dump\nat 50 click BitBtn2\n"


def place_program(path):
    """The installer at `path`: a hard link where the file system allows, else a copy (its
    folder is the installation folder, so it cannot be a symbolic link)."""
    try:
        os.link(VISTASETUP, path)
    except OSError:
        shutil.copy2(VISTASETUP, path)


class Installation:
    """An installation folder on the machine: vistasetup, files and a manifest."""

    def __init__(self, machine, folder="C:\\INSTALL"):
        self.m = machine
        self.folder = folder
        self.dir = machine.linux(folder)
        os.makedirs(self.dir, exist_ok=True)
        self.exe = os.path.join(self.dir, "vistasetup")
        place_program(self.exe)

    def file(self, name, data=None):
        """A file of the installation (`name` relative to it, "\\" separating folders)."""
        full = os.path.join(self.dir, *name.split("\\"))
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data if data is not None else ("bytes of " + name).encode())
        return full

    def manifest(self, scrin="vistaloop.scr", iniin="vistaloop.ini", pictures=(), sounds=(),
                 fill=True, extra=""):
        """Writes Quillora.ini. `pictures` and `sounds` are the values of Name1, Name2 ...
        as written (None leaves the key out); the rest of the 500 keys hold "Null" when
        `fill`. `scrin`/`iniin` None leave the key out."""
        lines = ["[Options]"]
        if scrin is not None:
            lines.append("Scrin=" + scrin)
        if iniin is not None:
            lines.append("Iniin=" + iniin)
        for section, values in (("JpegConfig", pictures), ("WavConfig", sounds)):
            lines.append("[%s]" % section)
            for i in range(1, 501):
                if i <= len(values):
                    if values[i - 1] is not None:
                        lines.append("Name%d=%s" % (i, values[i - 1]))
                elif fill:
                    lines.append("Name%d=Null" % i)
        text = "\r\n".join(lines) + "\r\n" + extra
        with open(os.path.join(self.dir, "Quillora.ini"), "wb") as f:
            f.write(text.encode("latin-1"))

    def standard(self, pictures=("p1.bmp", "p2.jpg"), sounds=("s1.wav",)):
        """A small installation whose files are all there."""
        for name in list(pictures) + list(sounds) + ["vistaloop.scr"]:
            self.file(name)
        os.chmod(os.path.join(self.dir, "vistaloop.scr"), 0o755)
        self.manifest(pictures=pictures, sounds=sounds)

    def run(self, script, cwd=None, **env):
        return self.m.run([], script=script, exe=self.exe, cwd=cwd, **env)

    def run_with_file_limit(self, script, limit):
        """A run in which no file can grow beyond `limit` bytes: writing past it fails with
        "File too large", as a full disk fails a write."""
        import resource
        import signal
        import subprocess

        def limit_file_size():
            # Writing past the limit fails with EFBIG instead of killing the process.
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

        script_path = os.path.join(self.m.root, "script.txt")
        with open(script_path, "w") as f:
            f.write(script)
        trace = os.path.join(self.m.root, "trace.jsonl")
        if os.path.exists(trace):
            os.unlink(trace)
        proc = subprocess.run([self.exe], env=self.m.env(VISTA_SCRIPT=script_path,
                                                         VISTA_TRACE=trace),
                              preexec_fn=limit_file_size, capture_output=True, timeout=120)
        self.m.runs += 1
        vista.archive_trace(trace, self.m.root, self.m.test_id, self.m.runs)
        return vista.Run(proc, trace)


def machine_files(m):
    """Every file of the machine's drive C: (relative path -> digest of its bytes)."""
    out = {}
    base = m.path("drive_c")
    for folder, _, files in os.walk(base):
        for name in files:
            full = os.path.join(folder, name)
            with open(full, "rb") as f:
                out[os.path.relpath(full, base)] = hashlib.sha256(f.read()).hexdigest()
    return out


def read_ini(path):
    """A profile file as [(section, [(key, value), ...]), ...] in file order."""
    with open(path, "rb") as f:
        text = f.read().decode("latin-1")
    sections = []
    for line in text.split("\r\n"):
        if line.startswith("["):
            sections.append((line[1:line.index("]")], []))
        elif "=" in line:
            key, value = line.split("=", 1)
            sections[-1][1].append((key, value))
    return sections


def captions(run, form, name):
    """The captions a control had, in order, from its control records."""
    return [r["caption"] for r in run.events("control", form=form, name=name)]


def messages(run):
    return [(r["kind"], r["text"]) for r in run.events("message")]


control = vista.control
