"""Names beyond ASCII: the programs keep paths in code page 1252, Linux names its files in UTF-8,
and a path is converted where it crosses, so "München" and "café" are found, shown and traced
right both ways; a Linux name that the code page cannot hold is refused when it is chosen."""

import os
import unittest

import vista
from installer_support import Installation
from settings_support import INI, configure, ini_bytes, items

MISSING = " no longer exists on your system!  This file was removed from its installed location, please reinstall."
AGREE = "at 10 click Button1\nat 20 dump\nat 30 close Frmcomplete\nat 40 click BitBtn2\n"


def picture(m, windows_path, rgb=(200, 30, 30)):
    """A bitmap under its Linux name: the Windows path's names in UTF-8."""
    return m.write_windows_file(windows_path, vista.bitmap_bytes(4, 3, rgb))


def shown_sources(run):
    return [r["picture"]["source"] for r in run.events("control", name="Image1")
            if r["visible"] and r.get("picture")]


class Names(unittest.TestCase):
    def setUp(self):
        self.m = vista.Machine(self)

    def display(self, script="at 1500 dump\nend 2000\n"):
        run = self.m.run(["/S"], script=script)
        self.assertEqual(run.code, 0, run.stderr)
        return run

    def test_a_chosen_file_is_stored_in_the_code_page_and_found_and_shown_by_the_display(self):
        city = "C:\\Urlaub\\Urlaub-München.jpg"
        linux = self.m.linux(city)
        os.makedirs(os.path.dirname(linux))
        vista.pillow("quarters", linux, 1)
        self.assertTrue(linux.endswith("Urlaub-M\u00fcnchen.jpg"))  # the UTF-8 name on disk
        self.m.write_config(options={"Picdis": 2, "Sound": 0})
        # The chooser names the file as Linux spells it.
        run = configure(self.m, [f"answer file {city}", "at 5 click Button2", "at 6 dump",
                                 "end 10"])
        self.assertEqual(run.first("filechooser")["answer"], city)
        self.assertEqual(items(run.dump(), "ListBox1"), [city])
        self.assertIn(b"Name1=C:\\Urlaub\\Urlaub-M\xfcnchen.jpg\r\n", ini_bytes(self.m))
        self.assertNotIn("Ã".encode("latin-1"), ini_bytes(self.m))
        # The display finds it...
        self.assertEqual(shown_sources(self.display()), [city])
        # ... and names it right on the white screen once it has gone.
        os.unlink(linux)
        label = vista.control(self.display().dump(), "Form1", "lblinfo")
        self.assertEqual(label["caption"], "File " + city + MISSING)

    def test_a_code_page_configuration_finds_the_utf8_files(self):
        # As a Windows installation wrote it, in cp1252 (write_config writes each character as
        # its byte): byte 0x80 is the euro sign there, U+20AC in the name on disk.
        for name in ("C:\\pics\\café.bmp", "C:\\pics\\Strand café.bmp", "C:\\pics\\€uro.bmp"):
            picture(self.m, name)
        listed = ["C:\\pics\\café.bmp", "C:\\pics\\Strand café.bmp", "C:\\pics\\\x80uro.bmp"]
        self.m.write_config(options={"Picdis": 2, "Sound": 0, "Time": 8},
                            pictures=dict(enumerate(listed, 1)))
        self.assertIn(b"Name3=C:\\pics\\\x80uro.bmp\r\n", ini_bytes(self.m))
        self.assertEqual(shown_sources(self.display("end 18000\n")), listed)

    def test_a_name_the_code_page_cannot_hold_is_refused_when_chosen(self):
        self.m.write_config(options={"Sound": 0})
        before = ini_bytes(self.m)
        name = "C:\\pics\\日本の海.jpg"
        picture(self.m, name)
        run = configure(self.m, [f"answer file {name}", "answer message OK", "at 5 click Button2",
                                 "at 6 dump", "end 10"])
        self.assertEqual(run.code, 0, run.stderr)
        chooser = run.first("filechooser")
        self.assertEqual((chooser["answer"], chooser["refused"]), (None, "C:\\pics\\????.jpg"))
        (box,) = run.events("message")
        self.assertEqual((box["kind"], box["title"]), ("information", "Information"))
        self.assertEqual(box["text"],
                         'The name of the file you chose cannot be used: "C:\\pics\\????.jpg" has '
                         "characters (shown as ?) outside the Western European character set "
                         "that this program keeps file names in. Please rename the file or its "
                         "folder, then choose it again.")
        self.assertEqual(items(run.dump(), "ListBox1"), [])
        self.assertEqual(ini_bytes(self.m), before)

    def test_the_installer_copies_and_reports_code_page_names(self):
        inst = Installation(self.m)
        inst.standard(pictures=("Strand café.jpg", "München.bmp"), sounds=("Grüße.wav",))
        run = inst.run(AGREE)
        self.assertEqual(run.code, 0, run.stderr)
        media = "C:\\BrevmontCD\\"
        listed = vista.control(run.dump(0), "Frmcomplete", "ListBox1")["items"]
        self.assertEqual(listed[:3], [media + "Strand café.jpg", media + "München.bmp",
                                      media + "Grüße.wav"])
        for name in ("Strand café.jpg", "München.bmp", "Grüße.wav"):
            self.assertTrue(os.path.isfile(os.path.join(self.m.linux("C:\\BrevmontCD"), name)),
                            name)
        config = ini_bytes(self.m)
        self.assertIn(b"Name1=C:\\BrevmontCD\\Strand caf\xe9.jpg\r\n", config)
        self.assertIn(b"Name1=C:\\BrevmontCD\\Gr\xfc\xdfe.wav\r\n", config)


if __name__ == "__main__":
    vista.main()
