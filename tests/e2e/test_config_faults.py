"""Writes of the configuration that cannot be completed: the replacement of
velmor.ini fails at its last step (the rename) or for want of space. The
original file stays byte for byte as it was, no temporary file is left
behind, and the run goes on with exit code 9 (or the later outcome).

These tests mount file systems, which needs root and a kernel that lets this
process mount; elsewhere they are skipped with the reason.
"""

import errno
import os
import shutil
import subprocess
import unittest

from harness import PROGRAM, ProgramTestCase, fixed, ini, response

PUBLIC = "203.0.113.7"


def mount(test, *args):
    """Runs mount with `args`, skipping the test when mounting is refused;
    the last argument is unmounted when the test ends."""
    if os.geteuid() != 0:
        test.skipTest("mounting needs root")
    completed = subprocess.run(["mount", *args], stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, timeout=30)
    if completed.returncode != 0:
        test.skipTest("mount is not permitted here: %s" %
                      completed.stdout.decode(errors="replace").strip())
    test.addCleanup(subprocess.run, ["umount", "-l", args[-1]], timeout=30)


def fill(directory):
    """Fills the file system of `directory` until a write fails for space."""
    with open(os.path.join(directory, "filler"), "wb", buffering=0) as f:
        block = b"\0" * 4096
        while True:
            try:
                f.write(block)
            except OSError as error:
                if error.errno != errno.ENOSPC:
                    raise
                return


def settings_lacking_force(myip_url):
    """A configuration that loading completes by writing "Force", its last key:
    everything else is read before the write fails."""
    return ini(Dyndns={"UpdateUrl": "http://127.0.0.1:1/nic/update"},
               Hosts={"Passwd": "", "Count": "0"},
               Network={"MyIPUrl": myip_url, "DNSServer": "127.0.0.1"},
               Misc={"LogUpdates": "0"})


class FailedConfigurationWrites(ProgramTestCase):
    def setUp(self):
        super().setUp()
        self.myip = self.http(fixed(response(body=PUBLIC)))
        self.text = settings_lacking_force(self.myip.url()).encode()

    def assertRunGoesOnWith9(self, result, lines_before=()):
        self.assertEqual(result.lines, [*lines_before, "Own public IP: " + PUBLIC,
                                        "Hosts to update: 0", "Updateprozess finished"])
        self.assertEqual(result.exit_code, 9)

    def test_failed_rename_keeps_the_original(self):
        # A file that is a mount point cannot be renamed over (EBUSY): the new
        # text is written to a temporary file in full, and the last step fails.
        path = self.dir.write("velmor.ini", self.text)
        mount(self, "--bind", path, path)
        result = self.dir.run()
        self.assertRunGoesOnWith9(result)
        self.assertEqual(self.dir.read("velmor.ini"), self.text)
        self.assertEqual(sorted(os.listdir(self.dir.path)),
                         sorted([os.path.basename(self.dir.program), "velmor.ini"]))

    def test_full_disk_keeps_the_original(self):
        volume = os.path.join(self.dir.path, "volume")
        os.mkdir(volume)
        mount(self, "-t", "tmpfs", "-o", "size=64k", "tmpfs", volume)
        path = os.path.join(volume, "velmor.ini")
        with open(path, "wb") as f:
            f.write(self.text)
        fill(volume)
        result = self.dir.run([path])
        self.assertRunGoesOnWith9(result, ["Use INI-File " + path])
        with open(path, "rb") as f:
            self.assertEqual(f.read(), self.text)
        self.assertEqual(sorted(os.listdir(volume)), ["filler", "velmor.ini"])

    def test_first_run_on_a_full_disk_leaves_no_file(self):
        # The program directory itself is the full volume: the template cannot
        # be created, and no partial file or temporary file appears.
        program_name = os.path.basename(self.dir.program)
        size_kib = os.path.getsize(self.dir.program) // 1024 + 256
        mount(self, "-t", "tmpfs", "-o", "size=%dk" % size_kib, "tmpfs", self.dir.path)
        shutil.copy2(PROGRAM, self.dir.program)
        fill(self.dir.path)
        result = self.dir.run()
        self.assertEqual(result.lines, ["No MyIPUrl is set. Update aborted."])
        self.assertEqual(result.exit_code, 8)  # the later outcome wins over 9
        self.assertEqual(sorted(os.listdir(self.dir.path)), ["filler", program_name])

if __name__ == "__main__":
    unittest.main()
