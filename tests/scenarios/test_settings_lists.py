"""The settings dialog's picture and sound lists: adding into the lowest free slot, removing
after confirmation, the full and empty lists, duplicates, blank entries for missing keys, and
the sound choice that follows the sound list."""

import os
import unittest

import vista
from vista import control
from settings_support import (INI, SOUND, checked, configure, ini_bytes, picture, slot_values,
                              sound)

FULL = ("You have reached the maximum number of entries stored.  Please delete one if you wish "
        "to add another.")
CONFIRM_REMOVE = ("You are about to delete the highlighted item in the box above. Click OK to "
                  "confirm. ")
NO_PICTURES = "There are no items in the list. Click ADD to add some pictures to the list."
NO_SOUNDS = "There are no items in the list. Click ADD to add some sound files to the list."
TOO_LONG = ("The path of the file you chose is too long: a list entry can hold at most 1023 "
            "characters. Please move the file to a folder with a shorter path, then add it "
            "again.")
NOT_FOUND = ("An error occurred while looking for the string to delete. You may need to delete "
             "your file and run the screen saver settings again which will re-create the file. "
             "If this continues contact technical support.")


def used_slots(m, section):
    return {int(k[4:]): v for k, v in slot_values(m, section).items() if v != "Null"}


def box(run, index=-1, name="ListBox1"):
    c = control(run.dump(index), "Form2", name)
    return c["items"], c["itemIndex"]


class AddingAndRemoving(unittest.TestCase):
    def test_a_removed_slot_is_taken_again_and_the_new_entry_is_listed_last(self):
        m = vista.Machine(self)
        paths = {n: picture(m, n) for n in range(1, 6)}
        m.write_config(pictures=paths)
        new = picture(m, 9)
        run = configure(m, ["answer message OK", f"answer file {new}",
                            "at 5 select ListBox1 2", "at 6 click Button3", "at 7 dump",
                            "at 8 click Button2", "at 9 dump", "end 20"])
        self.assertEqual(run.code, 0, run.stderr)
        question = run.first("message")
        self.assertEqual((question["kind"], question["title"], question["text"],
                          question["buttons"], question["answer"]),
                         ("warning", "Warning", CONFIRM_REMOVE, ["OK", "Cancel"], "OK"))
        self.assertEqual(box(run, 0), ([paths[1], paths[2], paths[4], paths[5]], 0))
        chooser = run.first("filechooser")
        self.assertEqual((chooser["filter"], chooser["answer"]),
                         ("jpeg (*.jpg)|*.jpg|bitmap (*.bmp)|*.bmp", new))
        self.assertEqual(box(run, 1), ([paths[1], paths[2], paths[4], paths[5], new], 0))
        self.assertEqual(used_slots(m, "JpegConfig"),
                         {1: paths[1], 2: paths[2], 3: new, 4: paths[4], 5: paths[5]})
        # Opened again, the list follows the slots.
        again = configure(m, ["at 5 dump", "end 10"])
        self.assertEqual(box(again)[0], [paths[1], paths[2], new, paths[4], paths[5]])

    def test_each_change_writes_one_slot_and_nothing_else(self):
        m = vista.Machine(self)
        configure(m, ["end 5"])
        before = ini_bytes(m)
        p = picture(m, 1)
        run = configure(m, [f"answer file {p}", "at 5 click Button2", "end 10"])
        self.assertEqual(run.code, 0, run.stderr)
        after = ini_bytes(m)
        self.assertEqual(after, before.replace(b"[JpegConfig]\r\nName1=Null",
                                               b"[JpegConfig]\r\nName1=" + p.encode()))

    def test_the_same_path_twice_fills_two_slots_and_frees_the_lower(self):
        m = vista.Machine(self)
        p = picture(m, 1)
        m.write_config()
        run = configure(m, [f"answer file {p}", f"answer file {p}", "answer message OK",
                            "at 5 click Button2", "at 6 click Button2", "at 7 dump",
                            "at 8 select ListBox1 1", "at 9 click Button3", "at 10 dump",
                            "end 20"])
        self.assertEqual(box(run, 0), ([p, p], 0))
        self.assertEqual(box(run, 1), ([p], 0))
        self.assertEqual(used_slots(m, "JpegConfig"), {2: p})

    def test_cancelling_the_chooser_or_the_question_changes_nothing(self):
        m = vista.Machine(self)
        p = picture(m, 1)
        m.write_config(pictures={1: p}, sounds={1: sound(m, 1)})
        before = ini_bytes(m)
        run = configure(m, ["answer file cancel", "answer file cancel", "answer message Cancel",
                            "answer message Cancel", "at 5 click Button2", "at 6 click cmdwav",
                            "at 7 click Button3", "at 8 click cmdwavd", "at 9 dump", "end 20"])
        self.assertEqual(run.code, 0, run.stderr)
        self.assertEqual([c["answer"] for c in run.events("filechooser")], [None, None])
        self.assertEqual(run.events("filechooser")[1]["filter"],
                         "wav (*.wav);midi (*.mid)|*.wav;*.mid")
        self.assertEqual([b["answer"] for b in run.events("message")], ["Cancel", "Cancel"])
        self.assertEqual(ini_bytes(m), before)
        self.assertEqual(box(run)[0], [p])
        self.assertEqual(box(run, name="ListBox2")[0], ["C:\\snd\\s1.wav"])

    def test_removing_from_an_empty_list_only_says_so(self):
        m = vista.Machine(self)
        m.write_config()
        before = ini_bytes(m)
        run = configure(m, ["answer message OK", "answer message OK", "at 5 click Button3",
                            "at 6 click cmdwavd", "end 20"])
        boxes = [(b["kind"], b["title"], b["text"], b["buttons"]) for b in run.events("message")]
        self.assertEqual(boxes, [("information", "Information", NO_PICTURES, ["OK"]),
                                 ("information", "Information", NO_SOUNDS, ["OK"])])
        self.assertEqual(ini_bytes(m), before)

    def test_an_entry_no_longer_in_the_file_is_reported_and_kept(self):
        m = vista.Machine(self)
        p = picture(m, 1)
        m.write_config(pictures={4: p})
        # Another program takes the file away while the dialog is open.
        run = configure(m, ["answer message OK", "answer message OK", "at 5 dump",
                            "at 6 delete " + INI, "at 7 click Button3", "at 8 dump", "end 20"])
        self.assertEqual(run.code, 0, run.stderr)
        error = run.events("message")[1]
        self.assertEqual((error["kind"], error["title"], error["text"], error["buttons"]),
                         ("error", "Error", NOT_FOUND, ["OK"]))
        self.assertEqual(box(run), ([p], 0))
        self.assertEqual(run.events("script"), [])
        self.assertFalse(os.path.exists(m.linux(INI)))  # nothing was written

    def test_missing_slot_keys_are_blank_entries_that_removal_writes_back(self):
        m = vista.Machine(self)
        p = picture(m, 1)
        m.write_config(pictures={1: p}, omit_picture_slots=(3, 8))
        run = configure(m, ["answer message OK", "at 5 dump", "at 6 select ListBox1 1",
                            "at 7 click Button3", "at 8 dump", "end 20"])
        self.assertEqual(box(run, 0), ([p, " ", " "], 0))
        self.assertEqual(box(run, 1), ([p, " "], 0))
        slots = slot_values(m, "JpegConfig")
        self.assertEqual(slots["Name3"], "Null")  # the first missing key
        self.assertNotIn("Name8", slots)


class FullList(unittest.TestCase):
    def test_500_entries_refuse_one_more_until_one_is_removed(self):
        m = vista.Machine(self)
        p = picture(m, 1)
        m.write_config(pictures={n: f"C:\\pics\\many{n}.jpg" for n in range(1, 501)})
        before = ini_bytes(m)
        run = configure(m, [f"answer file {p}", "answer message OK", "at 5 click Button2",
                            "end 20"])
        full = run.first("message")
        self.assertEqual((full["kind"], full["title"], full["text"], full["buttons"]),
                         ("confirmation", "Confirm", FULL, ["OK"]))
        self.assertEqual(run.first("filechooser")["answer"], p)  # asked after the choice
        self.assertEqual(ini_bytes(m), before)

        run = configure(m, ["answer message OK", f"answer file {p}", "at 5 select ListBox1 41",
                            "at 6 click Button3", "at 7 click Button2", "at 8 dump", "end 20"])
        self.assertEqual(len(run.events("message")), 1)  # only the question
        self.assertEqual(used_slots(m, "JpegConfig")[42], p)
        listed, highlighted = box(run)
        self.assertEqual((len(listed), listed[-1], highlighted), (500, p, 0))


def long_path(length, ext):
    """A Windows path of exactly `length` characters."""
    folder = "C:\\" + "\\".join(["d" * 200] * 4) + "\\"
    return folder + "p" * (length - len(folder) - len(ext)) + ext


class LongPaths(unittest.TestCase):
    """A list slot reads back as at most 1023 characters."""

    LISTS = (("pictures", "Button2", "Button3", "JpegConfig", "ListBox1", ".jpg"),
             ("sounds", "cmdwav", "cmdwavd", "WavConfig", "ListBox2", ".wav"))

    def test_a_path_longer_than_a_slot_can_be_read_with_is_refused(self):
        for label, add, _, _, name, ext in self.LISTS:
            with self.subTest(label):
                m = vista.Machine(self)
                m.write_config()
                before = ini_bytes(m)
                path = long_path(1024, ext)
                run = configure(m, [f"answer file {path}", "answer message OK",
                                    f"at 5 click {add}", "at 6 dump", "end 10"])
                self.assertEqual(run.code, 0, run.stderr)
                (box_,) = run.events("message")
                self.assertEqual((box_["kind"], box_["title"], box_["text"], box_["buttons"]),
                                 ("information", "Information", TOO_LONG, ["OK"]))
                self.assertEqual(ini_bytes(m), before)
                self.assertEqual(box(run, name=name), ([], -1))
                # No sound entry was added, so the sound choice stays as it was.
                self.assertEqual([control(run.dump(), "Form2", r)["enabled"] for r in SOUND],
                                 [False, False])

    def test_the_longest_path_that_reads_back_is_kept_whole_and_can_be_removed(self):
        for label, add, remove, section, name, ext in self.LISTS:
            with self.subTest(label):
                m = vista.Machine(self)
                m.write_config()
                path = long_path(1023, ext)
                run = configure(m, [f"answer file {path}", f"at 5 click {add}", "end 10"])
                self.assertEqual(run.events("message"), [])
                self.assertEqual(used_slots(m, section), {1: path})
                again = configure(m, ["answer message OK", "at 5 dump", f"at 6 click {remove}",
                                      "at 7 dump", "end 10"])
                self.assertEqual(box(again, 0, name), ([path], 0))
                self.assertEqual(box(again, 1, name), ([], -1))
                self.assertEqual(used_slots(m, section), {})


class SoundChoice(unittest.TestCase):
    def test_follows_the_sound_list(self):
        m = vista.Machine(self)
        s1 = sound(m, 1)
        m.write_config(options={"Sound": "1"}, sounds={3: s1})
        run = configure(m, ["answer message OK", f"answer file {s1}", "at 5 dump",
                            "at 6 click cmdwavd", "at 7 dump", "at 8 click Radsndon",
                            "at 9 click cmdwav", "at 10 dump", "at 11 click Radsndon",
                            "at 12 dump", "at 20 click cmdclose"])
        self.assertEqual(run.code, 0, run.stderr)

        def state(i):
            d = run.dump(i)
            return (checked(d, SOUND), control(d, "Form2", "Radsndon")["enabled"],
                    control(d, "Form2", "Radsndof")["enabled"])

        self.assertEqual(state(0), (["Radsndon"], True, True))
        # The last sound removed: "Sound OFF", and the choice disabled.
        self.assertEqual(state(1), (["Radsndof"], False, False))
        self.assertIn({"t": 8, "ev": "script", "line": 6, "error": "Radsndon is disabled"},
                      run.records)
        # A sound added: enabled again, the selection as it was.
        self.assertEqual(state(2), (["Radsndof"], True, True))
        self.assertEqual(state(3), (["Radsndon"], True, True))
        self.assertEqual(used_slots(m, "WavConfig"), {1: s1})
        self.assertEqual(slot_values(m, "WavConfig")["Name3"], "Null")


if __name__ == "__main__":
    vista.main()
