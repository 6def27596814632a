"""The display on a wlroots compositor (a headless sway with two outputs and a bar): the
slideshow covers both outputs and the bar, keys end it, the compositor's key bindings do not
fire while it runs, its idle timer is held off, the password dialog is drawn on our surface,
and a second display refuses while one runs, also after the first was killed."""

import array
import os
import signal
import subprocess
import time
import unittest

import desk
import sway
import vista

STRETCH = {"Sound": 0, "Seq": 1, "Color": 4, "Picdis": 1, "Time": 8}
SCREEN_INI = f"[Screen]\nWidth={sway.PRIMARY[0]}\nHeight={sway.PRIMARY[1]}\n"


def demo_machine(test, options=STRETCH, pictures=("sunrise.jpg", "waves.bmp")):
    machine = vista.Machine(test, machine_ini=SCREEN_INI)
    media = machine.linux("C:\\Media")
    subprocess.run([os.environ["MAKE_DEMO_MEDIA"], media], check=True, capture_output=True)
    machine.write_config(options=options,
                         pictures={i + 1: "C:\\Media\\" + p for i, p in enumerate(pictures)})
    return machine


class SwayTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sway = sway.Sway()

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

    def test_a_compositor_binding_does_not_fire_while_the_display_runs(self):
        # The binding works on this compositor...
        self.sway.key("-k", "F12")
        sway.wait_for(self.sway.binding_fired, what="the binding without a display")
        self.sway.key("-M", "logo", "-k", "Return", "-m", "logo")
        sway.wait_for(self.sway.binding_fired, what="the Mod4 binding without a display")
        # ...but not while the display holds the input: the key ends the display instead.
        run = sway.Display(self, self.sway, self.machine)
        run.wait_shown()
        self.sway.key("-M", "logo", "-k", "Return", "-m", "logo")
        self.assertEqual(run.wait_exit(), 0, run.stderr())
        time.sleep(0.3)
        self.assertFalse(self.sway.binding_fired(), "the binding fired while the display ran")
        keys = [r for r in run.records("window") if r["op"] == "close"]
        self.assertEqual(len(keys), 1)

    def test_the_idle_timer_is_held_off_while_the_display_runs(self):
        mark = os.path.join(self.sway.runtime, "idle")
        run = sway.Display(self, self.sway, self.machine)
        run.wait_record("the screensaver-running switch",
                        lambda r: r["ev"] == "spi" and r["param"] == 1)
        run.wait_shown()
        idle = subprocess.Popen(["swayidle", "-w", "timeout", "1", f"touch {mark}"],
                                env=dict(os.environ, **self.sway.env()),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (idle.kill(), idle.wait()))
        time.sleep(3)  # three times the timeout
        self.assertFalse(os.path.exists(mark), "the idle timer ran out under the display")
        self.sway.key("-k", "space")
        self.assertEqual(run.wait_exit(), 0)
        sway.wait_for(lambda: os.path.exists(mark), timeout=10, what="the idle timer after")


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
        done = self.machine.run(["/A"], script="answer newpassword s3cret\n")
        self.assertEqual(done.code, 0, done.stderr)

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
