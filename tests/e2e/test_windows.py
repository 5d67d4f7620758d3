"""The Windows program (velmor.exe under Wine): first run, a full update over
http and https, and the run log in code page 1252 with CR LF line ends."""

import re
import unittest

from harness import (WINDOWS, ProgramTestCase, TlsProgramTestCase, address_table, config, fixed,
                     response)

DNS_ADDRESS = "127.0.0.10"  # one loopback address per test file
PUBLIC = "203.0.113.7"
STAMP = rb"\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d,\d{3}: "
NOT_WINDOWS = "SKIPPED-ALL: checks the Windows program; set VELMOR_PROGRAM to velmor.exe"

FIRST_RUN_FILE = (
    b"[Dyndns]\r\n"
    b"UpdateUrl=https://dynupdate.no-ip.com/nic/update?system=dyndns&hostname=%HOST%"
    b"&wildcard=OFF&backmx=NO&offline=NO\r\n"
    b"\r\n"
    b"[Hosts]\r\n"
    b"Passwd=\r\n"
    b"Count=0\r\n"
    b"Host0=myhost.example.com\r\n"
    b"\r\n"
    b"[Network]\r\n"
    b"MyIPUrl=\r\n"
    b"DNSServer=\r\n"
    b"\r\n"
    b"[Misc]\r\n"
    b"LogUpdates=0\r\n"
    b"Force=0\r\n")


@unittest.skipUnless(WINDOWS, NOT_WINDOWS)
class FirstRun(ProgramTestCase):
    def test_creates_the_template_beside_the_program(self):
        result = self.dir.run()
        self.assertEqual(result.stdout, b"No MyIPUrl is set. Update aborted.\r\n")
        self.assertEqual(result.exit_code, 8)
        self.assertEqual(self.dir.read("velmor.ini"), FIRST_RUN_FILE)
        self.assertIsNone(self.dir.read("log.txt"))

    def test_utf16_configuration_stays_utf16(self):
        text = config(myip_url="", log=0).replace("\n", "\r\n").replace("[Misc]\r\n", "")
        text = text.replace("LogUpdates=0\r\nForce=0\r\n", "")
        self.dir.write("velmor.ini", b"\xff\xfe" + text.encode("utf-16-le"))
        self.assertEqual(self.dir.run().exit_code, 8)
        data = self.dir.read("velmor.ini")
        self.assertTrue(data.startswith(b"\xff\xfe"), data[:16])
        written = data[2:].decode("utf-16-le")
        self.assertIn("[Misc]\r\nLogUpdates=0\r\nForce=0\r\n", written)


@unittest.skipUnless(WINDOWS, NOT_WINDOWS)
class FullRun(TlsProgramTestCase):

    def test_updates_over_http_and_https_and_logs_in_code_page_1252(self):
        # The answer holds characters of code page 1252 (ä, €) and one outside it.
        answer = "good %s \u00e4\u20ac\u4e2d" % PUBLIC
        myip = self.http(fixed(response(body=PUBLIC)))
        provider = self.http(fixed(response(body=answer)),
                             tls_context=self.certs.server_context())
        self.dns(address_table({"a.example.org": "198.51.100.1", "b.example.org": PUBLIC}),
                 DNS_ADDRESS)
        hosts = [{"host": "a.example.org", "user": "alice", "pass": "pw-secret"},
                 {"host": "b.example.org"}]
        self.dir.write("velmor.ini", config(
            myip_url=myip.url(), dns_server=DNS_ADDRESS, hosts=hosts, log=1, force=1,
            update_url=provider.url("/nic/update?hostname=%HOST%&myip=%IP%")))
        result = self.dir.run(env={"SSL_CERT_FILE": self.certs.ca_cert})

        expected = [b"Own public IP: " + PUBLIC.encode(),
                    b"Hosts to update: 2",
                    b'LocalIP: "203.0.113.7" - HostIP: "198.51.100.1"',
                    b"Host0: good 203.0.113.7 \xe4\x80?",
                    b'LocalIP: "203.0.113.7" - HostIP: "203.0.113.7"',
                    b"Host1: good 203.0.113.7 \xe4\x80?",
                    b"Updateprozess finished"]
        self.assertEqual(result.stdout, b"".join(line + b"\r\n" for line in expected))
        self.assertEqual(result.exit_code, 0)
        self.assertEqual([r.target for r in provider.requests],
                         ["/nic/update?hostname=a.example.org&myip=203.0.113.7",
                          "/nic/update?hostname=b.example.org&myip=203.0.113.7"])
        self.assertEqual(provider.tls_handshakes, 1)

        log = self.dir.read("log.txt")
        self.assertTrue(log.endswith(b"\r\n"))
        lines = log[:-2].split(b"\r\n")
        for line in lines:
            self.assertRegex(line, b"^" + STAMP)
        self.assertEqual([re.sub(b"^" + STAMP, b"", line) for line in lines], expected)
        self.assertNoSecrets(result, "pw-secret", "/nic/update")
        self.assertIn(b"Force=0", self.dir.read("velmor.ini"))


if __name__ == "__main__":
    unittest.main()
