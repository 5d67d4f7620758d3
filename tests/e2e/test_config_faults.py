"""Writes of the configuration that cannot be completed: the replacement of
velmor.ini fails at its last step (the rename) or for want of space. The
original file stays byte for byte as it was, no temporary file is left
behind, and the run goes on with exit code 9 (or the later outcome).

These tests mount file systems, which needs root and a kernel that lets this
process mount; elsewhere they are skipped with the reason.

And writes by an account that is not root, where no replacement could keep
the file's owner, and of a file that has an access list or a second name:
the file is then written in place, and keeps its owner, group, mode, access
list and links.
"""

import errno
import os
import shutil
import subprocess
import unittest

from harness import PROGRAM, WINDOWS, ProgramTestCase, config, fixed, ini, response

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


def run_as(program_dir, uid, gid):
    """Runs the program of `program_dir` as `uid`/`gid`, without other groups."""
    completed = subprocess.run(
        [program_dir.program], cwd=program_dir.path, stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30,
        env={"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8"},
        user=uid, group=gid, extra_groups=[])
    return completed.returncode, completed.stdout.decode().splitlines()


@unittest.skipIf(WINDOWS, "POSIX owners and modes; Wine runs as one user")
class UnprivilegedConfigurationWrites(ProgramTestCase):
    def test_force_is_reset_and_the_file_stays_as_it_was(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to create files of other users")
        myip = self.http(fixed(response(body=PUBLIC)))
        text = config(myip_url=myip.url(), dns_server="127.0.0.1", force=1,
                      update_url="http://127.0.0.1:1/nic/update")
        cases = [
            # (what, directory owner, file owner, group, mode, run as uid, gid)
            ("a directory that the account may not write", 0, 4242, 4242, 0o640, 4242, 4242),
            ("a file of another user, shared with the account's group", 4244, 4242, 4243,
             0o660, 4244, 4243),
        ]
        for what, directory_owner, owner, group, mode, uid, gid in cases:
            with self.subTest(what):
                os.chown(self.dir.path, directory_owner, 0)
                os.chmod(self.dir.path, 0o755)
                path = self.dir.write("velmor.ini", text, mode)
                os.chown(path, owner, group)
                exit_code, lines = run_as(self.dir, uid, gid)
                self.assertEqual(lines, ["Own public IP: " + PUBLIC, "Hosts to update: 0",
                                         "Updateprozess finished"])
                self.assertEqual(exit_code, 0)  # no host, and no write that failed (9)
                self.assertEqual(self.dir.read("velmor.ini"),
                                 text.replace("Force=1", "Force=0").encode())
                status = os.stat(path)
                self.assertEqual((status.st_uid, status.st_gid, status.st_mode & 0o7777),
                                 (owner, group, mode))
                self.assertEqual(sorted(os.listdir(self.dir.path)),
                                 sorted([os.path.basename(self.dir.program), "velmor.ini"]))


def acl_tool(test, *args):
    """Runs setfacl or getfacl with `args` and returns its output; skips the
    test where the tools are missing or the file system keeps no access lists."""
    completed = subprocess.run(list(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               timeout=30)
    if completed.returncode != 0:
        test.skipTest("%s failed (access lists not supported on the file system of the test"
                      " directory?): %s" % (args[0], completed.stderr.decode(errors="replace")
                                            .strip()))
    return completed.stdout


@unittest.skipIf(WINDOWS, "POSIX access lists and hard links")
class AccessListsAndLinks(ProgramTestCase):
    """A run that adds a key keeps what a new file would not have."""

    def setUp(self):
        super().setUp()
        if not shutil.which("setfacl") or not shutil.which("getfacl"):
            self.skipTest("setfacl and getfacl are not installed (package acl)")
        self.myip = self.http(fixed(response(body=PUBLIC)))
        self.text = settings_lacking_force(self.myip.url())
        self.path = self.dir.write("velmor.ini", self.text, 0o640)

    def run_adding_force(self, *other_names):
        result = self.dir.run()
        self.assertEqual((result.exit_code, result.stderr), (0, b""))
        self.assertEqual(self.dir.read("velmor.ini").decode(),
                         self.text.replace("LogUpdates=0", "LogUpdates=0\nForce=0"))
        # No temporary file is left behind.
        self.assertEqual(sorted(os.listdir(self.dir.path)),
                         sorted([os.path.basename(self.dir.program), "velmor.ini", *other_names]))

    def test_access_list_stays(self):
        # The group bits of a file with an access list are the list's mask: a
        # new file given the old mode would lose user:nobody and give the
        # owning group read access.
        acl_tool(self, "setfacl", "-m", "u:nobody:r", self.path)
        before = acl_tool(self, "getfacl", "--absolute-names", self.path)
        self.assertIn(b"user:nobody:r--", before)
        self.run_adding_force()
        self.assertEqual(acl_tool(self, "getfacl", "--absolute-names", self.path), before)

    def test_replacement_takes_no_access_list_from_the_directory(self):
        # A file without a list of its own, in a directory with a default list:
        # the replacement must not pick that list up.
        acl_tool(self, "setfacl", "-d", "-m", "u:nobody:rw", self.dir.path)
        before = acl_tool(self, "getfacl", "--absolute-names", self.path)
        self.assertNotIn(b"nobody", before)
        self.run_adding_force()
        self.assertEqual(acl_tool(self, "getfacl", "--absolute-names", self.path), before)

    def test_both_names_of_a_linked_file_show_the_new_text(self):
        other = os.path.join(self.dir.path, "other.ini")
        os.link(self.path, other)
        inode = os.stat(self.path).st_ino
        self.run_adding_force("other.ini")
        with open(other, "rb") as f:
            self.assertEqual(f.read(), self.dir.read("velmor.ini"))
        status = os.stat(self.path)
        self.assertEqual((status.st_ino, status.st_nlink, status.st_mode & 0o7777),
                         (inode, 2, 0o640))


if __name__ == "__main__":
    unittest.main()
