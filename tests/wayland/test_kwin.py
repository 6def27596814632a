"""The display on KWin 6.3 (Debian 13), on its virtual back end without a GPU: the layer shell
without the input inhibitor or a session lock for other clients, so the display covers both
outputs with layer surfaces, with a password set too, and ends when KWin goes. KWin offers no
virtual keyboard to other clients, so no key is typed here (the keys are tested on sway and
labwc)."""

import compositors
import test_sway
import vista


class Kwin(compositors.NativeTest):
    COMPOSITOR = compositors.Kwin
    OUTPUTS = (("Virtual-0", (1024, 768)), ("Virtual-1", (1024, 768)))

    def test_layer_surfaces_cover_both_outputs_with_or_without_a_password(self):
        for password in (False, True):
            with self.subTest(password=password):
                machine = test_sway.demo_machine(self)
                if password:
                    test_sway.set_password(self, machine)
                run = self.display(machine)
                self.wait_covered(run)
                run.wait_record("the first tick", lambda r: r["ev"] == "tick")
                self.assertTrue(run.running(), run.stderr())
                self.assertEqual(run.records("lock"), [])
                self.assertEqual(run.stderr(), "")
                run.stop()

    def test_the_display_ends_when_kwin_goes(self):
        self.assert_ends_when_the_compositor_goes()


if __name__ == "__main__":
    vista.main()
