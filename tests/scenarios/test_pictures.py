"""Pictures as people have them: bitmaps as common tools write them, pictures larger than
memory allows whole, and a screen too large for memory."""

import os
import resource
import struct
import subprocess
import unittest

import vista

CONVERT = "/usr/bin/convert"  # ImageMagick; another `convert` may come first on PATH
pillow = vista.pillow


def magick_rgb(path):
    return subprocess.run([CONVERT, path, "-depth", "8", "rgb:-"], check=True,
                          capture_output=True).stdout


def centred(screen, size):
    """Where DefaultSize puts a picture: the nearest integer, halves to the even one."""
    return round(screen * 0.5 - size * 0.5)


def rle8_bitmap(width, height, rows):
    """An RLE8 bitmap declaring `width` x `height` whose data is `rows` (bytes of codes), then the
    end of the bitmap: a few bytes can declare any size."""
    palette = bytes([0, 0, 0, 0, 200, 120, 40, 0])  # 0 black, 1 a blue (B, G, R, 0)
    pixels = b"".join(rows) + b"\x00\x01"
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 1, len(pixels), 2835, 2835, 2, 0)
    offset = 14 + len(info) + len(palette)
    return b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset) + info + palette + \
        pixels


class Pictures(unittest.TestCase):
    def setUp(self):
        self.m = vista.Machine(self)

    def show(self, mode, pictures, script, **run_env):
        options = {"Sound": 0, "Seq": 1, "Color": 4, "Picdis": mode, "Time": 8}
        self.m.write_config(options=options, pictures=dict(enumerate(pictures, 1)))
        run = self.m.run(["/S"], script=script, **run_env)
        self.assertEqual(run.code, 0, run.stderr)
        return run

    def shown(self, run, name="Image1"):
        return [(r["left"], r["top"], r["width"], r["height"], r["picture"]["source"])
                for r in run.events("control", name=name) if r["visible"] and r.get("picture")]

    def test_palette_and_rle_bitmaps_decode_as_imagemagick_and_pillow_decode_them(self):
        # ImageMagick pads RLE8 rows of widths that are not a multiple of 4 with a run past the
        # row's end; the other decoders cut it there.
        for width, height in ((1, 3), (2, 2), (3, 5), (5, 4), (6, 3), (7, 7), (13, 6), (64, 9),
                              (101, 11)):
            with self.subTest(width=width, height=height):
                folder = self.m.linux(f"C:\\w{width}")
                os.makedirs(folder)
                pillow("palette", folder, width, height)
                src = os.path.join(folder, "src.png")
                kinds = {"im-rle8": ["-compress", "RLE", "BMP3:"],
                         "im-rle8-v5": ["-compress", "RLE", "BMP:"],
                         "im-pal8": ["-compress", "None", "BMP3:"]}
                for kind, args in kinds.items():
                    subprocess.run([CONVERT, src, *args[:-1], args[-1] +
                                    os.path.join(folder, kind + ".bmp")], check=True)
                names = list(kinds) + ["pil8", "pil1"]
                files = [os.path.join(folder, n + ".bmp") for n in names]
                with open(files[0], "rb") as f:
                    self.assertEqual(struct.unpack("<I", f.read()[30:34])[0], 1)  # really RLE8
                script = "".join(f"at {1001 + 8000 * i} snapshot {folder}/shot{i}.png\n"
                                 for i in range(len(files)))
                run = self.show(2, [f"C:\\w{width}\\{n}.bmp" for n in names],
                                script + f"end {1002 + 8000 * len(files)}\n")
                sources = [s for *_, s in self.shown(run)]
                self.assertNotIn("fallback", sources)
                left, top = centred(1024, width), centred(768, height)
                picture, *theirs = pillow("rgb", src, *files)
                for i, (name, path) in enumerate(zip(names, files)):
                    ours = pillow("crop", f"{folder}/shot{i}.png", left, top, width, height)[0]
                    if name != "pil1":  # a dithered black-and-white copy of the picture
                        self.assertEqual(ours, picture, name)
                    self.assertEqual(ours, theirs[i], name)
                    # ImageMagick's reader takes the padding run of its own 1- and 2-pixel
                    # wide RLE bitmaps into the next row; from 3 pixels on it agrees.
                    if width >= 3 or "rle" not in name:
                        self.assertEqual(ours, magick_rgb(path), name)

    def test_pictures_too_large_to_decode_whole_are_shown_at_their_own_size(self):
        folder = self.m.linux("C:\\big")
        os.makedirs(folder)
        pillow("jpeg", os.path.join(folder, "panorama.jpg"), 16385, 300, "gradient")
        pillow("jpeg", os.path.join(folder, "photo.jpg"), 12000, 12000, "centre")
        with open(os.path.join(folder, "wide.bmp"), "wb") as f:
            # 20000 x 10000: 800 MB whole. From 4500 rows above its bottom, 1000 rows blue over
            # their left half (10000 pixels: 39 runs of 255 and one of 55), black after.
            skip = [b"\x00\x02\x00\xff"] * 17 + [b"\x00\x02\x00\xa5"]
            row = b"\xff\x01" * 39 + b"\x37\x01" + b"\x00\x00"
            f.write(rle8_bitmap(20000, 10000, skip + [row] * 1000))
        names = ["panorama.jpg", "photo.jpg", "wide.bmp"]
        sizes = [(16385, 300), (12000, 12000), (20000, 10000)]
        script = "".join(f"at {1001 + 8000 * i} snapshot {folder}/shot{i}.png\n"
                         for i in range(3)) + "end 17500\n"
        run = self.show(2, [f"C:\\big\\{n}" for n in names], script)
        self.assertEqual(self.shown(run), [
            (centred(1024, w), centred(768, h), w, h, f"C:\\big\\{n}")
            for n, (w, h) in zip(names, sizes)])

        # The panorama is decoded whole: the middle of it as Pillow decodes it.
        left = centred(1024, 16385)
        ours = pillow("crop", f"{folder}/shot0.png", 0, centred(768, 300), 1024, 300)[0]
        theirs = pillow("crop", os.path.join(folder, "panorama.jpg"), -left, 0, 1024, 300)[0]
        self.assertLessEqual(max(abs(a - b) for a, b in zip(ours, theirs)), 8)
        # The photograph is decoded at a reduced scale and drawn at its own size: the screen
        # shows its light middle square, not the whole photograph made small.
        shot = pillow("crop", f"{folder}/shot1.png", 0, 0, 1024, 768)[0]
        self.assertTrue(all(abs(v - 200) <= 6 for v in shot), "not the middle of the photograph")
        # The bitmap is reduced too, and drawn at its own size: the edge of the blue half
        # (own x 10000) in the middle of the screen, from top to bottom.
        shot = pillow("crop", f"{folder}/shot2.png", 0, 0, 1024, 768)[0]
        left = centred(1024, 20000)
        self.assertEqual(left + 10000, 512)
        blue, black = bytes([40, 120, 200]), bytes(3)
        for y in (0, 384, 767):
            for x, expected in ((0, blue), (500, blue), (524, black), (1023, black)):
                at = 3 * (1024 * y + x)
                self.assertEqual(shot[at:at + 3], expected, f"screen {x}, {y}")

    def test_photos_are_shown_upright_by_their_exif_orientation(self):
        # Stored 40 x 20: red, green above; blue, white below. Upright by orientation, the
        # colours at the top left, top right, bottom left and bottom right.
        red, green, blue, white = (255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255)
        cases = {1: (40, 20, red, green, blue, white), 3: (40, 20, white, blue, green, red),
                 6: (20, 40, blue, red, white, green), 8: (20, 40, green, white, red, blue)}
        folder = self.m.linux("C:\photos")
        os.makedirs(folder)
        names = []
        for orientation in cases:
            names.append(f"o{orientation}.jpg")
            pillow("quarters", os.path.join(folder, names[-1]), orientation)
        script = "".join(f"at {1001 + 8000 * i} snapshot {folder}/shot{i}.png\n"
                         for i in range(len(cases))) + f"end {1002 + 8000 * len(cases)}\n"
        run = self.show(2, [f"C:\\photos\\{n}" for n in names], script)
        shown = self.shown(run)
        for i, (orientation, (w, h, *corners)) in enumerate(cases.items()):
            with self.subTest(orientation=orientation):
                left, top = centred(1024, w), centred(768, h)
                self.assertEqual(shown[i], (left, top, w, h, f"C:\\photos\\{names[i]}"))
                picture = [r["picture"] for r in run.events("control", name="Image1")
                           if r["visible"] and r.get("picture")][i]
                self.assertEqual((picture["width"], picture["height"]), (w, h))
                shot = vista.png_rgb(f"{folder}/shot{i}.png")
                # The middle of each quarter, away from the blurred edges between them.
                for (x, y), colour in zip(((w // 4, h // 4), (3 * w // 4, h // 4),
                                           (w // 4, 3 * h // 4), (3 * w // 4, 3 * h // 4)),
                                          corners):
                    got = vista.pixel(shot, left + x, top + y)
                    self.assertLessEqual(max(abs(a - b) for a, b in zip(got, colour)), 12,
                                         (x, y, got))

    def test_progressive_files_over_the_decoding_budget_show_the_fallback(self):
        # 589 KB each; decoded, the first would take over ten seconds of CPU.
        pictures = []
        for scans in (256, 257):
            pictures.append(f"C:\\pics\\scans{scans}.jpg")
            self.m.write_windows_file(pictures[-1], vista.progressive_jpeg(scans, 16000))
        run = self.show(2, pictures, "end 10000\n")
        self.assertEqual([s for *_, s in self.shown(run)], ["fallback", "fallback"])

    def test_a_screen_too_large_for_memory_ends_the_program(self):
        self.m.write_text("machine.ini", "[Screen]\nWidth=1000000\nHeight=1000000\n")
        self.m.write_windows_file("C:\\pics\\a.bmp", vista.bitmap_bytes(10, 10))
        self.m.write_config(options={"Sound": 0, "Picdis": 2}, pictures={1: "C:\\pics\\a.bmp"})
        run = self.m.run(["/S"], script="answer message OK\n" * 3 + "end 3000\n")
        self.assertEqual(run.code, 4, run.stderr)
        self.assertIn("the screen (1000000 x 1000000) is too large for the memory available",
                      run.stderr)
        self.assertEqual([r["code"] for r in run.events("exit")], [4])
        self.assertEqual(run.events("message"), [])

    def test_tiled_pictures_declaring_huge_sizes_fit_in_well_under_two_gigabytes(self):
        exe = os.environ.get("VISTALOOP", "vistaloop")
        if vista.is_sanitizer_build(exe):
            self.skipTest("a sanitizer's shadow memory does not fit under an address-space limit")
        # Five bitmaps of a few bytes, each declaring 16384 x 8192 (512 MB whole): with four
        # quarters and the picture being loaded, whole decodings would need 2.5 GB.
        pictures = []
        for i in range(5):
            path = f"C:\\huge\\h{i}.bmp"
            self.m.write_windows_file(path, rle8_bitmap(16384, 8192, [b"\x40\x01\x00\x00"] * 4))
            pictures.append(path)
        limit = 1536 << 20

        def limited():
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

        self.m.write_config(options={"Sound": 0, "Seq": 1, "Picdis": 4, "Time": 8},
                            pictures=dict(enumerate(pictures, 1)))
        trace = os.path.join(self.m.root, "trace.jsonl")
        script = os.path.join(self.m.root, "tiled.txt")
        with open(script, "w") as f:
            f.write("end 50000\n")  # seven ticks: every quarter filled, two replaced
        proc = subprocess.run([exe, "/S"], env=self.m.env(VISTA_SCRIPT=script, VISTA_TRACE=trace),
                              preexec_fn=limited, capture_output=True, timeout=300)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        run = vista.Run(proc, trace)
        sources = [r["picture"]["source"] for r in run.events("control")
                   if r.get("picture") and r["visible"]]
        self.assertEqual(len(sources), 7)
        self.assertNotIn("fallback", sources)


if __name__ == "__main__":
    vista.main()
