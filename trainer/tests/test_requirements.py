# SPDX-License-Identifier: GPL-3.0-or-later
"""Without NumPy or PyTorch the trainer says which it needs and where to get
them, and exits with a failure; this test itself needs neither."""

import os
import subprocess
import sys
import tempfile
import unittest

from tests import support

trainScript = os.path.join(support.trainerDir, "train.py")


class MissingPackages(unittest.TestCase):
    def runWithout(self, missing):
        """train.py --help with stand-in modules first on the path: the one
        named missing fails to import, the others import empty."""
        with tempfile.TemporaryDirectory(prefix="marbeval-trainer-") as folder:
            for name in ("numpy", "torch"):
                with open(os.path.join(folder, name + ".py"), "w") as module:
                    if name == missing:
                        module.write(f"raise ModuleNotFoundError(\"No module named '{name}'\", "
                                     f"name='{name}')\n")
                    else:
                        module.write("nn = None\n")
            env = dict(os.environ, PYTHONPATH=folder)
            return subprocess.run([sys.executable, trainScript, "--help"], env=env,
                                  capture_output=True, text=True, timeout=60)

    def test_each_missing_package_is_named_with_the_way_to_get_it(self):
        for missing in ("numpy", "torch"):
            with self.subTest(missing=missing):
                run = self.runWithout(missing)
                self.assertNotEqual(run.returncode, 0)
                self.assertEqual(run.stdout, "")
                self.assertNotIn("Traceback", run.stderr)
                self.assertIn("needs NumPy and PyTorch", run.stderr)
                self.assertIn("lacks " + missing, run.stderr)
                self.assertIn("/usr/bin/python3", run.stderr)
                self.assertIn("python3-torch", run.stderr)


if __name__ == "__main__":
    unittest.main()
