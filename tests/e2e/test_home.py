"""The home directory (VELMOR_HOME), a root run in a home that belongs to the
service account, and the command line's usage text and version."""

import os
import re
import stat
import unittest

from harness import (WINDOWS, ProgramDir, ProgramTestCase, address_table, config, fixed,
                     response)

DNS_ADDRESS = "127.0.0.17"  # one loopback address per test file
PUBLIC = "203.0.113.7"
STAMP = rb"^\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d,\d{3}: "
SERVICE_UID = 4242  # needs no entry in the user database


def error_lines(result):
    return result.stderr.decode("utf-8", errors="replace").splitlines()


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
                                     else ["log.txt", "velmor.ini", "velmor.state"])))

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


@unittest.skipIf(WINDOWS, "a Windows program has no owner to take on")
@unittest.skipUnless(hasattr(os, "geteuid") and os.geteuid() == 0,
                     "run as root to include the tests of a root run in a service account's home")
class RootRunInServiceHome(ProgramTestCase):
    """The administrator's hand run as root in the home of the service account
    (uid and gid 4242) must leave files that the account's own runs can write."""

    def setUp(self):
        super().setUp()
        os.chmod(self.dir.path, 0o755)  # the account must reach the program
        self.home = os.path.join(self.dir.path, "home")
        os.mkdir(self.home, 0o700)
        os.chown(self.home, SERVICE_UID, SERVICE_UID)

    def home_file(self, name):
        return os.path.join(self.home, name)

    def read_home_file(self, name):
        with open(self.home_file(name), "rb") as f:
            return f.read()

    def assertOwnedByService(self, name):
        status = os.stat(self.home_file(name))
        self.assertEqual((status.st_uid, status.st_gid), (SERVICE_UID, SERVICE_UID), name)
        self.assertEqual(stat.S_IMODE(status.st_mode) & 0o600, 0o600, name)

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
        for uid, who in ((None, "root"), (SERVICE_UID, "the account")):
            with self.subTest(run_by=who):
                result = self.dir.run(env=env, user=uid)
                self.assertEqual((result.lines, result.exit_code, result.stderr),
                                 (expected, 0, b""))
                # Force was reset: the configuration was replaced, the log appended.
                self.assertIn(b"Force=0", self.read_home_file("velmor.ini"))
                self.assertOwnedByService("velmor.ini")
                self.assertOwnedByService("log.txt")
                self.set_force()
        log = self.read_home_file("log.txt").split(b"\r\n")
        self.assertEqual([re.sub(STAMP, b"", line).decode() for line in log[:-1]], expected * 2)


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
        # An existing file of an option's name is a configuration; any other
        # spelling, or an option after the configuration argument, is a usage
        # error that touches nothing.
        self.dir.write("-h", config())
        result = self.dir.run(["-h"])
        self.assertEqual(result.lines, ["Use INI-File -h", "No MyIPUrl is set. Update aborted."])
        self.assertEqual(result.exit_code, 8)
        for arguments in (["--HELP"], ["-help"], ["--help=1"], ["--versions"],
                          ["nofile", "--help"]):
            with self.subTest(arguments=arguments):
                result = self.dir.run(arguments)
                self.assertEqual((result.exit_code, result.lines), (2, []))
                self.assertNothingTouched()


if __name__ == "__main__":
    unittest.main()
