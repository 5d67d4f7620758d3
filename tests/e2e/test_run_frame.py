"""The run frame: configuration choice, first run, exit codes 0, 6, 7, 8, 9."""

import os
import stat
import unittest

from harness import ProgramTestCase, config, fixed, ini, response

FIRST_RUN_FILE = (
    "[Dyndns]\n"
    "UpdateUrl=https://dynupdate.no-ip.com/nic/update?system=dyndns&hostname=%HOST%"
    "&wildcard=OFF&backmx=NO&offline=NO\n"
    "\n"
    "[Hosts]\n"
    "Passwd=\n"
    "Count=0\n"
    "Host0=myhost.example.com\n"
    "\n"
    "[Network]\n"
    "MyIPUrl=\n"
    "DNSServer=\n"
    "\n"
    "[Misc]\n"
    "LogUpdates=0\n"
    "Force=0\n")


class FirstRun(ProgramTestCase):
    def test_creates_the_template_and_stops_without_network(self):
        result = self.dir.run()
        self.assertEqual(result.lines, ["No MyIPUrl is set. Update aborted."])
        self.assertEqual(result.exit_code, 8)
        self.assertEqual(self.dir.read("velmor.ini").decode(), FIRST_RUN_FILE)
        self.assertEqual(stat.S_IMODE(os.stat(os.path.join(self.dir.path, "velmor.ini")).st_mode),
                         0o600)
        self.assertIsNone(self.dir.read("log.txt"))

    def test_second_run_writes_nothing(self):
        self.dir.run()
        before = self.dir.read("velmor.ini")
        self.assertEqual(self.dir.run().exit_code, 8)
        self.assertEqual(self.dir.read("velmor.ini"), before)

    def test_program_directory_not_working_directory(self):
        elsewhere = os.path.join(self.dir.path, "elsewhere")
        os.mkdir(elsewhere)
        result = self.dir.run(cwd=elsewhere)
        self.assertEqual(result.exit_code, 8)
        self.assertIsNotNone(self.dir.read("velmor.ini"))
        self.assertEqual(os.listdir(elsewhere), [])


class ConfigurationArgument(ProgramTestCase):
    def test_existing_file_is_used_and_announced(self):
        other = os.path.join(self.dir.path, "other")
        os.mkdir(other)
        path = os.path.join(other, "my.ini")
        with open(path, "w") as f:
            f.write(config())
        result = self.dir.run([path, "ignored", "also ignored"])
        self.assertEqual(result.lines,
                         ["Use INI-File " + path, "No MyIPUrl is set. Update aborted."])
        self.assertEqual(result.exit_code, 8)
        self.assertIsNone(self.dir.read("velmor.ini"))

    def test_relative_argument_is_printed_as_typed(self):
        self.dir.write("rel.ini", config())
        result = self.dir.run(["./rel.ini"])
        self.assertEqual(result.lines[0], "Use INI-File ./rel.ini")

    def test_missing_file_or_directory_is_ignored_silently(self):
        os.mkdir(os.path.join(self.dir.path, "adir"))
        for argument in ("/nonexistent/velmor.ini", os.path.join(self.dir.path, "adir")):
            with self.subTest(argument=argument):
                result = self.dir.run([argument])
                self.assertEqual(result.lines, ["No MyIPUrl is set. Update aborted."])
                self.assertIsNotNone(self.dir.read("velmor.ini"))


class ExitCodes(ProgramTestCase):
    def test_no_dns_server_after_fetching_the_address(self):
        server = self.http(fixed(response(body="203.0.113.7")))
        self.dir.write("velmor.ini", config(myip_url=server.url("/ip")))
        result = self.dir.run()
        self.assertEqual(result.lines, ["No DNSServer is set. Update aborted."])
        self.assertEqual(result.exit_code, 7)
        self.assertEqual(len(server.requests), 1)
        self.assertEqual(server.requests[0].request_line, "GET /ip HTTP/1.1")

    def test_no_hosts(self):
        server = self.http(fixed(response(body="203.0.113.7")))
        self.dir.write("velmor.ini", config(myip_url=server.url(), dns_server="127.0.0.1"))
        result = self.dir.run()
        self.assertEqual(result.lines, ["Own public IP: 203.0.113.7", "Hosts to update: 0",
                                        "Updateprozess finished"])
        self.assertEqual(result.exit_code, 0)

    def test_public_address_status_error(self):
        server = self.http(fixed(response(404, body="no such page")))
        self.dir.write("velmor.ini", config(myip_url=server.url(), dns_server="127.0.0.1"))
        result = self.dir.run()
        self.assertEqual(result.lines, ["Finished with errors",
                                        "EIdHTTPProtocolException: HTTP/1.1 404 Not Found"])
        self.assertEqual(result.exit_code, 6)

    def test_unreadable_settings_write_gives_9_and_the_run_goes_on(self):
        # Read-only and lacking "Force": everything before it is read, the write
        # of the missing key fails silently.
        text = ini(Dyndns={"UpdateUrl": "http://x/"}, Hosts={"Passwd": "", "Count": "0"},
                   Network={"MyIPUrl": "", "DNSServer": ""}, Misc={"LogUpdates": "0"})
        self.dir.write("velmor.ini", text, mode=0o444)
        result = self.dir.run()
        self.assertEqual(result.lines, ["No MyIPUrl is set. Update aborted."])
        self.assertEqual(result.exit_code, 8)  # overwritten by the later outcome
        self.assertEqual(self.dir.read("velmor.ini").decode(), text)

    def test_settings_error_alone_gives_9(self):
        server = self.http(fixed(response(body="203.0.113.7")))
        text = ini(Dyndns={"UpdateUrl": "http://x/"}, Hosts={"Passwd": "", "Count": "0"},
                   Network={"MyIPUrl": server.url(), "DNSServer": "127.0.0.1"},
                   Misc={"LogUpdates": "0"})
        self.dir.write("velmor.ini", text, mode=0o444)
        result = self.dir.run()
        self.assertEqual(result.lines, ["Own public IP: 203.0.113.7", "Hosts to update: 0",
                                        "Updateprozess finished"])
        self.assertEqual(result.exit_code, 9)

    def test_closed_standard_output_is_an_error_not_a_signal(self):
        import subprocess
        self.dir.write("velmor.ini", config())
        process = subprocess.Popen([self.dir.program], stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
        process.stdout.close()
        _, err = process.communicate(timeout=30)
        self.assertEqual(process.returncode, 6)
        self.assertIn(b"EInOutError", err)


if __name__ == "__main__":
    unittest.main()
