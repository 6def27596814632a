"""What the Python benchmarks that run the display share: the programs, a machine folder with
the demo media, a private Xvfb."""
import os
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.join(HERE, "..", "build")
VISTALOOP = os.environ.get("VISTALOOP", os.path.join(BUILD, "vistaloop"))
MAKE_DEMO_MEDIA = os.environ.get("MAKE_DEMO_MEDIA", os.path.join(BUILD, "make_demo_media"))


def make_machine(work, options, pictures=None, sounds=()):
    """A machine folder in `work` with the demo media, the display's configuration taking
    `options` (lines of [Options]) and listing `pictures` (names in the demo folder; all of
    its pictures when None) and `sounds`."""
    os.makedirs(work, exist_ok=True)
    machine = os.path.join(work, "machine")
    script = os.path.join(work, "open.txt")
    with open(script, "w") as f:
        f.write("answer newpassword cancel\n")
    env = dict(os.environ, VISTA_MACHINE=machine, VISTA_BACKEND="headless", VISTA_SCRIPT=script)
    subprocess.run([VISTALOOP, "/A"], env=env, check=True)
    media = os.path.join(machine, "drive_c", "BrevmontCD")
    subprocess.run([MAKE_DEMO_MEDIA, media], check=True, stdout=subprocess.DEVNULL)
    if pictures is None:
        pictures = sorted(n for n in os.listdir(media) if n.endswith((".jpg", ".bmp")))

    def section(name, files):
        lines = f"[{name}]\r\n" + "".join(
            f"Name{k}=C:\\BrevmontCD\\{n}\r\n" for k, n in enumerate(files, 1))
        return lines + "".join(f"Name{k}=Null\r\n" for k in range(len(files) + 1, 501))

    ini = "[Options]\r\nSeq=1\r\nColor=4\r\nTime=8\r\n" + options
    ini += section("JpegConfig", pictures) + section("WavConfig", sounds)
    with open(os.path.join(machine, "drive_c", "WINDOWS", "vistaloop.ini"), "w", newline="") as f:
        f.write(ini)
    return machine


def start_xvfb(width, height):
    """A private Xvfb: its process and display name."""
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0",
                             f"{width}x{height}x24", "-nolisten", "tcp"], pass_fds=[write],
                            stderr=subprocess.DEVNULL)
    os.close(write)
    number = os.read(read, 64).decode().strip()
    os.close(read)
    return xvfb, f":{number}"
