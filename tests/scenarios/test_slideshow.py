"""The slideshow: when pictures come, where each mode puts them, the colour cycle, the
fallback picture."""

import os
import resource
import subprocess
import unittest

import vista
from vista import control

RED, GREEN, BLUE = (200, 30, 30), (30, 200, 30), (30, 30, 200)


def run_measured(args, env, stack_bytes):
    """Runs a program with its stack limited: its exit code (a signal as 128 + its number) and
    its peak resident memory in bytes."""
    def limit():
        resource.setrlimit(resource.RLIMIT_STACK, (stack_bytes, stack_bytes))
    proc = subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            preexec_fn=limit)
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    code = proc.returncode if proc.returncode >= 0 else 128 - proc.returncode
    return code, usage.ru_maxrss * 1024


class Slideshow(unittest.TestCase):
    def setUp(self):
        self.m = vista.Machine(self)

    def picture(self, name, w, h, rgb=RED):
        path = "C:\\pics\\" + name
        self.m.write_windows_file(path, vista.bitmap_bytes(w, h, rgb))
        return path

    def run_mode(self, mode, pictures, script, seq=1, color=4, extra=None):
        options = {"Sound": 0, "Seq": seq, "Color": color, "Picdis": mode, "Time": 8}
        options.update(extra or {})
        self.m.write_config(options=options, pictures=dict(enumerate(pictures, 1)))
        run = self.m.run(["/S"], script=script)
        self.assertEqual(run.code, 0, run.stderr)
        return run

    def shown(self, run, name):
        """The control records of `name` that show it, as (t, left, top, width, height, source)."""
        out = []
        for r in run.events("control", name=name):
            if r["visible"] and r.get("picture"):
                out.append((r["t"], r["left"], r["top"], r["width"], r["height"],
                            r["picture"]["source"]))
        return out

    def test_pictures_come_one_second_in_and_then_every_interval_in_list_order(self):
        p = [self.picture(f"p{i}.bmp", 10 + i, 10) for i in range(3)]
        run = self.run_mode(2, p, "end 40000\n")
        seen = [(t, src) for t, _, _, _, _, src in self.shown(run, "Image1")]
        self.assertEqual(seen, [(1000, p[0]), (9000, p[1]), (17000, p[2]), (25000, p[0]),
                                (33000, p[1])])

    def test_default_size_centres_with_rounding_to_even(self):
        cases = [((301, 201), (362, 284)), ((2000, 1500), (-488, -366)), ((72, 65), (476, 352))]
        for (w, h), (left, top) in cases:
            with self.subTest(size=(w, h)):
                p = self.picture(f"c{w}.bmp", w, h)
                run = self.run_mode(2, [p], "at 1000 dump\nend 1500\n")
                self.assertEqual(self.shown(run, "Image1")[0][1:5], (left, top, w, h))

    def test_a_smaller_picture_leaves_nothing_of_the_one_before(self):
        p = [self.picture("big.bmp", 600, 400, RED), self.picture("small.bmp", 100, 50, GREEN)]
        snap = os.path.join(self.m.root, "after.png")
        self.run_mode(2, p, f"at 9001 snapshot {snap}\nend 9500\n")
        _, _, rows = vista.read_png(snap)
        self.assertEqual(rows[384][512], GREEN)
        self.assertEqual(rows[200][250], (0, 0, 0))   # where the first picture was

    def test_custom_size_and_its_missing_sizes(self):
        p = self.picture("c.bmp", 301, 201)
        cases = [({"Width": 25, "Height": 1000}, (500, -116, 25, 1000)),
                 ({"Width": 400, "Height": 300}, (312, 234, 400, 300)),
                 ({"Width": -1}, (362, 284, 301, 201)),          # missing: the picture's own size
                 ({"Width": 0, "Height": 100}, (362, 334, 301, 100))]
        for extra, expected in cases:
            with self.subTest(extra=extra):
                run = self.run_mode(5, [p], "end 1500\n", extra=extra)
                self.assertEqual(self.shown(run, "Image1")[0][1:5], expected)

    def test_stretch_fills_the_screen(self):
        p = self.picture("s.bmp", 40, 30)
        run = self.run_mode(1, [p], "at 1001 snapshot {}\nend 1500\n".format(
            os.path.join(self.m.root, "s.png")))
        self.assertEqual(self.shown(run, "Image1")[0][1:5], (0, 0, 1024, 768))
        w, h, rows = vista.read_png(os.path.join(self.m.root, "s.png"))
        self.assertEqual((w, h), (1024, 768))
        for x, y in ((0, 0), (512, 384), (1023, 767)):
            self.assertEqual(rows[y][x], RED)

    def test_colour_cycle_by_ticks(self):
        p = self.picture("p.bmp", 10, 10)
        run = self.run_mode(2, [p], "end 200000\n", color=1)
        colours = [tuple(r["rgb"]) for r in run.events("color")][2:]  # after black at start-up
        # Ticks 1-4 black (no change from start-up), 5-9 gray, 10-14 silver, 15-21 white, 22 black.
        ticks = [r["t"] for r in run.events("tick")]
        changes = [(ticks.index(r["t"]) + 1, tuple(r["rgb"])) for r in run.events("color")
                   if r["t"] >= 1000]
        self.assertEqual(changes, [(5, (128, 128, 128)), (10, (192, 192, 192)),
                                   (15, (255, 255, 255)), (22, (0, 0, 0))])
        self.assertTrue(colours)

    def test_black_only_and_modes_without_colour_keep_black(self):
        p = self.picture("p.bmp", 10, 10)
        for mode, color in ((2, 4), (1, 1), (4, 2)):
            with self.subTest(mode=mode):
                run = self.run_mode(mode, [p], "end 200000\n", color=color)
                self.assertEqual([r["t"] for r in run.events("color") if r["t"] > 0], [])

    def test_picture_in_picture(self):
        p = [self.picture("a.bmp", 100, 80, RED), self.picture("b.bmp", 60, 40, GREEN)]
        snap = os.path.join(self.m.root, "pip.png")
        run = self.run_mode(3, p, f"at 1001 dump\nat 9001 dump\nat 9001 snapshot {snap}\n"
                                  "end 9500\n")
        first, second = run.dump(0), run.dump(1)
        self.assertIsNone(control(first, "Form1", "image2")["picture"])
        self.assertTrue(control(first, "Form1", "image2")["visible"])
        img2 = control(second, "Form1", "image2")
        self.assertEqual((img2["left"], img2["top"], img2["width"], img2["height"]),
                         (0, 0, 1024, 768))
        self.assertEqual(img2["picture"]["source"], p[0])
        names = [c["name"] for c in vista.form(second, "Form1")["controls"]]
        self.assertEqual(run.first("front")["name"], "Image1")
        self.assertIn("Image1", names)
        _, _, rows = vista.read_png(snap)
        self.assertEqual(rows[10][10], RED)          # the previous picture, stretched
        self.assertEqual(rows[384][512], GREEN)      # the new one in front, centred

    def test_tiled_quarters(self):
        colours = [RED, GREEN, BLUE, (200, 200, 30), (90, 90, 90)]
        p = [self.picture(f"t{i}.bmp", 20, 20, c) for i, c in enumerate(colours)]
        snap = os.path.join(self.m.root, "tiled.png")
        run = self.run_mode(4, p, f"at 25001 snapshot {snap}\nat 33001 dump\nend 33500\n")
        placed = [(name, self.shown(run, name)) for name in ("Image1", "image2", "Image3",
                                                             "Image4")]
        self.assertEqual([(n, s[0][:5]) for n, s in placed], [
            ("Image1", (1000, 0, 0, 512, 384)), ("image2", (9000, 0, 385, 512, 384)),
            ("Image3", (17000, 513, 0, 512, 384)), ("Image4", (25000, 513, 385, 512, 384))])
        self.assertEqual(self.shown(run, "Image1")[1][0], 33000)   # the fifth: top left again
        self.assertEqual(self.shown(run, "Image1")[1][5], p[4])
        _, _, rows = vista.read_png(snap)
        self.assertEqual([rows[100][100], rows[500][100], rows[100][700], rows[500][700]],
                         colours[:4])
        self.assertEqual(rows[384][100], (0, 0, 0))   # the one-pixel line between
        self.assertEqual(rows[100][512], (0, 0, 0))

    def test_the_busy_pause_runs_between_setting_a_picture_up_and_showing_it(self):
        # A machine that asks for it has the pause traced: 1,000,000 passes in each tick of
        # modes 1 to 5, after the shown control was set up and just before it is shown; none
        # in modes 6 and 7, and no record at all where the machine does not ask.
        self.m.write_text("machine.ini", "[Trace]\nPauses=1\n")
        p = [self.picture("a.bmp", 100, 80), self.picture("b.bmp", 60, 40)]
        for mode in range(1, 8):
            with self.subTest(mode=mode):
                records = self.run_mode(mode, p, "end 9500\n").records
                ticks = [i for i, r in enumerate(records) if r["ev"] == "tick"]
                self.assertEqual(len(ticks), 2)
                for start, end in zip(ticks, ticks[1:] + [len(records)]):
                    tick = records[start:end]
                    pauses = [i for i, r in enumerate(tick) if r["ev"] == "pause"]
                    if mode > 5:
                        self.assertEqual(pauses, [])
                        continue
                    self.assertEqual([tick[i]["passes"] for i in pauses], [1000000])
                    before, shown = tick[pauses[0] - 1], tick[pauses[0] + 1]
                    self.assertEqual((shown["ev"], shown["visible"]), ("control", True))
                    self.assertIsNotNone(shown["picture"])
                    self.assertIn(before["ev"], ("control", "front"))
                    self.assertEqual(before["name"], shown["name"])
        self.m.write_text("machine.ini", "")
        run = self.run_mode(1, p, "end 9500\n")
        self.assertEqual(run.events("pause"), [])
        self.assertEqual(len(run.events("tick")), 2)

    def test_overlap_places(self):
        full = self.picture("full.bmp", 1024, 768)
        wide = self.picture("wide.bmp", 2000, 300)
        script = "end 400000\n"
        run = self.run_mode(6, [full, wide], script)
        draws = run.events("copyrect")
        self.assertEqual(len(draws), 50)
        for d in draws:
            if d["picture"]["source"] == full:
                self.assertEqual(d["dst"], [0, 0, 1024, 768])
            else:
                x, y = d["dst"][0], d["dst"][1]
                self.assertTrue(0 <= x <= 255 and 0 <= y <= 467, d)
                self.assertEqual(d["dst"][2:], [x + 2000, y + 300])
        xs = {d["dst"][0] for d in draws if d["picture"]["source"] == wide}
        self.assertGreater(len(xs), 5)   # reseeded from the time of day: places vary

    def test_slide_steps_and_resting_places(self):
        p = self.picture("s.bmp", 200, 100)
        run = self.run_mode(7, [p], "end 200000\n")
        # Split the draws into slides at each tick.
        slides = []
        ticks = [r["t"] for r in run.events("tick")]
        for i, t in enumerate(ticks):
            end = ticks[i + 1] if i + 1 < len(ticks) else 10 ** 9
            slides.append([d for d in run.events("copyrect") if t <= d["t"] < end])
        expected = {
            "left": [[p_ - 200, 0, p_, 100] for p_ in range(0, 200)],
            "right": [[p_, 0, p_ + 200, 100] for p_ in range(1024, 825, -3)],
            "bottom": [[0, p_, 200, p_ + 100] for p_ in range(768, 667, -3)],
            "top": [[0, p_ - 100, 200, p_] for p_ in range(0, 100)],
        }
        found = set()
        for s in slides:
            dsts = [d["dst"] for d in s]
            match = [k for k, v in expected.items() if v == dsts]
            self.assertEqual(len(match), 1, dsts[:3] + dsts[-3:])
            found.add(match[0])
            times = [d["t"] for d in s]
            self.assertEqual(times, [times[0] + 2 * i for i in range(len(times))])  # DrawMs each
        self.assertGreater(len(found), 1)
        self.assertEqual(expected["right"][-1], [826, 0, 1026, 100])

    def test_a_key_during_a_slide_ends_it_after_the_current_step(self):
        p = self.picture("s.bmp", 600, 100)
        run = self.run_mode(7, [p], "at 1100 key down 32\n")
        draws = run.events("copyrect")
        self.assertEqual(draws[-1]["t"], 1100 - 2)   # the step drawn before the key arrived
        self.assertEqual(run.records[-1], {"t": 1100, "ev": "exit", "code": 0})

    def test_a_tick_during_a_long_slide_stops_it_where_it_is_and_slides_in_over_it(self):
        # 20 ms a draw: from any edge a 1500 x 1500 picture takes longer than the interval.
        self.m.write_text("machine.ini", "[Screen]\nDrawMs=20\n")
        p = self.picture("big.bmp", 1500, 1500)
        run = self.run_mode(7, [p], "end 12000\n")
        self.assertEqual([r["t"] for r in run.events("tick")], [1000, 9000])
        draws = run.events("copyrect")
        outer = [d for d in draws if d["t"] < 9000]
        inner = [d for d in draws if d["t"] >= 9000]
        self.assertEqual(len(outer), 400)
        starts = ([-1500, 0, 0, 1500], [1024, 0, 2524, 1500], [0, 768, 1500, 2268],
                  [0, -1500, 1500, 0])
        self.assertEqual(inner[0]["t"], 9000)
        self.assertIn(inner[0]["dst"], starts)   # the new slide begins at its tick
        # ... and is the only one drawn from then on: one step of 1 or 3 pixels a draw.
        steps = {tuple(b - a for a, b in zip(x["dst"], y["dst"])) for x, y in zip(inner, inner[1:])}
        self.assertEqual(len(steps), 1, steps)

    def test_slides_longer_than_the_interval_run_for_days(self):
        # A draw takes a second, so every slide outlasts the 8-second interval and each tick
        # comes while one runs: 50,000 of them in 400,000 virtual seconds, on a stack of 1 MB
        # (an interrupted slide that stayed on the stack would use it up within 3,000).
        self.m.write_text("machine.ini", "[Screen]\nDrawMs=1000\n")
        self.m.write_config(options={"Sound": 0, "Picdis": 7, "Time": 8},
                            pictures={1: self.picture("p.bmp", 300, 200)})
        # The sanitizers make a tick some forty times as slow: a tenth of the span there.
        end = 400001000 if not vista.is_sanitizer_build(vista.VISTALOOP) else 40001000
        peaks = {}
        for span in (end // 10, end):
            script = os.path.join(self.m.root, "days.txt")
            with open(script, "w") as f:
                f.write(f"end {span}\n")
            env = self.m.env(VISTA_SCRIPT=script,
                             ASAN_OPTIONS="quarantine_size_mb=8:" + os.environ.get("ASAN_OPTIONS", ""))
            code, peaks[span] = run_measured([vista.VISTALOOP, "/S"], env, stack_bytes=1 << 20)
            self.assertEqual(code, 0, f"{span} ms")
        # Memory flat: ten times as long a run, and at most a few megabytes more.
        self.assertLess(peaks[end] - peaks[end // 10], 4 << 20, peaks)

    def test_failing_pictures_show_the_fallback(self):
        self.m.write_windows_file("C:\\pics\\bad.jpg", b"not a jpeg at all")
        self.m.write_windows_file("C:\\pics\\anim.gif", b"GIF89a")
        good = self.picture("good.bmp", 10, 10)
        snap = os.path.join(self.m.root, "fallback.png")
        run = self.run_mode(2, ["C:\\pics\\bad.jpg", "C:\\pics\\anim.gif", good],
                            f"at 1001 snapshot {snap}\nat 20000 delete {good}\nend 30000\n")
        shown = self.shown(run, "Image1")
        self.assertEqual([(s[3], s[4], s[5]) for s in shown[:4]],
                         [(72, 65, "fallback"), (72, 65, "fallback"), (10, 10, good),
                          (72, 65, "fallback")])
        _, _, rows = vista.read_png(snap)
        block = {rows[y][x] for y in range(352, 417) for x in range(476, 548)}
        self.assertEqual(block, {(0, 0, 0), (255, 255, 255)})   # black letters on white
        self.assertEqual(rows[352][476], (255, 255, 255))


class RandomDraws(unittest.TestCase):
    """The random choices one tick makes are draws of their own: where a picture lands and
    which sound comes next do not follow from which picture was drawn, although the clock does
    not move between them."""

    TICKS = 24

    def run_random(self, mode):
        m = vista.Machine(self)
        pictures, sounds = {}, {}
        for i in range(1, 5):
            pictures[i] = "C:\\pics\\p%d.bmp" % i
            m.write_windows_file(pictures[i], vista.bitmap_bytes(40, 30, (50 * i, 0, 0)))
            sounds[i] = "C:\\sounds\\s%d.wav" % i
            m.write_windows_file(sounds[i], vista.wave_bytes(100))
        m.write_config(options={"Sound": 1, "Seq": 0, "Picdis": mode, "Time": 8},
                       pictures=pictures, sounds=sounds)
        # Ticks at 1000, 9000, ...; each one's drawing is over half a second later.
        ticks = [1000 + 8000 * k for k in range(self.TICKS)]
        script = "".join("at %d dump\n" % (t + 500) for t in ticks) + "end %d\n" % ticks[-1]
        run = m.run(["/S"], script=script)
        self.assertEqual(run.code, 0, run.stderr)
        draws = []
        for t, dump in zip(ticks, run.events("dump")):
            state = dump["state"]
            first = [d for d in run.events("copyrect") if t <= d["t"] < t + 500][0]
            self.assertEqual(first["picture"]["source"], pictures[state["CurrentPicture"]])
            draws.append((state["CurrentPicture"], state["SoundPosition"], first["dst"]))
        return draws

    def assertIndependent(self, pairs):
        # Drawn alike, each picture would always pair with the same value: four pairs at most.
        self.assertGreater(len(set(pairs)), 6, sorted(set(pairs)))

    def test_the_edge_a_picture_slides_in_from_and_the_next_sound(self):
        draws = self.run_random(7)
        edges = {(-40, 0): "left", (1024, 0): "right", (0, 768): "bottom", (0, -30): "top"}
        self.assertIndependent([(p, edges[tuple(dst[:2])]) for p, _, dst in draws])
        self.assertIndependent([(p, sound) for p, sound, _ in draws])

    def test_the_band_a_picture_lands_in_when_overlapping(self):
        draws = self.run_random(6)
        self.assertIndependent([(p, dst[1] * 4 // (768 - 30)) for p, _, dst in draws])
        self.assertIndependent([(p, dst[0] * 4 // (1024 - 40)) for p, _, dst in draws])


if __name__ == "__main__":
    vista.main()
