"""The display on a wlroots compositor (a headless sway with two outputs and a bar; sway 1.7 with
the input inhibitor on Debian 12, sway 1.10 without it on Debian 13): the slideshow covers both
outputs and the bar, keys end it, the compositor's key bindings do not fire while it holds the
input inhibitor, the locker's idle timeout still comes, the password dialog is drawn on our
surface, the session lock is held until the right password, an output's scale, rotation and
coming and going are followed, a lost compositor ends it, and a second display refuses while one
runs, also after the first was killed."""

import array
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

import desk
import sway
import vista

STRETCH = {"Sound": 0, "Seq": 1, "Color": 4, "Picdis": 1, "Time": 8}


def demo_machine(test, options=STRETCH, pictures=("sunrise.jpg", "waves.bmp"),
                 screen=sway.PRIMARY):
    machine = vista.Machine(test, machine_ini=f"[Screen]\nWidth={screen[0]}\nHeight={screen[1]}\n")
    media = machine.linux("C:\\Media")
    subprocess.run([os.environ["MAKE_DEMO_MEDIA"], media], check=True, capture_output=True)
    machine.write_config(options=options,
                         pictures={i + 1: "C:\\Media\\" + p for i, p in enumerate(pictures)})
    return machine


def set_password(test, machine, password="s3cret"):
    done = machine.run(["/A"], script=f"answer newpassword {password}\n")
    test.assertEqual(done.code, 0, done.stderr)


def headless_snapshot(test, machine, width, height):
    """The slideshow's screen at 3 s, run headless, as (width, height, bytes of RGB)."""
    snapshot = os.path.join(machine.root, "headless.png")
    headless = machine.run(["/S"], script=f"at 3000 snapshot {snapshot}\nend 3100\n")
    test.assertEqual(headless.code, 0, headless.stderr)
    shot = sway.png_rgb(snapshot)
    test.assertEqual(shot[:2], (width, height))
    return shot


def assert_same_pixels(test, got, want, what):
    if got != want:
        differing = sum(1 for a, b in zip(got, want) if a != b)
        test.fail(f"{differing} colour values differ between {what}")


class SwayTest(unittest.TestCase):
    EXTRA = ""  # more of sway's configuration, for the class's own sway

    @classmethod
    def setUpClass(cls):
        cls.sway = sway.Sway(cls.EXTRA)

    @classmethod
    def tearDownClass(cls):
        cls.sway.stop()

    def setUp(self):
        self.machine = demo_machine(self)
        self.sway.binding_fired()  # no mark left from before


class Screen(SwayTest):
    def test_slideshow_covers_both_outputs_and_no_pixel_of_the_bar(self):
        # Before: the bar shows, in a colour no picture of ours has.
        before = self.sway.screenshot()
        self.assertGreater(sway.count_colour(before, sway.BAR_COLOUR), 1000)
        snapshot = os.path.join(self.machine.root, "headless.png")
        headless = self.machine.run(["/S"], script=f"at 3000 snapshot {snapshot}\nend 3100\n")
        self.assertEqual(headless.code, 0, headless.stderr)
        expected = sway.png_rgb(snapshot)

        run = sway.Display(self, self.sway, self.machine)
        run.wait_record("the first tick", lambda r: r["ev"] == "tick")
        time.sleep(1.0)
        shot = self.sway.screenshot()
        (pw, ph), (sw, sh) = sway.PRIMARY, sway.SECOND
        self.assertEqual(shot[:2], (pw + sw, max(ph, sh)))
        self.assertEqual(sway.count_colour(shot, sway.BAR_COLOUR), 0, "the bar shows")
        # The primary output shows the display's surface 1:1: the headless snapshot exactly.
        primary = sway.region(shot, 0, 0, pw, ph)
        if primary != expected[2]:
            differing = sum(1 for a, b in zip(primary, expected[2]) if a != b)
            self.fail(f"{differing} colour values differ between the primary and the snapshot")
        # The second (4:3 like the first) shows it scaled: near the snapshot's pixels.
        for x, y in ((10, 10), (400, 300), (790, 590), (200, 450)):
            got = sway.pixel(shot, pw + x, y)
            want = sway.pixel(expected, x * pw // sw, y * ph // sh)
            self.assertLess(max(abs(a - b) for a, b in zip(got, want)), 40, (x, y, got, want))
        self.assertTrue(run.running())
        self.sway.key("-k", "space")
        self.assertEqual(run.wait_exit(), 0)
        # The screen is given back: the bar shows again.
        sway.wait_for(self.sway.bar_shows, what="the bar after the display")


class Input(SwayTest):
    def test_keys_end_the_display_with_code_0(self):
        for keys in (("-k", "space"), ("-k", "Escape"), ("a",), ("-M", "alt", "-k", "F4")):
            with self.subTest(keys=keys):
                run = sway.Display(self, self.sway, self.machine)
                run.wait_shown()
                self.sway.key(*keys)
                self.assertEqual(run.wait_exit(), 0, run.stderr())
                closes = [r for r in run.records("window") if r["op"] == "close"]
                self.assertEqual(len(closes), 1)

    def test_a_compositor_binding_does_not_fire_while_the_display_holds_the_inhibitor(self):
        # The binding works on this compositor...
        self.sway.key("-k", "F12")
        sway.wait_for(self.sway.binding_fired, what="the binding without a display")
        self.sway.key("-M", "logo", "-k", "Return", "-m", "logo")
        sway.wait_for(self.sway.binding_fired, what="the Mod4 binding without a display")
        run = sway.Display(self, self.sway, self.machine)
        run.wait_shown()
        self.sway.key("-M", "logo", "-k", "Return", "-m", "logo")
        if sway.HAS_INPUT_INHIBITOR:
            # ...but not while the display holds the input: the key ends the display instead.
            self.assertEqual(run.wait_exit(), 0, run.stderr())
            time.sleep(0.3)
            self.assertFalse(self.sway.binding_fired(), "the binding fired while the display ran")
        else:
            # Without the inhibitor the compositor keeps its bindings (docs/desktop.md): the
            # display goes on, and the next key ends it.
            sway.wait_for(self.sway.binding_fired, what="the binding beside the display")
            self.assertTrue(run.running())
            self.sway.key("-k", "space")
            self.assertEqual(run.wait_exit(), 0, run.stderr())
        keys = [r for r in run.records("window") if r["op"] == "close"]
        self.assertEqual(len(keys), 1)

    def test_the_idle_timer_goes_on_under_the_display(self):
        # No idle inhibitor: a later idle timeout (the locker's) comes while the display runs.
        mark = os.path.join(self.sway.runtime, "idle")
        run = sway.Display(self, self.sway, self.machine)
        run.wait_record("the screensaver-running switch",
                        lambda r: r["ev"] == "spi" and r["param"] == 1)
        run.wait_shown()
        self.sway.start("swayidle", "timeout", "1", f"touch {mark}")
        sway.wait_for(lambda: os.path.exists(mark), timeout=10, what="the idle timeout")
        self.assertTrue(run.running())
        self.sway.key("-k", "space")
        self.assertEqual(run.wait_exit(), 0)


class Sound(SwayTest):
    def test_sound_plays_through_the_desktops_output_and_its_end_is_notified_once(self):
        machine = demo_machine(self, dict(STRETCH, Sound=1))
        machine.write_config(options=dict(STRETCH, Sound=1),
                             pictures={1: "C:\\Media\\sunrise.jpg"},
                             sounds={1: "C:\\Media\\chime.wav"})
        raw = os.path.join(machine.root, "audio.raw")
        run = sway.Display(self, self.sway, machine, SDL_AUDIODRIVER="disk",
                           SDL_DISKAUDIOFILE=raw)
        run.wait_record("the sound's end", lambda r: r["ev"] == "media" and r["op"] == "notify",
                        timeout=15)
        time.sleep(0.5)
        self.sway.key("-k", "space")
        self.assertEqual(run.wait_exit(), 0, run.stderr())
        media = run.records("media")
        play = next(r for r in media if r["op"] == "play")
        notifies = [r for r in media if r["op"] == "notify"]
        self.assertTrue(play["ok"])
        self.assertEqual(len(notifies), 1, media)
        # chime.wav plays 1500 ms.
        self.assertGreaterEqual(notifies[0]["t"] - play["t"], 1450)
        self.assertLess(notifies[0]["t"] - play["t"], 2500)
        samples = array.array("h")
        with open(raw, "rb") as f:
            data = f.read()
        samples.frombytes(data[:len(data) // 2 * 2])
        self.assertGreater(max((abs(v) for v in samples), default=0), 1000, "silent")

    def test_a_signal_ends_a_display_that_plays_within_half_a_second(self):
        machine = demo_machine(self, dict(STRETCH, Sound=1))
        machine.write_windows_file("C:\\Media\\long.mid", vista.midi_bytes(40))
        machine.write_windows_file("C:\\Media\\long.wav", vista.wave_bytes(10000))
        for sound, sig in (("long.mid", signal.SIGTERM), ("long.wav", signal.SIGINT)):
            with self.subTest(sound=sound, signal=sig.name):
                machine.write_config(options=dict(STRETCH, Sound=1),
                                     pictures={1: "C:\\Media\\sunrise.jpg"},
                                     sounds={1: "C:\\Media\\" + sound})
                run = sway.Display(self, self.sway, machine, SDL_AUDIODRIVER="disk",
                                   SDL_DISKAUDIOFILE=os.path.join(machine.root, "audio.raw"))
                run.wait_record("the play", lambda r: r["ev"] == "media" and r["op"] == "play")
                time.sleep(0.5)
                sent = time.monotonic()
                run.proc.send_signal(sig)
                self.assertEqual(run.wait_exit(), 0, run.stderr())
                self.assertLess(time.monotonic() - sent, 0.5)
                self.assertFalse([r for r in run.records("media") if r["op"] == "notify"])


class Password(SwayTest):
    def setUp(self):
        super().setUp()
        set_password(self, self.machine)

    def calls(self, run):
        return [r["result"] for r in run.records("call") if r["fn"] == "VerifyScreenSavePwd"]

    def test_the_dialog_is_drawn_on_our_surface_and_the_right_password_ends(self):
        run = sway.Display(self, self.sway, self.machine)
        run.wait_record("the first tick", lambda r: r["ev"] == "tick")
        self.sway.key("-k", "space")
        run.wait_record("the dialog's library", lambda r: r["ev"] == "library" and
                        r.get("name") == "VerifyScreenSavePwd")
        time.sleep(0.5)
        # The dialog lies in the middle of the primary output: its title bar's colour there.
        shot = self.sway.screenshot()
        middle = sway.pixels_of(shot, 312, 320, 712, 340)
        self.assertIn((0x2f, 0x5a, 0x8a), middle)
        self.assertEqual(sway.count_colour(shot, sway.BAR_COLOUR), 0)
        # A wrong password: the display goes on, the cursor hidden again.
        self.sway.key("nope")
        self.sway.key("-k", "Return")
        sway.wait_for(lambda: self.calls(run) == [False], what="the wrong password's answer")
        self.assertTrue(run.running())
        # Escape cancels: a wrong password too.
        self.sway.key("-k", "space")
        sway.wait_for(lambda: len(run.records("library")) >= 5, what="the second dialog")
        time.sleep(0.3)
        self.sway.key("-k", "Escape")
        sway.wait_for(lambda: self.calls(run) == [False, False], what="the cancel")
        self.assertTrue(run.running())
        # The right one ends the display.
        self.sway.key("-k", "space")
        sway.wait_for(lambda: len(run.records("library")) >= 8, what="the third dialog")
        time.sleep(0.3)
        self.sway.key("s3cret")
        self.sway.key("-k", "Return")
        self.assertEqual(run.wait_exit(), 0, run.stderr())
        self.assertEqual(self.calls(run), [False, False, True])
        # The typed password is nowhere in the trace or on stderr.
        with open(run.trace_path, encoding="utf-8") as f:
            self.assertNotIn("s3cret", f.read())
        self.assertNotIn("s3cret", run.stderr())


def password_dialogs(run):
    return len([r for r in run.records("library") if r.get("name") == "VerifyScreenSavePwd"])


def answers(run):
    return [r["result"] for r in run.records("call") if r["fn"] == "VerifyScreenSavePwd"]


def type_password(test, sway_, run, password):
    """A key opens the password dialog; `password` and Return answer it."""
    opened = password_dialogs(run)
    sway_.key("-k", "space")
    sway.wait_for(lambda: password_dialogs(run) > opened, what="the password dialog")
    time.sleep(0.3)
    sway_.key(password)
    sway_.key("-k", "Return")


@unittest.skipUnless(sway.HAS_SESSION_LOCK, f"sway {sway.VERSION} has no session lock")
class SessionLock(SwayTest):
    """With a password set the display is the session's lock: it holds it until the right
    password, and a killed one leaves the session locked for the next display to take over."""

    def setUp(self):
        super().setUp()
        set_password(self, self.machine)

    def wait_locked(self, run):
        run.wait_record("the lock", lambda r: r["ev"] == "lock" and r["op"] == "locked")
        want = {"HEADLESS-1": "lock", "HEADLESS-2": "lock"}
        sway.wait_for(lambda: {n: r["role"] for n, r in run.surfaces().items()} == want,
                      what="a lock surface on each output")

    def test_only_the_right_password_unlocks_and_a_killed_display_leaves_it_locked(self):
        run = sway.Display(self, self.sway, self.machine)
        self.wait_locked(run)
        run.wait_record("the first tick", lambda r: r["ev"] == "tick")
        time.sleep(0.5)
        shot = self.sway.screenshot()
        self.assertEqual(sway.count_colour(shot, sway.BAR_COLOUR), 0, "the bar shows")
        # A binding of the compositor does not fire in the locked session: the key is ours.
        self.sway.key("-k", "F12")
        sway.wait_for(lambda: password_dialogs(run) == 1, what="the dialog on F12")
        self.sway.key("-k", "Escape")
        sway.wait_for(lambda: answers(run) == [False], what="the cancel")
        self.assertFalse(self.sway.binding_fired(), "a binding fired in the locked session")
        # A wrong password: still locked.
        type_password(self, self.sway, run, "nope")
        sway.wait_for(lambda: answers(run) == [False, False], what="the wrong password")
        self.assertTrue(run.running())
        self.assertEqual([r["op"] for r in run.records("lock")], ["locked"])
        # Killed, it leaves the session locked: no binding fires, no bar shows.
        run.proc.send_signal(signal.SIGKILL)
        run.proc.wait()
        time.sleep(0.5)
        self.sway.key("-k", "F12")
        time.sleep(0.3)
        self.assertFalse(self.sway.binding_fired(), "the session was unlocked by the kill")
        self.assertEqual(sway.count_colour(self.sway.screenshot(), sway.BAR_COLOUR), 0)
        # A new display takes the lock over, and the right password unlocks.
        again = sway.Display(self, self.sway, self.machine)
        self.wait_locked(again)
        type_password(self, self.sway, again, "s3cret")
        self.assertEqual(again.wait_exit(), 0, again.stderr())
        self.assertEqual([r["op"] for r in again.records("lock")], ["locked", "unlocked"])
        sway.wait_for(self.sway.bar_shows, what="the bar after the unlock")
        self.sway.key("-k", "F12")
        sway.wait_for(self.sway.binding_fired, what="the binding after the unlock")
        for r in (run, again):
            self.assertNotIn("s3cret", r.stderr())

    def test_an_output_that_goes_and_comes_while_locked_keeps_the_lock(self):
        run = sway.Display(self, self.sway, self.machine)
        self.wait_locked(run)
        self.assertIsNotNone(self.sway.swaymsg("create_output"))
        sway.wait_for(lambda: run.surfaces().get("HEADLESS-3", {}).get("role") == "lock",
                      what="a lock surface on the new output")
        self.assertIsNotNone(self.sway.swaymsg("output", "HEADLESS-3", "unplug"))
        sway.wait_for(lambda: len(self.sway.outputs()) == 2, what="the output gone")
        time.sleep(0.5)
        self.assertTrue(run.running(), run.stderr())
        type_password(self, self.sway, run, "s3cret")
        self.assertEqual(run.wait_exit(), 0, run.stderr())
        self.assertEqual(run.stderr(), "")


@unittest.skipUnless(shutil.which("swaylock"), "no swaylock")
class LockerHoldsTheInput(SwayTest):
    def test_a_display_that_finds_a_locker_holding_the_input_says_so_and_shows_nothing(self):
        # swaylock holds the input inhibitor (sway 1.7) or the session lock (later), which the
        # display would take: with a password it asks for the lock.
        if sway.HAS_INPUT_INHIBITOR:
            refused = "the input inhibitor"
        else:
            set_password(self, self.machine)
            refused = "the session lock"
        self.sway.start("swaylock", "-c", "00ff00")
        middle = (sway.PRIMARY[0] // 2, sway.PRIMARY[1] // 2)
        sway.wait_for(lambda: sway.pixel(self.sway.screenshot(), *middle) == (0, 255, 0),
                      what="swaylock's colour")
        run = sway.Display(self, self.sway, self.machine)
        self.assertEqual(run.wait_exit(timeout=20), 1, run.stderr())
        self.assertEqual(run.stderr(), "vistaloop: another program holds all input (the Wayland "
                                       f"compositor refused {refused})\n")
        self.assertEqual(run.records("surface"), [])
        self.assertEqual(sway.pixel(self.sway.screenshot(), *middle), (0, 255, 0))


@unittest.skipUnless(shutil.which("swaylock") and not sway.HAS_INPUT_INHIBITOR,
                     "no swaylock, or a sway whose locker would need the display's input inhibitor")
class LockersTurn(SwayTest):
    """README's recipe with short times: the display after 1 s without input, swaylock after
    4 s, above the display; and when a locker unlocks, the slideshow is still there."""

    def test_the_recipe_locks_with_swaylock_while_the_display_runs(self):
        env = dict(self.machine.env(), **self.sway.env())
        env.pop("VISTA_BACKEND")
        env["SDL_AUDIODRIVER"] = "dummy"
        env["VISTA_TRACE"] = os.path.join(self.machine.root, "recipe-trace.jsonl")
        idle = subprocess.Popen(["swayidle", "timeout", "1", f"{sway.VISTALOOP} /S",
                                 "timeout", "4", "swaylock -f -c 00ff00"], env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                start_new_session=True)

        def end():
            os.killpg(idle.pid, signal.SIGKILL)
            idle.wait()
        self.addCleanup(end)
        shows = lambda: [r for r in vista_records(env["VISTA_TRACE"]) if r["ev"] == "window" and
                         r["op"] == "show"]
        sway.wait_for(shows, timeout=15, what="the display from the first timeout")
        sway.wait_for(lambda: all(sway.pixel(self.sway.screenshot(), x, 300) == (0, 255, 0)
                                  for x in (512, sway.PRIMARY[0] + 400)),
                      timeout=15, what="swaylock above the display on both outputs")
        self.assertFalse([r for r in vista_records(env["VISTA_TRACE"]) if r["ev"] == "exit"])

    def test_after_a_locker_unlocks_the_slideshow_is_still_there_and_a_key_ends_it(self):
        # The locker here is a display of another machine with a password set: a session-lock
        # client that unlocks on its password. Its lock files lie elsewhere, so it runs beside
        # the first.
        run = sway.Display(self, self.sway, self.machine)
        run.wait_record("the first tick", lambda r: r["ev"] == "tick")
        locker_machine = demo_machine(self)
        set_password(self, locker_machine)
        runtime = tempfile.mkdtemp(prefix="vista-locker-")
        self.addCleanup(shutil.rmtree, runtime, True)
        locker = sway.Display(self, self.sway, locker_machine, runtime=runtime)
        locker.wait_record("the lock", lambda r: r["ev"] == "lock" and r["op"] == "locked")
        type_password(self, self.sway, locker, "s3cret")
        self.assertEqual(locker.wait_exit(), 0, locker.stderr())
        time.sleep(0.5)
        self.assertTrue(run.running())
        self.assertEqual(sway.count_colour(self.sway.screenshot(), sway.BAR_COLOUR), 0)
        self.sway.key("-k", "space")
        self.assertEqual(run.wait_exit(), 0, run.stderr())


def vista_records(path):
    if not os.path.exists(path):
        return []
    import json
    with open(path, encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.endswith("\n")]


class Scale(SwayTest):
    """The primary at scale 2 (2048 x 1536 pixels, 1024 x 768 logical), the second output turned
    a quarter."""
    PIXELS = (2048, 1536)
    EXTRA = (f"output HEADLESS-1 resolution {PIXELS[0]}x{PIXELS[1]} scale 2\n"
             "output HEADLESS-2 transform 90\n")

    def setUp(self):
        super().setUp()
        self.machine = demo_machine(self, screen=self.PIXELS)

    def test_the_primary_shows_the_screen_1_to_1_in_its_pixels_and_follows_a_scale_change(self):
        expected = headless_snapshot(self, self.machine, *self.PIXELS)
        run = sway.Display(self, self.sway, self.machine)
        run.wait_record("the first tick", lambda r: r["ev"] == "tick")
        time.sleep(1.0)
        shot = self.sway.screenshot("HEADLESS-1")
        self.assertEqual(shot[:2], self.PIXELS)
        assert_same_pixels(self, shot[2], expected[2], "the primary and the snapshot")
        primary = run.surfaces()["HEADLESS-1"]
        self.assertEqual(primary["size"], [1024, 768])
        self.assertEqual(primary["pixels"], list(self.PIXELS))
        # The turned output: covered, in its own turned size.
        (sw, sh) = sway.SECOND
        second = run.surfaces()["HEADLESS-2"]
        self.assertEqual(second["size"], [sh, sw])
        turned = self.sway.screenshot("HEADLESS-2")
        self.assertEqual(turned[:2], (sh, sw))
        self.assertEqual(sway.count_colour(turned, sway.BAR_COLOUR), 0)
        self.assertGreater(len(set(sway.pixels_of(turned, 0, sw // 2 - 20, sh, sw // 2 + 20))),
                           50, "the turned output shows no picture")
        # The scale changes while the display runs: the surface is laid out anew.
        self.assertIsNotNone(self.sway.swaymsg("output", "HEADLESS-1", "scale", "1"))
        sway.wait_for(lambda: run.surfaces()["HEADLESS-1"]["size"] == list(self.PIXELS),
                      what="the primary laid out at scale 1")
        time.sleep(1.0)
        self.assertEqual(self.sway.screenshot("HEADLESS-1")[:2], self.PIXELS)
        self.assertEqual(sway.count_colour(self.sway.screenshot(), sway.BAR_COLOUR), 0)
        self.sway.key("-k", "space")
        self.assertEqual(run.wait_exit(), 0, run.stderr())


    def test_the_password_dialog_is_drawn_at_the_outputs_scale(self):
        set_password(self, self.machine)
        run = sway.Display(self, self.sway, self.machine)
        run.wait_record("the first tick", lambda r: r["ev"] == "tick")
        opened = password_dialogs(run)
        self.sway.key("-k", "space")
        sway.wait_for(lambda: password_dialogs(run) > opened, what="the password dialog")
        time.sleep(0.5)
        shot = self.sway.screenshot("HEADLESS-1")
        # The title bar, 26 logical pixels high, is 52 of the primary's pixels at scale 2, in the
        # middle of its 2048 x 1536.
        title = (0x2f, 0x5a, 0x8a)
        rows = [y for y in range(self.PIXELS[1])
                if sway.pixel(shot, self.PIXELS[0] // 2, y) == title]
        bar = [y for y in rows if y - rows[0] < 100]  # the title bar, not the field's frame
        self.assertEqual(bar, list(range(rows[0], rows[0] + 52)))
        self.assertLess(abs(rows[0] - self.PIXELS[1] // 2), 200)
        self.sway.key("s3cret")
        self.sway.key("-k", "Return")
        self.assertEqual(run.wait_exit(), 0, run.stderr())


class Outputs(SwayTest):
    def test_an_output_that_comes_is_covered_and_one_that_goes_ends_nothing(self):
        run = sway.Display(self, self.sway, self.machine)
        run.wait_record("the first tick", lambda r: r["ev"] == "tick")
        self.assertIsNotNone(self.sway.swaymsg("create_output"))
        sway.wait_for(lambda: "HEADLESS-3" in run.surfaces(), what="a surface on the new output")
        time.sleep(1.0)
        third = self.sway.screenshot("HEADLESS-3")
        self.assertEqual(sway.count_colour(third, sway.BAR_COLOUR), 0)
        if sway.VERSION >= (1, 8):  # sway 1.7 cannot unplug a headless output
            self.assertIsNotNone(self.sway.swaymsg("output", "HEADLESS-3", "unplug"))
            sway.wait_for(lambda: len(self.sway.outputs()) == 2, what="the output gone")
            time.sleep(0.5)
        self.assertTrue(run.running(), run.stderr())
        self.sway.key("-k", "space")
        self.assertEqual(run.wait_exit(), 0, run.stderr())
        self.assertEqual(run.stderr(), "")


class LostCompositor(SwayTest):
    def test_the_display_ends_with_one_line_when_the_compositor_goes(self):
        run = sway.Display(self, self.sway, self.machine)
        run.wait_record("the first tick", lambda r: r["ev"] == "tick")
        os.killpg(self.sway.proc.pid, signal.SIGKILL)
        self.assertEqual(run.wait_exit(), 1, run.stderr())
        lines = run.stderr().splitlines()
        self.assertEqual(len(lines), 1, lines)
        self.assertRegex(lines[0], r"^vistaloop: the Wayland (connection was lost|compositor "
                                   r"ended the connection)")


class SecondDisplay(SwayTest):
    def second(self, args=("/S",)):
        started = time.monotonic()
        env = dict(self.machine.env(), **self.sway.env())
        env.pop("VISTA_BACKEND")
        proc = subprocess.run([sway.VISTALOOP] + list(args), env=env, capture_output=True,
                              timeout=30)
        self.assertLess(time.monotonic() - started, 5)
        return proc

    def test_a_second_display_refuses_while_one_runs_and_after_a_kill_starts(self):
        first = sway.Display(self, self.sway, self.machine)
        first.wait_shown()
        second = self.second()
        self.assertEqual(second.returncode, 0, second.stderr)
        self.assertEqual(second.stderr, b"")
        self.assertTrue(first.running())
        # A killed display lets go of the lock, the input and the screen.
        first.proc.send_signal(signal.SIGKILL)
        first.proc.wait()
        sway.wait_for(self.sway.bar_shows, what="the bar after the kill")
        self.sway.key("-k", "F12")
        sway.wait_for(self.sway.binding_fired, what="the binding after the kill")
        third = sway.Display(self, self.sway, self.machine)
        third.wait_shown()
        self.sway.key("-k", "space")
        self.assertEqual(third.wait_exit(), 0, third.stderr())


class Xwayland(SwayTest):
    """What runs through Xwayland in a Wayland session: every program but the display, and the
    display where the compositor lacks what it needs."""

    def env(self, **extra):
        env = dict(self.machine.env(), **self.sway.env())
        env.pop("VISTA_BACKEND")
        env["DISPLAY"] = desk.display()
        env["SDL_AUDIODRIVER"] = "dummy"
        # Through Xwayland the desktop back end runs: its libraries' leaks are suppressed as in
        # the desktop tests.
        env["LSAN_OPTIONS"] = "suppressions=" + desk.LSAN_SUPPRESSIONS
        env.update(extra)
        return env

    def test_the_settings_and_the_password_change_refuse_while_a_wayland_display_runs(self):
        run = sway.Display(self, self.sway, self.machine)
        run.wait_shown()
        for args in (["/C"], ["/A"], ["/S"]):
            with self.subTest(args=args):
                started = time.monotonic()
                proc = subprocess.run([sway.VISTALOOP] + args, env=self.env(),
                                      capture_output=True, timeout=30)
                self.assertEqual(proc.returncode, 0, proc.stderr)
                self.assertLess(time.monotonic() - started, 5)
                self.assertEqual(desk.windows("--class", "TForm2"), [])
        self.assertTrue(run.running())

    def test_without_what_the_display_needs_it_runs_through_xwayland_and_says_so(self):
        missing = os.path.join(self.machine.root, "no-compositor")
        stderr_path = os.path.join(self.machine.root, "stderr.txt")
        with open(stderr_path, "wb") as err:
            proc = subprocess.Popen([sway.VISTALOOP, "/S"], env=self.env(WAYLAND_DISPLAY=missing),
                                    stdout=subprocess.DEVNULL, stderr=err)
        self.addCleanup(lambda: (proc.kill(), proc.wait()))

        def window():
            return set(desk.windows("--class", "TForm1")) & set(desk.windows("--name",
                                                                             "^marovane$"))
        desk.wait_for(window, what="the display's X window")
        with open(stderr_path, "rb") as f:
            said = f.read().decode("latin-1")
        self.assertIn(f"cannot connect to the Wayland display '{missing}'", said)
        self.assertIn("the display runs through Xwayland", said)
        desk.xdotool("key", "space")
        self.assertEqual(proc.wait(timeout=10), 0)
        # With no X display either, it says so and does nothing.
        env = self.env(WAYLAND_DISPLAY=missing)
        env.pop("DISPLAY")
        alone = subprocess.run([sway.VISTALOOP, "/S"], env=env, capture_output=True, timeout=30)
        self.assertEqual(alone.returncode, 2)
        self.assertIn(b"DISPLAY names no X display", alone.stderr)


if __name__ == "__main__":
    vista.main()
