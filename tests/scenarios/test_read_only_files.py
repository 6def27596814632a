"""A file that its owner made read-only is not written, although replacing it would need only
its folder: the settings dialog, the password change and a reinstallation fail with their
designed errors and leave it byte for byte, mode included."""

import os
import stat
import unittest

import vista
from installer_support import Installation
from settings_support import INI, TITLE, configure

SECRET = "Corvid-Tangent-77"
AGREE = "at 10 click Button1\nat 20 dump\nat 30 click BitBtn1\nat 40 click BitBtn2\n"


def frozen(path, mode):
    """Makes `path` read-only (`mode`) and gives its bytes and mode as they are then."""
    os.chmod(path, mode)
    with open(path, "rb") as f:
        return f.read(), stat.S_IMODE(os.stat(path).st_mode)


def as_it_is(path):
    with open(path, "rb") as f:
        return f.read(), stat.S_IMODE(os.stat(path).st_mode)


def boxes(run):
    return [(b["kind"], b["title"], b["text"]) for b in run.events("message")]


class ReadOnlyFiles(unittest.TestCase):
    def setUp(self):
        self.m = vista.Machine(self)

    def test_the_settings_dialog_ok_and_a_list_change(self):
        pic = "C:\\pics\\p1.bmp"
        self.m.write_windows_file(pic, vista.bitmap_bytes(4, 4))
        config = self.m.write_config(options={"Time": "4", "Color": "2"}, pictures={1: pic})
        before = frozen(config, 0o444)
        self.m.write_windows_file("C:\\pics\\p2.bmp", vista.bitmap_bytes(4, 4))
        run = configure(self.m, ["answer file C:\\pics\\p2.bmp", "answer message OK",
                                 "answer message OK", "at 5 click Button2", "at 6 click Radcol3",
                                 "at 7 click cmdclose", "at 8 dump", "end 20"])
        self.assertEqual(run.code, 0, run.stderr)
        unable = ("exception", TITLE, f"Unable to write to {INI}.")
        self.assertEqual(boxes(run), [unable, unable])
        self.assertTrue(vista.form(run.dump(), "Form2")["visible"])   # the dialog stays open
        self.assertEqual(as_it_is(config), before)

    def test_the_password_change(self):
        self.m.run(["/A"], script=f"answer newpassword {SECRET}\n")
        registry = self.m.path("user.reg")
        before = frozen(registry, 0o400)
        run = self.m.run(["/A"], script=f"answer password {SECRET}\nanswer newpassword other\n"
                                        "answer message OK\n")
        self.assertEqual(boxes(run), [("error", "Change Password", "The new password could not "
                                       "be saved. The old password is still in effect.")])
        self.assertNotEqual(run.first("call", fn="PwdChangePasswordA")["result"], 0)
        self.assertEqual(as_it_is(registry), before)

    def test_a_reinstallation(self):
        inst = Installation(self.m)
        inst.standard()
        self.assertEqual(inst.run(AGREE).code, 0)
        config = self.m.linux("C:\\WINDOWS\\vistaloop.ini")
        with open(config, "ab") as f:
            f.write(b"[Mine]\r\nKept=1\r\n")
        before = frozen(config, 0o444)
        run = inst.run(AGREE + "answer message OK\nanswer message OK\n")
        self.assertEqual(run.code, 0, run.stderr)
        self.assertEqual([(kind, text) for kind, _, text in boxes(run)][-1],
                         ("exception", "Unable to write to C:\\WINDOWS\\vistaloop.ini."))
        self.assertEqual(run.events("window", form="Frmcomplete", op="show"), [])
        self.assertEqual(as_it_is(config), before)

    def test_a_file_that_others_may_write_is_still_written(self):
        # Read-only means no write bit at all; a shared file with the group's is the owner's
        # to write when the system lets us.
        config = self.m.write_config(options={"Time": "4"})
        os.chmod(config, 0o664)
        run = configure(self.m, ["at 5 click Radcol3", "at 7 click cmdclose"])
        self.assertEqual(boxes(run), [])
        with open(config, "rb") as f:
            self.assertIn(b"Color=3", f.read())
        self.assertEqual(stat.S_IMODE(os.stat(config).st_mode), 0o664)


if __name__ == "__main__":
    vista.main()
