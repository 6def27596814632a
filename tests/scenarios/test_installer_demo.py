"""The demo bundle the build makes (build/demo-install): installed into a fresh machine through
its own vistasetup, the screensaver then runs from where it was installed."""

import os
import shutil
import unittest

import vista
from installer_support import control, read_ini

BUNDLE = os.environ.get("DEMO_INSTALL", "")


@unittest.skipUnless(os.path.isdir(BUNDLE), "the build makes the demo bundle (DEMO_INSTALL)")
class DemoBundle(unittest.TestCase):
    def test_the_bundle_installs_and_the_installed_screensaver_runs(self):
        manifest = dict(read_ini(os.path.join(BUNDLE, "Quillora.ini")))
        self.assertEqual(manifest["Options"], [("Scrin", "vistaloop.scr"), ("Iniin", "vistaloop.ini")])
        pictures = [v for _, v in manifest["JpegConfig"] if v != "Null"]
        sounds = [v for _, v in manifest["WavConfig"] if v != "Null"]
        self.assertEqual((len(manifest["JpegConfig"]), len(manifest["WavConfig"])), (500, 500))
        self.assertTrue(pictures and sounds)
        self.assertTrue({p.rsplit(".", 1)[1] for p in pictures} >= {"jpg", "bmp"})
        self.assertTrue({s.rsplit(".", 1)[1] for s in sounds} >= {"wav", "mid"})

        m = vista.Machine(self)
        folder = m.linux("C:\\DEMO")
        shutil.copytree(BUNDLE, folder)
        run = m.run([], exe=os.path.join(folder, "vistasetup"),
                    script="at 10 click Button1\nat 20 dump\nat 30 click BitBtn1\n"
                           "at 40 click BitBtn2\n")
        self.assertEqual(run.events("message"), [])
        items = control(run.dump(), "Frmcomplete", "ListBox1")["items"]
        self.assertEqual(len(items), len(pictures) + len(sounds) + 2)

        show = m.run(["/S"], exe=m.linux("C:\\WINDOWS\\vistaloop.scr"),
                     script="at 31000 dump\nat 31500 key down 32\n")
        self.assertEqual(show.code, 0)
        self.assertEqual(show.events("message"), [])
        state = show.dump()["state"]
        self.assertEqual(state["PictureCount"], len(pictures))
        self.assertEqual(state["SoundCount"], len(sounds))
        self.assertGreaterEqual(len(show.events("tick")), 1)
        self.assertEqual(show.events("window", op="close")[0]["form"], "Form1")


if __name__ == "__main__":
    vista.main()
