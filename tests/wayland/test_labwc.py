"""The display on labwc 0.8 (Debian 13), wlroots' headless back end with two outputs: the layer
shell without the input inhibitor, and the session lock. The slideshow covers both outputs (the
primary 1:1), a key ends it, with a password set it holds the session lock until the right
password, and it ends when labwc goes."""

import time

import compositors
import sway
import test_sway
import vista

SIZE = (1280, 720)  # wlroots' headless outputs


class Labwc(compositors.NativeTest):
    COMPOSITOR = compositors.Labwc
    SCREEN = SIZE
    OUTPUTS = (("HEADLESS-1", SIZE), ("HEADLESS-2", SIZE))

    def test_the_slideshow_covers_both_outputs_and_a_key_ends_it(self):
        expected = test_sway.headless_snapshot(self, self.machine, *SIZE)
        run = self.display()
        self.wait_covered(run)
        run.wait_record("the first tick", lambda r: r["ev"] == "tick")
        time.sleep(1.0)
        primary = next(o for o in ("HEADLESS-1", "HEADLESS-2")
                       if run.surfaces()[o]["content"] == [0, 0, *SIZE])
        shot = self.compositor.screenshot(primary)
        test_sway.assert_same_pixels(self, shot[2], expected[2], "the primary and the snapshot")
        self.compositor.key("-k", "space")
        self.assertEqual(run.wait_exit(), 0, run.stderr())

    def test_with_a_password_the_session_stays_locked_until_the_right_one(self):
        test_sway.set_password(self, self.machine)
        run = self.display()
        run.wait_record("the lock", lambda r: r["ev"] == "lock" and r["op"] == "locked")
        self.wait_covered(run, role="lock")
        test_sway.type_password(self, self.compositor, run, "nope")
        sway.wait_for(lambda: test_sway.answers(run) == [False], what="the wrong password")
        self.assertTrue(run.running())
        test_sway.type_password(self, self.compositor, run, "s3cret")
        self.assertEqual(run.wait_exit(), 0, run.stderr())
        self.assertEqual([r["op"] for r in run.records("lock")], ["locked", "unlocked"])

    def test_the_display_ends_when_labwc_goes(self):
        self.assert_ends_when_the_compositor_goes()


if __name__ == "__main__":
    vista.main()
