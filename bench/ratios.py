#!/usr/bin/env python3
"""The figures of the in-process benchmarks beside their floors and peers, with their aims:
reads the JSON that scripts/bench.sh has the benchmarks write (medians of their repetitions)
and prints one line a figure, as docs/performance.md gives them.

    bench/ratios.py FOLDER     (FOLDER holds config_tmpfs.json, config_disk.json, jpeg.json,
                                display.json)
"""

import json
import os
import sys

UNITS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}


def medians(path):
    """{run name: (wall ms, CPU ms)} of the medians in one benchmark output."""
    with open(path) as f:
        data = json.load(f)
    out = {}
    for b in data["benchmarks"]:
        if b.get("aggregate_name", "median") != "median":
            continue
        scale = UNITS[b["time_unit"]]
        out[b["run_name"]] = (b["real_time"] * scale, b["cpu_time"] * scale)
    return out


def shown(ms):
    if ms < 1:
        return f"{ms * 1000:.1f} µs"
    return f"{ms:.2f} ms" if ms < 10 else f"{ms:.1f} ms"


class Table:
    def __init__(self, title):
        print(title)

    def row(self, label, figure, floor, floor_label, aim=None, cpu=False):
        """One figure against one floor or peer; `aim` is the highest ratio that meets it."""
        ratio = figure / floor
        verdict = ""
        if aim is not None:
            verdict = f"   aim at most {aim:g}x: {'met' if ratio <= aim else 'MISSED'}"
        kind = " CPU" if cpu else ""
        print(f"  {label}: {shown(figure)}{kind}; {floor_label} {shown(floor)}{kind}: "
              f"{ratio:.2f}x{verdict}")


def main():
    folder = sys.argv[1]
    tmpfs = medians(os.path.join(folder, "config_tmpfs.json"))
    disk = medians(os.path.join(folder, "config_disk.json"))
    jpeg = medians(os.path.join(folder, "jpeg.json"))
    display = medians(os.path.join(folder, "display.json"))

    wall = lambda m, name: m[name][0]  # noqa: E731
    cpu = lambda m, name: m[name][1]  # noqa: E731

    t = Table("configuration file (medians; tmpfs wall time, the disk's CPU time)")
    t.row("1008 single writes, tmpfs", wall(tmpfs, "BM_Create1008Keys"),
          wall(tmpfs, "BM_Create1008Keys_Floor"), "floor (the 1008 files, each replaced)", 2)
    t.row("1008 single writes, disk", cpu(disk, "BM_Create1008Keys"),
          cpu(disk, "BM_Create1008Keys_Floor"), "floor", 2, cpu=True)
    print(f"    (wall time on the disk: {shown(wall(disk, 'BM_Create1008Keys'))} against "
          f"{shown(wall(disk, 'BM_Create1008Keys_Floor'))})")
    t.row("1008 writes in one update, tmpfs", wall(tmpfs, "BM_Create1008KeysInOneUpdate"),
          wall(tmpfs, "BM_Create1008KeysInOneUpdate_Floor"), "floor (the file written once)")
    t.row("1008 writes in one update, disk", cpu(disk, "BM_Create1008KeysInOneUpdate"),
          cpu(disk, "BM_Create1008KeysInOneUpdate_Floor"), "floor", cpu=True)
    t.row("installer's pass over 7 MB, tmpfs", wall(tmpfs, "BM_InstallerPassOn7MB"),
          wall(tmpfs, "BM_InstallerPassOn7MB_Floor"), "floor (read once, written once)")
    reads = wall(tmpfs, "BM_Read1000Slots")
    t.row("1007 separate reads", reads, wall(tmpfs, "BM_Read1000Slots_Floor"),
          "one read and parse of the file")
    t.row("the same 1007 reads", reads, wall(tmpfs, "BM_Read1000Slots_StatOnly"),
          "peer: one stat() a read, nothing else")
    t.row("the same 1007 reads", reads, wall(tmpfs, "BM_Read1000Slots_SyscallOnly"),
          "one bare system call a read (getppid)")
    print(f"    (breakdown: the cache alone {shown(wall(tmpfs, 'BM_Read1000Slots_FileCacheOnly'))}, "
          f"1007 mappings of the Windows path "
          f"{shown(wall(tmpfs, 'BM_Read1000Slots_PathMappingOnly'))}; 3x the parse would leave "
          f"{wall(tmpfs, 'BM_Read1000Slots_Floor') * 3 / 1007 * 1000:.3f} µs a read, a bare "
          f"system call costs {wall(tmpfs, 'BM_Read1000Slots_SyscallOnly') / 1007 * 1000:.3f} µs)")

    full = wall(display, "BM_DecodeFloor")
    warm = wall(display, "BM_DecodeFloorWarm")
    t = Table("pictures, 4000 x 3000 JPEG (medians, wall time)")
    t.row("LoadNextPicture, DefaultSize", wall(display, "BM_LoadNextPicture"), full,
          "floor (libjpeg-turbo reading the file, decoding into fresh memory)", 1.10)
    t.row("DecodeJpeg from memory", wall(jpeg, "BM_DecodeJpeg"),
          wall(jpeg, "BM_DecodeJpeg_FloorFreshMemory"), "floor (libjpeg-turbo, fresh memory)")
    t.row("DecodeJpeg from memory", wall(jpeg, "BM_DecodeJpeg"), wall(jpeg, "BM_DecodeJpeg_Floor"),
          "libjpeg-turbo into memory used before")
    tick = wall(display, "BM_StretchTick")
    t.row("a Stretch tick on 1920 x 1080", tick, full, "the full decode from the file", 0.6)
    t.row("a Stretch tick on 1920 x 1080", tick, warm,
          "the barest full decode (from memory, into memory used before)")
    t.row("DecodeJpeg for 1920 x 1080", wall(jpeg, "BM_DecodeJpeg_ForDrawSize/1920/1080"),
          wall(jpeg, "BM_DecodeJpeg_FloorHalf"), "libjpeg-turbo alone at 4/8")
    t.row("a Stretch tick on 1920 x 1080", tick, wall(jpeg, "BM_DecodeJpeg_FloorHalf"),
          "libjpeg-turbo alone at 4/8")
    t.row("libjpeg-turbo alone at 1/8", wall(display, "BM_DecodeEighth"), warm,
          "the same whole")
    small, large = wall(display, "BM_SlideStep/1024/768"), wall(display, "BM_SlideStep/3840/2160")
    t.row("a Slide step of 640 x 480 on 3840 x 2160", large, small, "the same on 1024 x 768", 1.2)


if __name__ == "__main__":
    main()
