"""The home directory (VELMOR_HOME), a root run in a home that belongs to the
service account, and the command line's usage text and version."""

import os
import re
import stat
import threading
import time
import unittest

try:
    import pwd
except ImportError:  # Windows
    pwd = None

from harness import (WINDOWS, ProgramDir, ProgramTestCase, address_table, config, fixed,
                     response)

DNS_ADDRESS = "127.0.0.17"  # one loopback address per test file
PUBLIC = "203.0.113.7"
STAMP = rb"^\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d,\d{3}: "


def error_lines(result):
    return result.stderr.decode("utf-8", errors="replace").splitlines()


def service_account():
    """The user and group of an account of the user database that can stand
    for the service account: not root, and preferably with a group whose
    number differs from the user's, so that a run shows that it took the
    account's own group and neither the directory's nor the user's number."""
    entries = [entry for entry in pwd.getpwall() if entry.pw_uid != 0 and entry.pw_gid != 0]
    entries.sort(key=lambda entry: entry.pw_gid == entry.pw_uid)
    return (entries[0].pw_uid, entries[0].pw_gid) if entries else None


def user_without_entry():
    """A user id that the user database does not know."""
    uid = 4242
    while True:
        try:
            pwd.getpwuid(uid)
        except KeyError:
            return uid
        uid += 1


class NamedHome(ProgramTestCase):
    def test_named_home_moves_the_files_and_changes_nothing_else(self):
        # The same run three times, each from a fresh copy of the program: without
        # VELMOR_HOME, with it empty, and with it naming a directory (given
        # without a trailing separator). Console, configuration, log and the
        # bytes on the wire are the same; only the place of the files differs.
        myip = self.http(fixed(response(body=PUBLIC)))
        provider = self.http(fixed(response(body="good " + PUBLIC)))
        dns = self.dns(address_table({"a.example.org": "198.51.100.1"}), DNS_ADDRESS)
        text = config(myip_url=myip.url("/ip"), dns_server=DNS_ADDRESS, log=1, force=1,
                      hosts=[{"host": "a.example.org", "user": "u", "pass": "p"}],
                      update_url=provider.url("/nic/update?hostname=%HOST%&myip=%IP%"))
        home = os.path.join(self.dir.path, "home")
        os.mkdir(home)
        runs = []
        for env, file_dir in (({}, None), ({"VELMOR_HOME": ""}, None),
                              ({"VELMOR_HOME": home}, home)):
            program_dir = ProgramDir()
            self.addCleanup(program_dir.remove)
            file_dir = file_dir or program_dir.path
            with open(os.path.join(file_dir, "velmor.ini"), "w") as f:
                f.write(text)
            result = program_dir.run(env=env)
            with open(os.path.join(file_dir, "velmor.ini"), "rb") as f:
                ini_bytes = f.read()
            with open(os.path.join(file_dir, "log.txt"), "rb") as f:
                log_lines = [re.sub(STAMP, b"", line) for line in f.read().split(b"\r\n")]
            runs.append((result.exit_code, result.stdout, result.stderr, ini_bytes, log_lines))
            self.assertEqual(sorted(os.listdir(program_dir.path)),
                             sorted([os.path.basename(program_dir.program)] +
                                    ([] if file_dir == home
                                     else ["log.txt", "velmor.ini", "velmor.state",
                                           "velmor.state.key"])))

        self.assertEqual(runs[0][0], 0)
        self.assertEqual(runs[0][2], b"")
        self.assertIn(b"Force=0", runs[0][3])
        self.assertEqual(runs[1], runs[0])
        self.assertEqual(runs[2], runs[0])
        for server in (myip, provider):
            self.assertEqual(len(server.requests), 3)
            self.assertEqual({request.raw for request in server.requests}, {server.requests[0].raw})
        # The query ID is random; the rest of each query is the same.
        self.assertEqual(len(dns.queries), 3)
        self.assertEqual({query[2:] for query in dns.queries}, {dns.queries[0][2:]})

    def test_unusable_home_ends_the_run_before_any_file_or_network(self):
        server = self.http(fixed(response(body=PUBLIC)))
        configuration = self.dir.write("my.ini", config(myip_url=server.url(), log=1, force=1))
        before = self.dir.read("my.ini")
        a_file = self.dir.write("a-file", "")
        missing = os.path.join(self.dir.path, "missing")
        for home, reason in ((missing, "No such file or directory"),
                             (os.path.join(missing, "below"), "No such file or directory"),
                             (a_file, "Not a directory")):
            with self.subTest(home=home):
                result = self.dir.run([configuration], env={"VELMOR_HOME": home})
                self.assertEqual(result.exit_code, 9)
                self.assertEqual(result.stdout, b"")
                self.assertEqual(error_lines(result),
                                 ["velmor: home directory '%s' (from VELMOR_HOME): %s"
                                  % (home, reason)])
                self.assertEqual(sorted(os.listdir(self.dir.path)),
                                 sorted([os.path.basename(self.dir.program), "my.ini",
                                         "a-file"]))
                self.assertEqual(self.dir.read("my.ini"), before)
        self.assertEqual(server.connections, 0)

    @unittest.skipIf(WINDOWS, "POSIX permission bits")
    def test_home_that_others_could_replace_is_refused(self):
        # Every directory in which a name of the home's path is looked up, and
        # the home itself, is checked as the path is resolved: also the
        # directory that holds a link on the way, and those a link leads
        # through. A sticky directory (as /tmp) lets nobody replace another's
        # entries and is accepted.
        base = os.path.realpath(self.dir.path)
        os.chmod(base, 0o755)

        def directory(name, mode):
            path = os.path.join(base, name)
            os.makedirs(path)
            os.chmod(path, mode)
            return path

        open_dir = directory("open", 0o777)
        directory("open/home", 0o755)
        open_home = directory("safe/open-home", 0o777)
        safe_home = directory("safe/home", 0o755)
        directory("sticky", 0o1777)
        sticky_home = directory("sticky/home", 0o755)
        os.symlink(safe_home, os.path.join(open_dir, "link"))
        os.symlink(os.path.join(open_dir, "home"), os.path.join(base, "safe", "to-open"))
        os.symlink("../open/home", os.path.join(base, "safe", "relative"))
        refused = "'%s' is writable by others and not sticky"
        cases = [
            ("parent writable by others", os.path.join(open_dir, "home"), refused % open_dir),
            ("the home itself", open_home, refused % open_home),
            ("a link in a directory writable by others", os.path.join(open_dir, "link"),
             refused % open_dir),
            ("a link that leads through one", os.path.join(base, "safe", "to-open"),
             refused % open_dir),
            ("a relative link that leads through one", os.path.join(base, "safe", "relative"),
             refused % open_dir),
            ("a step back through one", os.path.join(open_dir, "home", "..", "..", "safe", "home"),
             refused % open_dir),
            ("sticky parent", sticky_home, None),
        ]
        for what, home, reason in cases:
            with self.subTest(what):
                result = self.dir.run(env={"VELMOR_HOME": home})
                if reason is None:
                    self.assertEqual((result.lines, result.exit_code, result.stderr),
                                     (["No MyIPUrl is set. Update aborted."], 8, b""))
                    self.assertTrue(os.path.exists(os.path.join(home, "velmor.ini")))
                    continue
                self.assertEqual((result.stdout, result.exit_code), (b"", 9))
                self.assertEqual(error_lines(result),
                                 ["velmor: home directory '%s' (from VELMOR_HOME): %s"
                                  % (home, reason)])
                self.assertEqual(os.listdir(os.path.realpath(home)), [])
        self.assertIsNone(self.dir.read("velmor.ini"))


@unittest.skipIf(WINDOWS, "a Windows program has no owner to take on")
@unittest.skipUnless(hasattr(os, "geteuid") and os.geteuid() == 0,
                     "run as root to include the tests of a root run in a service account's home")
class RootRunInServiceHome(ProgramTestCase):
    """The administrator's hand run as root in the home of the service account
    must leave files that the account's own runs can write. The home is set up
    with a plain chown, so its group is still root's; the run takes the
    account's own group from the user database."""

    def setUp(self):
        super().setUp()
        account = service_account()
        if account is None:
            self.skipTest("the user database has no account other than root's")
        self.uid, self.gid = account
        os.chmod(self.dir.path, 0o755)  # the account must reach the program
        self.home = os.path.join(self.dir.path, "home")
        os.mkdir(self.home, 0o700)
        os.chown(self.home, self.uid, 0)

    def home_file(self, name):
        return os.path.join(self.home, name)

    def read_home_file(self, name):
        with open(self.home_file(name), "rb") as f:
            return f.read()

    def assertOwnedByService(self, name):
        status = os.stat(self.home_file(name))
        self.assertEqual((status.st_uid, status.st_gid), (self.uid, self.gid), name)
        self.assertEqual(stat.S_IMODE(status.st_mode), 0o600, name)

    def set_force(self):
        # Edited in place, as an editor running as the account would: the file
        # keeps its owner.
        text = self.read_home_file("velmor.ini")
        with open(self.home_file("velmor.ini"), "wb") as f:
            f.write(text.replace(b"Force=0", b"Force=1"))

    def test_root_run_leaves_files_that_the_account_can_write(self):
        env = {"VELMOR_HOME": self.home}
        fresh = self.dir.run(env=env)
        self.assertEqual((fresh.lines, fresh.exit_code),
                         (["No MyIPUrl is set. Update aborted."], 8))
        self.assertOwnedByService("velmor.ini")
        self.assertIsNone(self.dir.read("velmor.ini"))

        server = self.http(fixed(response(body=PUBLIC)))
        with open(self.home_file("velmor.ini"), "w") as f:
            f.write(config(myip_url=server.url(), dns_server="127.0.0.1", log=1))
        self.set_force()
        expected = ["Own public IP: " + PUBLIC, "Hosts to update: 0", "Updateprozess finished"]
        for uid, who in ((None, "root"), (self.uid, "the account")):
            with self.subTest(run_by=who):
                result = self.dir.run(env=env, user=uid, group=self.gid)
                self.assertEqual((result.lines, result.exit_code, result.stderr),
                                 (expected, 0, b""))
                # Force was reset: the configuration was replaced, the log appended.
                self.assertIn(b"Force=0", self.read_home_file("velmor.ini"))
                self.assertOwnedByService("velmor.ini")
                self.assertOwnedByService("log.txt")
                self.set_force()
        log = self.read_home_file("log.txt").split(b"\r\n")
        self.assertEqual([re.sub(STAMP, b"", line).decode() for line in log[:-1]], expected * 2)

    def test_home_reached_through_a_symbolic_link(self):
        # The link is followed once, when the home is opened; the owner is the
        # directory's that the link leads to.
        os.symlink(self.home, os.path.join(self.dir.path, "home-link"))
        os.mkdir(os.path.join(self.dir.path, "real"))
        os.rename(self.home, os.path.join(self.dir.path, "real", "home"))
        os.symlink(os.path.join(self.dir.path, "real", "home"), self.home)
        os.symlink("real", os.path.join(self.dir.path, "parent-link"))
        for what, home in (("the home is a link", self.home),
                           ("a link to a link", os.path.join(self.dir.path, "home-link")),
                           ("its parent is a link",
                            os.path.join(self.dir.path, "parent-link", "home"))):
            with self.subTest(what):
                if os.path.exists(self.home_file("velmor.ini")):
                    os.unlink(self.home_file("velmor.ini"))
                result = self.dir.run(env={"VELMOR_HOME": home})
                self.assertEqual((result.lines, result.exit_code, result.stderr),
                                 (["No MyIPUrl is set. Update aborted."], 8, b""))
                self.assertOwnedByService("velmor.ini")
                self.assertEqual(os.listdir(self.home), ["velmor.ini"])

    def test_owner_without_an_entry_in_the_user_database_is_refused(self):
        # There is no group to take on; root's would be wrong.
        uid = user_without_entry()
        os.chown(self.home, uid, 0)
        result = self.dir.run(env={"VELMOR_HOME": self.home})
        self.assertEqual((result.stdout, result.exit_code), (b"", 9))
        self.assertEqual(error_lines(result),
                         ["velmor: home directory '%s' (from VELMOR_HOME): the owner (user %d)"
                          " has no entry in the user database" % (self.home, uid)])
        self.assertEqual(os.listdir(self.home), [])

    def test_a_way_through_another_users_directory_or_link_is_refused(self):
        # Only root and the home's owner may own what a root run passes on the
        # way (sshd's StrictModes); "/" is no home for a root run.
        other = user_without_entry()
        base = self.dir.path
        foreign = os.path.join(base, "foreign")
        os.mkdir(foreign, 0o755)
        os.chown(foreign, other, 0)
        os.mkdir(os.path.join(foreign, "home"), 0o700)
        os.chown(os.path.join(foreign, "home"), self.uid, 0)
        owned = os.path.join(base, "owned")
        os.mkdir(owned, 0o755)
        os.chown(owned, self.uid, 0)
        os.mkdir(os.path.join(owned, "home"), 0o700)
        os.chown(os.path.join(owned, "home"), self.uid, 0)
        foreign_link = os.path.join(base, "foreign-link")
        os.symlink(self.home, foreign_link)
        os.lchown(foreign_link, other, 0)
        owned_link = os.path.join(base, "owned-link")
        os.symlink(self.home, owned_link)
        os.lchown(owned_link, self.uid, 0)
        refused = "'%s' belongs to user %d, neither root nor the home's owner"
        cases = [
            ("a directory of another user", os.path.join(foreign, "home"),
             refused % (foreign, other)),
            ("a link of another user", foreign_link, refused % (foreign_link, other)),
            ("the root directory", "/", "a run as root does not take '/' as its home"),
            ("a directory of the home's owner", os.path.join(owned, "home"), None),
            ("a link of the home's owner", owned_link, None),
        ]
        for what, home, reason in cases:
            with self.subTest(what):
                result = self.dir.run(env={"VELMOR_HOME": home})
                if reason is None:
                    self.assertEqual((result.lines, result.exit_code, result.stderr),
                                     (["No MyIPUrl is set. Update aborted."], 8, b""))
                    continue
                self.assertEqual((result.stdout, result.exit_code), (b"", 9))
                self.assertEqual(error_lines(result),
                                 ["velmor: home directory '%s' (from VELMOR_HOME): %s"
                                  % (home, reason)])
        self.assertEqual(os.listdir(os.path.join(foreign, "home")), [])
        self.assertFalse(os.path.exists("/velmor.ini"))

    def test_a_home_link_flipped_meanwhile_never_leads_root_to_another_file(self):
        # The account owns the directory that holds the home's link and flips
        # the link between its own directory, whose velmor.ini is a link to a
        # file of root's, and a directory of root's. Whichever the run opens,
        # it writes as that directory's owner, and so never into root's file;
        # root's directory, reached through the account's, is refused.
        base = self.dir.path
        outside = os.path.join(base, "outside.ini")
        with open(outside, "w") as f:
            f.write("[Misc]\nNote=root's own file\n")
        os.chmod(outside, 0o644)
        before = os.stat(outside)
        account_dir = os.path.join(base, "account")
        own = os.path.join(account_dir, "own")
        roots = os.path.join(base, "roots")
        os.makedirs(own)
        os.mkdir(roots)
        os.symlink(outside, os.path.join(own, "velmor.ini"))
        for path in (account_dir, own, os.path.join(own, "velmor.ini")):
            os.lchown(path, self.uid, self.gid)
        link = os.path.join(account_dir, "home")
        os.symlink(roots, link)
        stop = threading.Event()

        def flip():
            targets, turn = (own, roots), 0
            staging = os.path.join(account_dir, "staging")
            while not stop.is_set():
                turn ^= 1
                os.symlink(targets[turn], staging)
                os.replace(staging, link)

        flipper = threading.Thread(target=flip, daemon=True)
        flipper.start()
        self.addCleanup(flipper.join, 10)
        self.addCleanup(stop.set)
        outcomes = set()
        deadline = time.monotonic() + 4
        runs = 0
        while time.monotonic() < deadline and runs < 3000:
            result = self.dir.run(env={"VELMOR_HOME": link})
            if b"belongs to user %d, neither root nor the home's owner" % self.uid \
                    in result.stderr:
                outcomes.add("root's directory, refused")
            elif b"velmor.ini: Permission denied" in result.stderr:
                outcomes.add("the account's")
            else:
                outcomes.add(result.stderr)
            runs += 1
        stop.set()
        with open(outside) as f:
            self.assertEqual(f.read(), "[Misc]\nNote=root's own file\n")
        after = os.stat(outside)
        self.assertEqual((after.st_ino, after.st_uid, after.st_mtime_ns),
                         (before.st_ino, before.st_uid, before.st_mtime_ns))
        # Both sides were seen: root's directory (refused, as the way to it
        # is the account's) and the account's (its link to root's file cannot
        # be written).
        self.assertEqual(outcomes, {"root's directory, refused", "the account's"})
        self.assertEqual(os.listdir(roots), [])


class InformationRequests(ProgramTestCase):
    def setUp(self):
        super().setUp()
        self.server = self.http(fixed(response(body=PUBLIC)))
        self.dir.write("velmor.ini", config(myip_url=self.server.url(), log=1, force=1))
        self.before = self.dir.read("velmor.ini")

    def assertNothingTouched(self):
        self.assertEqual(self.server.connections, 0)
        self.assertEqual(self.dir.read("velmor.ini"), self.before)
        self.assertIsNone(self.dir.read("log.txt"))

    def test_help_and_version_answer_on_standard_output_and_touch_nothing(self):
        for option in ("--help", "-h", "--version", "-V"):
            with self.subTest(option=option):
                result = self.dir.run([option, "ignored"])
                self.assertEqual((result.exit_code, result.stderr), (0, b""))
                self.assertNothingTouched()
                if option in ("--help", "-h"):
                    self.assertEqual(result.lines[0],
                                     "Usage: velmor [OPTIONS] [CONFIGURATION-FILE]")
                    home = [line for line in result.lines if line.startswith("Home directory: ")]
                    self.assertEqual(len(home), 1)
                    self.assertTrue(home[0].endswith(" (the program's directory)"), home)
                    if not WINDOWS:  # Wine shows the directory under a drive letter
                        self.assertEqual(home[0], "Home directory: %s/ (the program's directory)"
                                         % os.path.realpath(self.dir.path))
                    for part in ("VELMOR_HOME", "velmor(1)", "EXIT STATUS"):
                        self.assertIn(part, result.stdout.decode())
                else:
                    self.assertEqual(len(result.lines), 2)
                    self.assertRegex(result.lines[0], r"^velmor \d+\.\d+\.\d+$")
                    # The OpenSSL that an https run would use, loaded to name it.
                    self.assertRegex(result.lines[1],
                                     r"^OpenSSL 3\.\d+\.\d+.* \(linked into the program\)$"
                                     if WINDOWS else r"^OpenSSL 3\.\d+\.\d+.* \(libssl\.so")

    def test_help_names_the_home_directory_in_use_without_checking_it(self):
        result = self.dir.run(["--help"], env={"VELMOR_HOME": "/nowhere/velmor"})
        self.assertEqual(result.exit_code, 0)
        self.assertIn("Home directory: /nowhere/velmor (from VELMOR_HOME)", result.lines)
        self.assertNothingTouched()

    def test_other_arguments_keep_their_meaning(self):
        # An option is the option even where a file has its name, which is
        # then named through its directory; any other spelling, or an option
        # after the configuration argument, is a usage error that touches
        # nothing.
        self.dir.write("-h", config())
        result = self.dir.run(["-h"])
        self.assertEqual(result.exit_code, 0)
        self.assertTrue(result.lines[0].startswith("Usage: velmor"), result.lines)
        result = self.dir.run(["./-h"])
        self.assertEqual(result.lines, ["Use INI-File ./-h", "No MyIPUrl is set. Update aborted."])
        self.assertEqual(result.exit_code, 8)
        for arguments in (["--HELP"], ["-help"], ["--help=1"], ["--versions"],
                          ["nofile", "--help"]):
            with self.subTest(arguments=arguments):
                result = self.dir.run(arguments)
                self.assertEqual((result.exit_code, result.lines), (2, []))
                self.assertNothingTouched()


if __name__ == "__main__":
    unittest.main()
