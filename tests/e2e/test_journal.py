"""Lines written to the systemd journal's stream carry the journal's priority
prefix: <3> for the lines of a run that ends with an error, <4> for refused,
held and backed-off hosts and for diagnostics, <6> for the rest. The stream is
the one JOURNAL_STREAM names ("DEVICE:INODE"); here a plain file stands in for
it. Every other standard output or error gets the lines exactly as before."""

import os
import unittest

from harness import WINDOWS, ProgramTestCase, address_table, config, fixed, response

DNS_ADDRESS = "127.0.0.41"  # one loopback address per test file
PUBLIC = "203.0.113.7"
OLD = "198.51.100.1"


@unittest.skipIf(WINDOWS, "the journal is a systemd stream")
class JournalPriorityTest(ProgramTestCase):
    def setUp(self):
        super().setUp()
        self.dns(address_table({"refused.example.org": OLD, "current.example.org": PUBLIC,
                                "broken.example.org": OLD}), DNS_ADDRESS)
        self.myip = self.http(fixed(response(body=PUBLIC)))
        self.refusing = self.http(fixed(response(body="badauth")))
        self.missing = self.http(fixed(response(status=404)))

    def run_to_files(self, stream_of=None):
        """Runs the program with standard output and error in two files;
        JOURNAL_STREAM names the one `stream_of` says ("stdout", "stderr", None)
        or, with "elsewhere", a third file. Returns (code, stdout, stderr)."""
        paths = {name: os.path.join(self.dir.path, name + ".out")
                 for name in ("stdout", "stderr", "elsewhere")}
        files = {name: open(path, "w+b") for name, path in paths.items()}
        try:
            env = {}
            if stream_of:
                status = os.fstat(files[stream_of].fileno())
                env["JOURNAL_STREAM"] = "%d:%d" % (status.st_dev, status.st_ino)
            result = self.dir.run_with_output(files["stdout"], files["stderr"], env=env)
            return result, self.read(paths["stdout"]), self.read(paths["stderr"])
        finally:
            for f in files.values():
                f.close()

    @staticmethod
    def read(path):
        with open(path, "rb") as f:
            return f.read()

    def write_config(self, hosts):
        self.dir.write("velmor.ini", config(myip_url=self.myip.url(), dns_server=DNS_ADDRESS,
                                            hosts=hosts, log=1))

    def refused_and_current(self):
        return [{"host": "refused.example.org", "user": "u", "pass": "p",
                 "url": self.refusing.url("/?h=%HOST%")},
                {"host": "current.example.org", "user": "u", "pass": "p",
                 "url": self.refusing.url("/?h=%HOST%")}]

    def test_refusal_hold_and_diagnostic_are_warnings(self):
        self.write_config(self.refused_and_current())
        code, out, _ = self.run_to_files("stdout")
        self.assertEqual(code, 11)
        self.assertEqual(out.decode().splitlines(), [
            "<6>Own public IP: " + PUBLIC,
            "<6>Hosts to update: 2",
            '<6>LocalIP: "%s" - HostIP: "%s"' % (PUBLIC, OLD),
            "<4>Host0: badauth",
            "<6>Host1: IP = Own public IP - No update needed",
            "<6>Updateprozess finished",
        ])
        # The log gets the lines as the console shows them, never a prefix.
        log = self.dir.read("log.txt").decode()
        self.assertIn(": Host0: badauth\r\n", log)
        self.assertNotIn("<", log)

        # The next run holds the host; standard error is now the stream.
        code, out, err = self.run_to_files("stderr")
        self.assertEqual(code, 11)
        held = [line for line in out.decode().splitlines() if "held since" in line]
        self.assertEqual(len(held), 1, out)
        self.assertTrue(held[0].startswith("Host0 refused.example.org: held since"), held)
        self.assertEqual(err, b"")

    def test_the_first_hold_says_so_on_standard_error(self):
        self.write_config(self.refused_and_current())
        _, _, err = self.run_to_files("stderr")
        self.assertEqual(err.decode(), '<4>velmor: Host0 (refused.example.org) is now held after '
                         '"badauth": later runs send nothing for it until its settings change '
                         'or Force=1 is set\n')
        # Only the run that holds it says so.
        _, _, err = self.run_to_files("stderr")
        self.assertEqual(err, b"")

    def test_the_lines_of_an_error_are_errors(self):
        self.write_config([{"host": "broken.example.org", "user": "u", "pass": "p",
                            "url": self.missing.url("/")}])
        code, out, _ = self.run_to_files("stdout")
        self.assertEqual(code, 6)
        self.assertEqual(out.decode().splitlines()[-2:], [
            "<3>Finished with errors", "<3>EIdHTTPProtocolException: HTTP/1.1 404 Not Found"])

    def test_a_held_host_is_a_warning(self):
        self.write_config(self.refused_and_current())
        self.run_to_files()
        _, out, _ = self.run_to_files("stdout")
        self.assertTrue(any(line.startswith("<4>Host0 refused.example.org: held since")
                            for line in out.decode().splitlines()), out)

    def test_anything_but_the_named_stream_gets_no_prefix(self):
        self.write_config(self.refused_and_current())
        code, plain_out, plain_err = self.run_to_files(None)
        self.assertEqual(code, 11)
        self.assertTrue(plain_out.startswith(b"Own public IP: "), plain_out)
        self.assertTrue(plain_err.startswith(b"velmor: Host0 (refused.example.org) is now held"),
                        plain_err)
        for stream_of in ("elsewhere", "stdout"):
            with self.subTest(stream_of=stream_of):
                self.dir.forget_state()
                _, out, err = self.run_to_files(stream_of)
                self.assertEqual(err, plain_err)  # standard error is never the stream here
                if stream_of == "elsewhere":
                    self.assertEqual(out, plain_out)
                else:
                    self.assertEqual(b"".join(line[3:] for line in out.splitlines(True)),
                                     plain_out)
        # A malformed value and a pipe (the harness's own run) stay plain too.
        result = self.dir.run(env={"JOURNAL_STREAM": "1:x"})
        self.assertFalse(any(line.startswith("<") for line in result.lines), result.lines)


if __name__ == "__main__":
    unittest.main()
