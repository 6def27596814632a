"""Programs killed at random while they save and install leave every file whole and, after
the next writes, no temporary file of ours: a short run of bench/kill_loop.py."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "bench"))
import kill_loop  # noqa: E402
import vista  # noqa: E402


class KillLoop(unittest.TestCase):
    def test_killed_saves_and_installs_leave_whole_files_and_no_temporaries(self):
        seed = int(os.environ.get("KILL_LOOP_SEED", time.time()))
        loop = kill_loop.KillLoop(seed)
        self.addCleanup(loop.close)
        loop.run(250)
        self.assertEqual(loop.problems, [], f"seed {seed}")


if __name__ == "__main__":
    vista.main()
