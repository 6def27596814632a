"""Runs of installed programs: the demo installation installed through its own vistasetup into a
fresh machine folder, then the installed vistaloop showing it, all headless. Used on a prefix
install and inside the scratch root the Debian package is installed into, so it needs nothing
but the programs and python3."""

import json
import os
import subprocess

INSTALL_SCRIPT = "at 1000 click Button1\nat 2000 click BitBtn1\nat 3000 click BitBtn2\n"
SHOW_SCRIPT = "at 1500 snapshot {shot}\nat 2000 dump\nat 2500 key down 32\n"


def records(path):
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.strip()]


def run_demo(vistaloop, demo, out, home=None):
    """Installs the demo folder `demo` into a fresh machine folder and shows it with
    `vistaloop /S`, each from the folder `out` (none of ours). The machine folder is
    out/machine, or with `home` the default one of that home folder (no VISTA_MACHINE, no
    XDG_DATA_HOME), as a person's own runs have it. Returns the exit codes; traces, stderr and
    the snapshot are left in `out`."""
    os.makedirs(out, exist_ok=True)
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "VISTA_SCRIPT", "VISTA_TRACE",
                        "VISTA_MACHINE", "XDG_DATA_HOME")}
    env["VISTA_BACKEND"] = "headless"
    if home:
        env["HOME"] = home
    else:
        env["VISTA_MACHINE"] = os.path.join(out, "machine")
    codes = []
    for name, exe, args, script in (
            ("install", os.path.join(demo, "vistasetup"), [], INSTALL_SCRIPT),
            ("show", vistaloop, ["/S"], SHOW_SCRIPT.format(shot=os.path.join(out, "shot.png")))):
        with open(os.path.join(out, name + ".txt"), "w") as f:
            f.write(script)
        env.update(VISTA_SCRIPT=os.path.join(out, name + ".txt"),
                   VISTA_TRACE=os.path.join(out, name + ".jsonl"))
        proc = subprocess.run([exe] + args, env=env, cwd=out, capture_output=True, timeout=120)
        with open(os.path.join(out, name + ".stderr"), "wb") as f:
            f.write(proc.stderr)
        codes.append(proc.returncode)
    return codes


def check_demo(test, out, demo_pictures, demo_sounds):
    """The installed display showed the installed demo: every picture and sound listed and
    found, the first picture on the screen."""
    for name in ("install", "show"):
        messages = [r for r in records(os.path.join(out, name + ".jsonl")) if r["ev"] == "message"]
        test.assertEqual(messages, [], name)
    shown = records(os.path.join(out, "show.jsonl"))
    test.assertTrue(shown, "the display wrote no trace")
    dumps = [r for r in shown if r["ev"] == "dump"]
    test.assertEqual(len(dumps), 1)
    state = dumps[0]["state"]
    test.assertEqual((state["PictureCount"], state["SoundCount"]), (demo_pictures, demo_sounds))
    image = next(c for f in dumps[0]["forms"] if f["name"] == "Form1"
                 for c in f["controls"] if c["name"] == "Image1")
    test.assertTrue(image["visible"])
    test.assertTrue(image["picture"]["source"].upper().startswith("C:\\BREVMONTCD\\"), image)
    # The middle of the screen shows the picture, not the black ground.
    middle = subprocess.run(["/usr/bin/convert", os.path.join(out, "shot.png"), "-format",
                             "%[fx:int(255*p{512,384}.r)],%[fx:int(255*p{512,384}.g)],"
                             "%[fx:int(255*p{512,384}.b)]", "info:"],
                            capture_output=True, text=True, check=True).stdout
    test.assertNotEqual(middle, "0,0,0")
