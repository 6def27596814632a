"""Helpers for headless end-to-end runs: a fresh machine folder per test, runs of the programs
with a script, and their trace records."""

import json
import os
import shutil
import struct
import subprocess
import tempfile
import time
import unittest

VISTALOOP = os.environ.get("VISTALOOP", "vistaloop")


class Machine:
    """A fresh machine folder, populated with its defaults by a first run."""

    def __init__(self, test, machine_ini=None):
        self.root = tempfile.mkdtemp(prefix="vista-machine-")
        test.addCleanup(shutil.rmtree, self.root, True)
        self.test_id = test.id() if hasattr(test, "id") else "run"
        self.runs = 0
        self.folder = os.path.join(self.root, "machine")
        # A password change that is cancelled does nothing but open (and so create) the
        # machine; a run that ends at once would leave no folder behind.
        opener = os.path.join(self.root, "open-machine.txt")
        with open(opener, "w") as f:
            f.write("answer newpassword cancel\n")
        subprocess.run([VISTALOOP, "/A"], env=self.env(VISTA_SCRIPT=opener), check=True)
        if machine_ini is not None:
            self.write_text("machine.ini", machine_ini)

    def env(self, **extra):
        env = dict(os.environ)
        for k in ("VISTA_SCRIPT", "VISTA_TRACE", "DISPLAY"):
            env.pop(k, None)
        env["VISTA_MACHINE"] = self.folder
        env["VISTA_BACKEND"] = "headless"
        env.update({k: v for k, v in extra.items() if v is not None})
        return env

    def path(self, relative):
        return os.path.join(self.folder, relative)

    def linux(self, windows_path):
        """The Linux file of a C: path (names as given; the tests use exact case)."""
        assert windows_path[:3].upper() == "C:\\", windows_path
        return os.path.join(self.folder, "drive_c", *windows_path[3:].split("\\"))

    def write_text(self, relative, text, crlf=False):
        full = self.path(relative)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        data = text.replace("\n", "\r\n") if crlf else text
        with open(full, "wb") as f:
            f.write(data.encode("latin-1"))
        return full

    def write_windows_file(self, windows_path, data):
        full = self.linux(windows_path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data)
        return full

    def write_config(self, options=None, pictures=None, sounds=None, name="vistaloop.ini",
                     fill_slots=True, extra="", omit_picture_slots=()):
        """Writes C:\\WINDOWS\\<name>: options in order, then both lists of 500 slots ("Null"
        where `pictures`/`sounds` give no path)."""
        lines = ["[Options]"]
        for k, v in (options or {}).items():
            lines.append(f"{k}={v}")
        for section, entries in (("JpegConfig", pictures or {}), ("WavConfig", sounds or {})):
            lines.append(f"[{section}]")
            for slot in range(1, 501):
                if slot in entries:
                    lines.append(f"Name{slot}={entries[slot]}")
                elif section == "JpegConfig" and slot in omit_picture_slots:
                    continue
                elif fill_slots:
                    lines.append(f"Name{slot}=Null")
        text = "\r\n".join(lines) + "\r\n" + extra
        return self.write_windows_file("C:\\WINDOWS\\" + name, text.encode("latin-1"))

    def run(self, args, script=None, exe=None, timeout=120, cwd=None, **env):
        trace = os.path.join(self.root, "trace.jsonl")
        if os.path.exists(trace):
            os.unlink(trace)
        script_path = None
        if script is not None:
            script_path = os.path.join(self.root, "script.txt")
            with open(script_path, "w") as f:
                f.write(script)
        proc = subprocess.run([exe or VISTALOOP] + list(args), capture_output=True,
                              env=self.env(VISTA_TRACE=trace, VISTA_SCRIPT=script_path, **env),
                              timeout=timeout, cwd=cwd)
        self.runs += 1
        archive_trace(trace, self.root, self.test_id, self.runs)
        return Run(proc, trace)

    def registry_text(self):
        with open(self.path("user.reg"), "rb") as f:
            return f.read().decode("latin-1")


def archive_trace(trace, root, test_id, number):
    """With VISTA_TRACE_ARCHIVE set to a folder, keeps a copy of every run's trace there (the
    machine folder's path replaced by <ROOT>), so that two builds' traces can be compared
    record for record after a change that must not alter behaviour."""
    archive = os.environ.get("VISTA_TRACE_ARCHIVE")
    if not archive or not os.path.exists(trace):
        return
    with open(trace, encoding="utf-8") as f:
        text = f.read().replace(root, "<ROOT>")
    os.makedirs(archive, exist_ok=True)
    with open(os.path.join(archive, f"{test_id}.{number:03d}.jsonl"), "w", encoding="utf-8") as f:
        f.write(text)


class Run:
    def __init__(self, proc, trace_path):
        self.code = proc.returncode
        self.stdout = proc.stdout.decode("latin-1")
        self.stderr = proc.stderr.decode("latin-1")
        self.raw = ""
        self.records = []
        if os.path.exists(trace_path):
            with open(trace_path, encoding="utf-8") as f:
                self.raw = f.read()
            self.records = [json.loads(line) for line in self.raw.splitlines() if line]

    def events(self, ev, **match):
        return [r for r in self.records
                if r["ev"] == ev and all(r.get(k) == v for k, v in match.items())]

    def first(self, ev, **match):
        found = self.events(ev, **match)
        if not found:
            raise AssertionError(f"no {ev} record matching {match}")
        return found[0]

    def dump(self, index=-1):
        return self.events("dump")[index]

    def evs(self):
        return [r["ev"] for r in self.records]


class Background:
    """A program left running while a test acts on it (a display on a desktop or a compositor):
    its stderr and its trace in files of the machine folder, killed at the end of the test."""

    def __init__(self, test, machine, name, args, env_for, trace=True):
        """`env_for(trace_path)` gives the program's environment; `name` names its files."""
        self.machine = machine
        self.trace_path = os.path.join(machine.root, f"{name}-trace.jsonl") if trace else None
        if self.trace_path and os.path.exists(self.trace_path):
            os.unlink(self.trace_path)
        self.stderr_path = os.path.join(machine.root, f"{name}-stderr.txt")
        self.env = env_for(self.trace_path)
        self._stderr = open(self.stderr_path, "wb")
        self.proc = subprocess.Popen([VISTALOOP] + list(args), env=self.env,
                                     stdout=subprocess.DEVNULL, stderr=self._stderr)
        test.addCleanup(self.stop)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self._stderr.close()

    def running(self):
        return self.proc.poll() is None

    def wait_exit(self, timeout=10):
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"the display did not end; stderr: {self.stderr()!r}") from None

    def records(self, ev=None):
        """The trace records written so far (a last line still being written is left out)."""
        if not self.trace_path or not os.path.exists(self.trace_path):
            return []
        out = []
        with open(self.trace_path, encoding="utf-8") as f:
            for line in f:
                if line.endswith("\n"):
                    r = json.loads(line)
                    if ev is None or r["ev"] == ev:
                        out.append(r)
        return out

    def stderr(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode("latin-1")


def control(dump, form, name):
    for f in dump["forms"]:
        if f["name"] == form:
            for c in f["controls"]:
                if c["name"] == name:
                    return c
    raise AssertionError(f"no control {form}.{name}")


def form(dump, name):
    for f in dump["forms"]:
        if f["name"] == name:
            return f
    raise AssertionError(f"no form {name}")


def wave_bytes(ms, rate=8000, channels=1, bits=8):
    """A PCM wave file of `ms` milliseconds of silence."""
    block = channels * bits // 8
    frames = rate * ms // 1000
    data = bytes(frames * block) if bits == 16 else bytes([128]) * (frames * block)
    fmt = struct.pack("<HHIIHH", 1, channels, rate, rate * block, block, bits)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + \
        struct.pack("<I", len(data)) + data
    return b"RIFF" + struct.pack("<I", len(body)) + body


def midi_vlq(n):
    """A MIDI variable-length quantity (a delta time)."""
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.insert(0, 0x80 | (n & 0x7F))
        n >>= 7
    return bytes(out)


def midi_file(events, division):
    """A format 0 MIDI file of one track: `events` (delta-timed), then the end of the track."""
    track = events + b"\x00\xFF\x2F\x00"
    header = b"MThd" + struct.pack(">IHHH", 6, 0, 1, division)
    return header + b"MTrk" + struct.pack(">I", len(track)) + track


def midi_bytes(quarters, tempo_us=500000, division=480):
    """A format 0 MIDI file: `quarters` quarter notes at the tempo given."""
    track = b"\x00\xFF\x51\x03" + tempo_us.to_bytes(3, "big")
    for _ in range(quarters):
        track += b"\x00\x90\x3C\x40" + midi_vlq(division) + b"\x80\x3C\x00"
    return midi_file(track, division)


def bitmap_bytes(width, height, rgb=(200, 30, 30)):
    """A 24-bit Windows bitmap of one colour."""
    row = bytes([rgb[2], rgb[1], rgb[0]]) * width
    row += bytes((4 - len(row) % 4) % 4)
    pixels = row * height
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    header = b"BM" + struct.pack("<IHHI", 14 + len(info) + len(pixels), 0, 0, 14 + len(info))
    return header + info + pixels


def progressive_jpeg(scans, side):
    """A progressive grey `side` x `side` JPEG of `scans` scans that costs its decoder far more
    than its size says: a DC scan of one bit a block, then AC scans (one coefficient a band,
    sent first at Al 13 and refined down to 0, band after band) that are nothing but runs of
    end-of-band of 32767 blocks each. A sound file, which libjpeg-turbo decodes."""
    def segment(marker, body):
        return bytes([0xFF, marker]) + struct.pack(">H", len(body) + 2) + body

    blocks = ((side + 7) // 8) ** 2
    rest = blocks % 32767
    rest_bits = rest.bit_length() - 1
    out = b"\xFF\xD8" + segment(0xDB, b"\x00" + b"\x01" * 64)
    out += segment(0xC2, struct.pack(">BHHB", 8, side, side, 1) + b"\x01\x11\x00")
    out += segment(0xC4, b"\x00" + bytes([1] + [0] * 15) + b"\x00")  # DC: "0", category 0
    # AC: "0" a run of 2^14 + 14 bits, "10" the last run of 2^rest_bits + rest_bits
    out += segment(0xC4, b"\x10" + bytes([1, 1] + [0] * 14) + bytes([0xE0, rest_bits << 4]))
    out += segment(0xDA, b"\x01\x01\x00\x00\x00\x00") + bytes((blocks + 7) // 8)
    script = [(k, 0 if al == 13 else al + 1, al) for k in range(1, 64) for al in range(13, -1, -1)]
    for k, ah, al in script[:scans - 1]:
        out += segment(0xDA, bytes([1, 1, 0, k, k, ah << 4 | al]))
        bits = "0" + format(32767 - 16384, "014b")
        bits = bits * (blocks // 32767)
        if rest:
            bits += "10" + format(rest - (1 << rest_bits), f"0{rest_bits}b") if rest_bits else "10"
        bits += "1" * (-len(bits) % 8)
        data = int(bits, 2).to_bytes(len(bits) // 8, "big") if bits else b""
        out += data.replace(b"\xFF", b"\xFF\x00")
    return out + b"\xFF\xD9"


def main():
    unittest.main(verbosity=2)


def pillow(*args):
    """Runs pillow_tool.py (beside this file) under Debian's own Python, which has Pillow
    (python3-pil) whatever Python runs the tests: what it prints, as bytes a line."""
    tool = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pillow_tool.py")
    out = subprocess.run(["/usr/bin/python3", tool, *map(str, args)], check=True,
                         capture_output=True, text=True).stdout
    return [bytes.fromhex(line) for line in out.split()]


def is_sanitizer_build(exe):
    """Whether the program was built with AddressSanitizer (the asan flavour)."""
    with open(exe, "rb") as f:
        return b"__asan_init" in f.read()


def read_png(path):
    """Decodes an 8-bit RGB or RGBA, non-interlaced PNG: (width, height, rows of (r,g,b))."""
    import zlib
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat, width, height, channels = 8, b"", 0, 0, 3
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, color = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and color in (2, 6)
            channels = 3 if color == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, prev = [], bytearray(stride)
    for y in range(height):
        ftype = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = prev[i]
            c = prev[i - channels] if i >= channels else 0
            if ftype == 1:
                line[i] = (line[i] + a) & 255
            elif ftype == 2:
                line[i] = (line[i] + b) & 255
            elif ftype == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif ftype == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 255
        rows.append([tuple(line[x * channels:x * channels + 3]) for x in range(width)])
        prev = line
    return width, height, rows


def read_ppm(data):
    """A binary PPM (P6, 8 bits) as (width, height, bytes of RGB)."""
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    assert fields[0] == b"P6" and fields[3] == b"255", fields
    width, height = int(fields[1]), int(fields[2])
    pixels = data[pos + 1:pos + 1 + width * height * 3]
    assert len(pixels) == width * height * 3
    return width, height, pixels


def png_rgb(path):
    """A PNG (as the headless snapshots write) as (width, height, bytes of RGB)."""
    width, height, rows = read_png(path)
    return width, height, bytes(v for row in rows for px in row for v in px)


def pixel(shot, x, y):
    """The (r, g, b) of one pixel of a screenshot."""
    width, _, data = shot
    i = (y * width + x) * 3
    return tuple(data[i:i + 3])


def wait_for(predicate, timeout=10.0, interval=0.05, what="the condition"):
    """The first true value of `predicate()`, asked every `interval` seconds; fails after
    `timeout`. For the tests that watch external programs (a display, a compositor)."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)
