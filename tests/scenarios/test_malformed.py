"""Malformed configuration files never crash or hang the display: they read by the rules."""

import os
import unittest

import vista


class MalformedConfiguration(unittest.TestCase):
    def test_damaged_files_read_by_the_rules(self):
        m = vista.Machine(self)
        m.write_windows_file("C:\\pics\\a.bmp", vista.bitmap_bytes(3, 2))
        junk = bytes(range(256)) * 64
        nulls = ["Name%d=Null" % n for n in range(2, 501)]
        body = "\r\n".join(nulls)
        cases = {
            "binary junk": (junk, 0),
            "junk before the sections": (junk + b"\r\n[Options]\r\nTime=8\r\n[JpegConfig]\r\n"
                                         b"Name1=C:\\pics\\a.bmp\r\n" + body.encode(), 1),
            "a 1 MB line": (b"[Options]\r\nTime=" + b"9" * (1 << 20) + b"\r\n[JpegConfig]\r\n"
                            b"Name1=C:\\pics\\a.bmp\r\n" + body.encode(), 1),
            "a key without =": (b"[JpegConfig]\r\nName1\r\nName2=C:\\pics\\a.bmp\r\n", 0),
            "duplicate sections": (b"[JpegConfig]\r\nName1=C:\\pics\\a.bmp\r\n"
                                   b"[Options]\r\nTime=8\r\n[JpegConfig]\r\nName1=Null\r\n"
                                   + body.encode(), 1),
            "lone CR line ends": (b"[JpegConfig]\rName1=C:\\pics\\a.bmp\r" +
                                  body.replace("\r\n", "\r").encode(), 1),
        }
        for name, (data, pictures) in cases.items():
            with self.subTest(name):
                path = m.write_windows_file("C:\\WINDOWS\\vistaloop.ini", data)
                run = m.run(["/S"], script="at 0 dump\nend 20000\n", timeout=60)
                self.assertEqual(run.code, 0, run.stderr)
                self.assertEqual(run.records[-1]["ev"], "end")
                self.assertEqual(run.dump()["state"]["PictureCount"], pictures)
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), data, "the display never writes the file")

    def test_the_display_reads_a_long_value_only_up_to_1023_characters(self):
        m = vista.Machine(self)
        long_name = "C:\\pics\\" + "x" * 1100 + ".bmp"
        m.write_config(pictures={1: long_name})
        run = m.run(["/S"], script="at 0 dump\nend 10\n")
        caption = vista.control(run.dump(), "Form1", "lblinfo")["caption"]
        self.assertIn("File " + long_name[:1023] + " no longer", caption)


if __name__ == "__main__":
    vista.main()
