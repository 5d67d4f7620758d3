"""The systemd units (dist/systemd/ and the Debian package's copies): a run
waits for the clock where something sets it, and never pulls time
synchronisation in, so that a machine without it runs as before."""

import configparser
import os
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
UNITS = [os.path.join(ROOT, folder, name)
         for folder in ("dist/systemd", "debian") for name in ("velmor.service", "velmor.timer")]


def unit_section(path):
    parser = configparser.ConfigParser(strict=False, interpolation=None)
    parser.optionxform = str
    with open(path, encoding="utf-8") as f:
        parser.read_file(f)
    return parser["Unit"]


class TimeSyncOrdering(unittest.TestCase):
    def test_ordered_after_time_sync_without_requiring_it(self):
        for path in UNITS:
            with self.subTest(os.path.relpath(path, ROOT)):
                unit = unit_section(path)
                self.assertIn("time-sync.target", unit.get("After", "").split())
                for pulling in ("Wants", "Requires", "Requisite", "BindsTo"):
                    self.assertNotIn("time-sync.target", unit.get(pulling, "").split())


if __name__ == "__main__":
    unittest.main()
