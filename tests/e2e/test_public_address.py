"""The public address: a checked IPv4 answer, several address services and
the agreement among them.

Every address service and the provider listen on 127.0.0.1; the DNS server
answers A records on its own loopback address.
"""

import socket
import unittest

from harness import ProgramTestCase, address_table, config, fixed, response

DNS_ADDRESS = "127.0.0.24"  # one loopback address per test file, so files run in parallel
HOST = "home.example.org"
PUBLIC = "203.0.113.7"
OLD = "198.51.100.1"
NO_IPV4 = "EInvalidPublicAddress: The address service answered no IPv4 address"


class AddressCase(ProgramTestCase):
    def setUp(self):
        super().setUp()
        self.provider = self.http(fixed(response(body="good")))
        self.dns_server = self.dns(address_table({HOST: OLD}), DNS_ADDRESS)

    def run_with(self, myip_url, extra_network=""):
        text = config(myip_url=myip_url, dns_server=DNS_ADDRESS,
                      hosts=[{"host": HOST, "user": "u", "pass": "p",
                              "url": self.provider.url("/u?h=%HOST%&myip=%IP%")}])
        if extra_network:
            text = text.replace("[Network]\n", "[Network]\n" + extra_network + "\n", 1)
        self.dir.write("velmor.ini", text)
        self.dir.forget_state()  # each case is a first run
        return self.dir.run()


class StrictIPv4Answer(AddressCase):
    def test_bare_address_with_or_without_line_end_is_taken(self):
        for body in (PUBLIC, PUBLIC + "\n", PUBLIC + " \r\n"):
            with self.subTest(body=body):
                self.provider.requests.clear()
                myip = self.http(fixed(response(body=body)))
                result = self.run_with(myip.url("/ip"))
                self.assertEqual(result.lines[:2], ["Own public IP: " + PUBLIC,
                                                    "Hosts to update: 1"])
                self.assertEqual(result.exit_code, 0)
                self.assertEqual([r.target for r in self.provider.requests],
                                 ["/u?h=%s&myip=%s" % (HOST, PUBLIC)])

    def test_any_other_answer_ends_the_run_and_nothing_is_sent(self):
        page = "<html><head><title>502 Bad Gateway</title></head><body>" + "x" * 200
        for body in (page, "203.0.113", "203.0.113.7.1", "256.1.1.1", "01.2.3.4",
                     "1.2.3.4 extra", "", "y" * 4000):
            with self.subTest(body=body[:20]):
                myip = self.http(fixed(response(body=body)))
                result = self.run_with(myip.url("/ip"))
                self.assertEqual(result.lines, ["Finished with errors", NO_IPV4])
                self.assertEqual(result.exit_code, 6)
                self.assertEqual(self.provider.requests, [])
                self.assertEqual(self.dns_server.queries, [])
                # One service: the answer is shown nowhere, so the console
                # stays bounded whatever the service sent.
                self.assertEqual(result.stderr, b"")


def closed_port_url():
    """An http URL on 127.0.0.1 at a port where nothing listens."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    return "http://127.0.0.1:%d/ip" % port, "127.0.0.1:%d" % port


class SeveralServices(AddressCase):
    def test_failing_services_are_passed_over_in_order(self):
        down_url, down_host = closed_port_url()
        page = self.http(fixed(response(body="<html>\n<body>" + "x" * 100)))
        good = self.http(fixed(response(body=PUBLIC + "\n")))
        result = self.run_with("%s %s\t%s" % (down_url, page.url("/ip?token=SECRET"),
                                             good.url("/ip")))
        self.assertEqual(result.lines[:2], ["Own public IP: " + PUBLIC, "Hosts to update: 1"])
        self.assertEqual(result.exit_code, 0)
        self.assertEqual(len(self.provider.requests), 1)
        lines = result.stderr.decode().splitlines()
        self.assertEqual(len(lines), 2, lines)
        # The system's number and text for a refused connection (111 or 10061).
        self.assertRegex(lines[0], r"^velmor: MyIPUrl service %s: EIdSocketError: "
                                   r"Socket-Fehler # \d+Connection refused\.?$" % down_host)
        self.assertEqual(lines[1],
                         "velmor: MyIPUrl service 127.0.0.1:%d: EInvalidPublicAddress: The "
                         "address service answered no IPv4 address (answer: \"<html>?<body>%s"
                         "...\")" % (page.port, "x" * 51))
        self.assertNoSecrets(result, "SECRET")

    def test_all_failing_end_the_run_with_the_last_failure(self):
        page = self.http(fixed(response(body="<html>")))
        missing = self.http(fixed(response(404)))
        result = self.run_with("%s %s" % (page.url("/ip"), missing.url("/ip")))
        self.assertEqual(result.lines, ["Finished with errors",
                                        "EIdHTTPProtocolException: HTTP/1.1 404 Not Found"])
        self.assertEqual(result.exit_code, 6)
        self.assertEqual(len(result.stderr.splitlines()), 2)
        self.assertEqual(self.provider.requests, [])

    def test_agreement_of_two(self):
        first = self.http(fixed(response(body=OLD)))
        second = self.http(fixed(response(body=PUBLIC)))
        third = self.http(fixed(response(body=PUBLIC + "\n")))
        urls = " ".join(server.url("/ip") for server in (first, second, third))
        result = self.run_with(urls, "MyIPAgree=2")
        self.assertEqual(result.lines[0], "Own public IP: " + PUBLIC)
        self.assertEqual(result.exit_code, 0)
        self.assertEqual(result.stderr, b"")
        self.assertEqual([r.target for r in self.provider.requests],
                         ["/u?h=%s&myip=%s" % (HOST, PUBLIC)])
        self.assertNotIn(b"MyIPAgree", self.dir.read("velmor.ini").split(b"[Misc]")[1])

        third.handler = fixed(response(body="192.0.2.1"))
        self.provider.requests.clear()
        self.dns_server.queries.clear()
        result = self.run_with(urls, "MyIPAgree=2")
        self.assertEqual(result.lines, [
            "Finished with errors",
            "EInvalidPublicAddress: No 2 address services answered the same IPv4 address: "
            "127.0.0.1:%d %s, 127.0.0.1:%d %s, 127.0.0.1:%d 192.0.2.1"
            % (first.port, OLD, second.port, PUBLIC, third.port)])
        self.assertEqual(result.exit_code, 6)
        self.assertEqual(self.provider.requests, [])
        self.assertEqual(self.dns_server.queries, [])


if __name__ == "__main__":
    unittest.main()
