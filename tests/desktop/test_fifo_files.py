"""FIFOs on the desktop: a FIFO listed as a picture or a sound is a file that cannot be
loaded (the fallback picture, sound off); the display goes on and ends at the first key."""

import os
import unittest

import desk

OPTIONS = {"Sound": 1, "Seq": 1, "Color": 4, "Picdis": 2, "Time": 8}


class FifoFiles(unittest.TestCase):
    def test_a_fifo_picture_and_sound_do_not_hang_the_display(self):
        machine = desk.demo_machine(self, OPTIONS, pictures=["pipe.jpg", "waves.bmp"],
                                    sounds=["pipe.wav", "chime.wav"])
        for name in ("pipe.jpg", "pipe.wav"):
            os.mkfifo(machine.linux("C:\\Media\\" + name))
        run = desk.Display(self, machine)
        run.wait_window()
        desk.wait_for(lambda: [r for r in run.records("control")
                               if r.get("name") == "Image1" and r.get("visible")],
                      what="the first picture")
        desk.xdotool("key", "space")
        self.assertEqual(run.wait_exit(), 0, run.stderr())
        shown = [r["picture"]["source"] for r in run.records("control")
                 if r.get("name") == "Image1" and r.get("visible") and r.get("picture")]
        self.assertEqual(shown[0], "fallback")
        media = [(r["op"], r["file"], r["ok"]) for r in run.records("media")]
        self.assertEqual(media[0], ("open", "C:\\Media\\pipe.wav", False))


if __name__ == "__main__":
    unittest.main(verbosity=2)
