"""Update requests over https: verification against the trust store."""

import unittest

from harness import (TestCertificates, TlsProgramTestCase, address_table, config, fixed,
                     response, sequence)

DNS_ADDRESS = "127.0.0.6"
PUBLIC = "203.0.113.7"


class Https(TlsProgramTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.other_certs = TestCertificates()  # a CA the program does not trust

    @classmethod
    def tearDownClass(cls):
        cls.other_certs.remove()
        super().tearDownClass()

    def setUp(self):
        super().setUp()
        self.dns(address_table({"a.example.org": "198.51.100.1", "b.example.org": "198.51.100.1",
                                "c.example.org": "198.51.100.1"}), DNS_ADDRESS)

    def run_against(self, provider, myip):
        hosts = [{"host": "%s.example.org" % name, "user": "u" + name, "pass": "secret-" + name,
                  "url": provider.url("/nic/update?hostname=%HOST%")} for name in "abc"]
        self.dir.write("velmor.ini", config(myip_url=myip.url(), dns_server=DNS_ADDRESS,
                                            hosts=hosts))
        return self.dir.run(env={"SSL_CERT_FILE": self.certs.ca_cert,
                                 "SSL_CERT_DIR": self.certs.dir})

    def test_trusted_provider_keeps_one_tls_session_for_all_hosts(self):
        myip = self.http(fixed(response(body=PUBLIC)), tls_context=self.certs.server_context())
        provider = self.http(sequence(response(body="good " + PUBLIC)),
                             tls_context=self.certs.server_context())
        result = self.run_against(provider, myip)
        self.assertEqual(result.lines[-2:], ["Host2: good " + PUBLIC, "Updateprozess finished"])
        self.assertEqual(result.exit_code, 0)
        self.assertEqual(provider.tls_handshakes, 1)
        self.assertEqual(len(provider.requests), 3)
        self.assertNoSecrets(result, "secret-a", "/nic/update")

    def test_untrusted_provider_gets_no_request(self):
        myip = self.http(fixed(response(body=PUBLIC)))
        provider = self.http(fixed(response(body="good")),
                             tls_context=self.other_certs.server_context())
        result = self.run_against(provider, myip)
        self.assertEqual(result.lines[-2], "Finished with errors")
        self.assertTrue(result.lines[-1].startswith("EIdOSSLConnectError: certificate verify "
                                                    "failed"), result.lines[-1])
        self.assertEqual(result.exit_code, 6)
        self.assertEqual(provider.requests, [])
        self.assertNoSecrets(result, "secret-a", "/nic/update")


if __name__ == "__main__":
    unittest.main()
