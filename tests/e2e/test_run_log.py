"""The run log beside the program."""

import os
import re
import stat
import unittest

from harness import WINDOWS, ProgramTestCase, address_table, config, fixed, response

DNS_ADDRESS = "127.0.0.4"
PUBLIC = "203.0.113.7"
STAMP = rb"\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d,\d{3}: "


class RunLog(ProgramTestCase):
    def setUp(self):
        super().setUp()
        self.myip = self.http(fixed(response(body=PUBLIC)))
        self.provider = self.http(fixed(response(body="good " + PUBLIC)))
        self.dns(address_table({"a.example.org": "198.51.100.1", "b.example.org": PUBLIC}),
                 DNS_ADDRESS)

    def configure(self, where=None, **kwargs):
        hosts = [{"host": "a.example.org", "user": "alice", "pass": "pw-secret",
                  "url": self.provider.url("/nic/update?hostname=%HOST%")},
                 {"host": "b.example.org"}]
        text = config(myip_url=self.myip.url(), dns_server=DNS_ADDRESS, hosts=hosts, log=1,
                      **kwargs)
        if where is None:
            return self.dir.write("velmor.ini", text)
        with open(where, "w") as f:
            f.write(text)
        return where

    def log_texts(self):
        data = self.dir.read("log.txt")
        self.assertTrue(data.endswith(b"\r\n"))
        lines = data[:-2].split(b"\r\n")
        for line in lines:
            self.assertRegex(line, b"^" + STAMP)
        return [re.sub(b"^" + STAMP, b"", line).decode() for line in lines]

    def test_every_reported_line_is_logged(self):
        self.configure()
        self.dir.write("log.txt", b"\xef\xbb\xbfold line without end")
        result = self.dir.run()
        self.assertEqual(result.exit_code, 1)
        data = self.dir.read("log.txt")
        self.assertTrue(data.startswith(b"\xef\xbb\xbfold line without end"))
        self.dir.write("log.txt", data[len(b"\xef\xbb\xbfold line without end"):])
        self.assertEqual(self.log_texts(), result.lines)
        self.assertNoSecrets(result, "pw-secret", "/nic/update", "alice")

    def test_console_only_lines_stay_out_and_log_stays_beside_the_program(self):
        other = os.path.join(self.dir.path, "conf")
        os.mkdir(other)
        path = self.configure(where=os.path.join(other, "velmor.ini"))
        with open(path) as f:
            text = f.read().replace("DNSServer=" + DNS_ADDRESS, "DNSServer=")
        with open(path, "w") as f:
            f.write(text)
        result = self.dir.run([path])
        self.assertEqual(result.lines, ["Use INI-File " + path,
                                        "No DNSServer is set. Update aborted."])
        self.assertEqual(result.exit_code, 7)
        self.assertIsNone(self.dir.read("log.txt"))
        self.assertEqual(os.listdir(other), ["velmor.ini"])

    def test_error_lines_are_logged(self):
        self.provider.handler = fixed(response(500, reason="Server Trouble"))
        self.configure()
        result = self.dir.run()
        self.assertEqual(result.exit_code, 6)
        self.assertEqual(self.log_texts()[-2:], [
            "Finished with errors", "EIdHTTPProtocolException: HTTP/1.1 500 Server Trouble"])

    def test_read_only_log_ends_the_run_with_errors(self):
        self.configure()
        self.dir.write("log.txt", b"kept\r\n", mode=0o444)
        result = self.dir.run()
        self.assertEqual(result.lines, ["Own public IP: " + PUBLIC, "Finished with errors"])
        self.assertEqual(result.exit_code, 6)
        self.assertIn(b"EInOutError: Dateizugriff verweigert", result.stderr)
        self.assertEqual(self.dir.read("log.txt"), b"kept\r\n")
        self.assertEqual(self.provider.requests, [])

    @unittest.skipIf(WINDOWS, "POSIX permission bits")
    def test_new_log_is_owner_only_and_an_existing_one_keeps_its_mode(self):
        # The log holds host names and addresses; the umask of a hand run
        # (022) would leave a new one readable by everyone.
        self.configure()
        old_umask = os.umask(0o022)
        self.addCleanup(os.umask, old_umask)
        for what, existing_mode, expected_mode in (("new log", None, 0o600),
                                                   ("existing log", 0o644, 0o644)):
            with self.subTest(what):
                log = os.path.join(self.dir.path, "log.txt")
                if os.path.exists(log):
                    os.unlink(log)
                if existing_mode is not None:
                    self.dir.write("log.txt", b"", mode=existing_mode)
                result = self.dir.run()
                self.assertEqual(result.exit_code, 1)
                self.assertEqual(self.log_texts(), result.lines)
                self.assertEqual(stat.S_IMODE(os.stat(log).st_mode), expected_mode)


if __name__ == "__main__":
    unittest.main()
