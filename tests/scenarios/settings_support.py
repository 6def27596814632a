"""Helpers for the settings dialog's end-to-end tests: runs of vistaloop /C and what they left
in the configuration file."""

import vista
from vista import control

INI = "C:\\WINDOWS\\vistaloop.ini"
TITLE = "Zephyra Screensaver"

# The radio groups of the dialog, in the order of their values.
SOUND = ("Radsndon", "Radsndof")
ORDER = ("Radseq", "Radran")
COLORS = ("Radcol1", "Radcol2", "Radcol3", "Radcol4")
MODES = ("radpicst", "radpicde", "radpicin", "radpicti", "Radpictcust", "Radoverlap", "Radslide")
TIMES = ("Rad8", "Radtime1", "Radtime2", "Radtime3", "Radtime4", "Rad120")


def configure(m, script, **kw):
    """Runs the settings dialog with `script` (a list of lines or a text)."""
    if not isinstance(script, str):
        script = "\n".join(script) + "\n"
    return m.run(["/C"], script=script, **kw)


def ini_bytes(m, path=INI):
    with open(m.linux(path), "rb") as f:
        return f.read()


def sections(m, path=INI):
    """The file as {section: [(key, value), ...]} in file order."""
    out, current = {}, None
    for line in ini_bytes(m, path).decode("latin-1").split("\r\n"):
        if line.startswith("[") and line.endswith("]"):
            current = out.setdefault(line[1:-1], [])
        elif "=" in line and current is not None:
            k, v = line.split("=", 1)
            current.append((k, v))
    return out


def options(m, path=INI):
    return dict(sections(m, path)["Options"])


def slot_values(m, section, path=INI):
    return dict(sections(m, path)[section])


def checked(dump, group):
    """The names of the checked radio buttons of a group."""
    return [name for name in group if control(dump, "Form2", name)["checked"]]


def created_file_bytes():
    """The file exactly as the dialog creates it when it is missing."""
    lines = ["[Options]", "Sound=0", "Status=0", "Repeat=0", "Time=2", "Color=4", "Picdis=4",
             "Height=25", "Width=25"]
    for section in ("JpegConfig", "WavConfig"):
        lines.append(f"[{section}]")
        lines += [f"Name{n}=Null" for n in range(1, 501)]
    return ("\r\n".join(lines) + "\r\n").encode("latin-1")


def picture(m, n):
    path = f"C:\\pics\\p{n}.bmp"
    m.write_windows_file(path, vista.bitmap_bytes(4, 3))
    return path


def sound(m, n, ms=2000):
    path = f"C:\\snd\\s{n}.wav"
    m.write_windows_file(path, vista.wave_bytes(ms))
    return path


def items(dump, name):
    return control(dump, "Form2", name)["items"]


def run_restricted(m, args, script, file_size_limit=None, as_nobody=False, timeout=120):
    """Runs vistaloop like Machine.run, with a limit on the size of any file it writes
    (RLIMIT_FSIZE) or as the user nobody. The trace goes to a folder anyone can write."""
    import os
    import resource
    import subprocess
    import tempfile
    from vista import Run, VISTALOOP
    folder = tempfile.mkdtemp(prefix="vista-trace-", dir=m.root)
    os.chmod(folder, 0o777)
    trace = os.path.join(folder, "trace.jsonl")
    script_path = os.path.join(folder, "script.txt")
    with open(script_path, "w") as f:
        f.write(script if isinstance(script, str) else "\n".join(script) + "\n")
    os.chmod(script_path, 0o644)

    def limit():
        # The signals a write can raise keep their default action (subprocess restores them):
        # the program itself must see a write past the limit fail with EFBIG, not die of it.
        if file_size_limit is not None:
            resource.setrlimit(resource.RLIMIT_FSIZE, (file_size_limit, file_size_limit))

    command = [VISTALOOP] + list(args)
    if as_nobody:
        command = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] + command
    proc = subprocess.run(command, capture_output=True, preexec_fn=limit, timeout=timeout,
                          env=m.env(VISTA_TRACE=trace, VISTA_SCRIPT=script_path))
    return Run(proc, trace)
