"""A velmor.ini that the account cannot read, as a copy made as root leaves
it: the run and --status say why, name the file's owner and the chown that
hands it to the account; --status exits 9 instead of listing nothing."""

import grp
import os
import pwd
import unittest

from harness import WINDOWS, ProgramTestCase, config


def service_account():
    """An account other than root's, with a group other than root's."""
    for entry in pwd.getpwall():
        if entry.pw_uid != 0 and entry.pw_gid != 0:
            return entry
    return None


@unittest.skipIf(WINDOWS, "POSIX owners")
@unittest.skipUnless(hasattr(os, "geteuid") and os.geteuid() == 0,
                     "run as root to make a file that another account cannot read")
class UnreadableConfiguration(ProgramTestCase):
    def setUp(self):
        super().setUp()
        self.account = service_account()
        if self.account is None:
            self.skipTest("the user database has no account other than root's")
        os.chmod(self.dir.path, 0o755)
        self.home = os.path.join(self.dir.path, "home")
        os.mkdir(self.home, 0o700)
        os.chown(self.home, self.account.pw_uid, self.account.pw_gid)
        self.ini = os.path.join(self.home, "velmor.ini")
        with open(self.ini, "w") as f:
            f.write(config(myip_url="http://127.0.0.1:1/", dns_server="127.0.0.1",
                           hosts=[{"host": "a.example.org"}]))
        os.chmod(self.ini, 0o600)  # root's, as `install` or `cp` as root leave it
        name = self.account.pw_name
        group = grp.getgrgid(self.account.pw_gid).gr_name
        self.expected = (
            "velmor: cannot read configuration file '%s': Permission denied; it belongs to "
            "root:root and velmor runs as %s:%s; give it to the account: chown %s:%s %s"
            % (self.ini, name, group, name, group, self.ini))

    def run_as(self, args, as_root):
        # As root the run takes on the home's owner itself; as the account it
        # is that user from the start. Both must say the same.
        account = {} if as_root else {"user": self.account.pw_uid, "group": self.account.pw_gid}
        return self.dir.run(args, env={"VELMOR_HOME": self.home}, **account)

    def test_status_says_why_and_exits_9(self):
        for as_root in (True, False):
            with self.subTest(as_root=as_root):
                result = self.run_as(["--status"], as_root)
                self.assertEqual((result.exit_code, result.stdout), (9, b""))
                self.assertEqual(result.stderr.decode().splitlines(), [self.expected])

    def test_the_run_names_the_owner_and_the_fix(self):
        result = self.run_as([], as_root=True)
        self.assertEqual(result.stderr.decode().splitlines()[0], self.expected)
        # The file is left as it was: the account cannot replace it either.
        self.assertEqual(os.stat(self.ini).st_uid, 0)

    def test_a_readable_file_of_another_owner_is_no_problem(self):
        os.chmod(self.ini, 0o644)
        result = self.run_as(["--status"], as_root=True)
        self.assertEqual((result.exit_code, result.stderr), (0, b""))
        self.assertEqual(result.lines, ["Host0 a.example.org: nothing recorded for its present settings"])


if __name__ == "__main__":
    unittest.main()
