"""AAAA records kept in step beside A records, switched on by [Network] MyIPv6Url.

The IPv6 address service listens on ::1; the DNS server answers A and AAAA
queries on a loopback IPv4 address (and on ::1 where the test says so).
"""

import base64
import re
import struct
import unittest

from harness import (WINDOWS, ProgramTestCase, a_record, aaaa_record, config, dns_reply,
                     decode_question, encode_name, fixed, ipv6_loopback_or_skip,
                     query_type, response)

DNS_ADDRESS = "127.0.0.7"  # one loopback address per test file, so files run in parallel
HOST = "home.example.org"
PUBLIC = "203.0.113.7"
PUBLIC6 = "2001:db8::7"
OLD = "198.51.100.1"
OLD6 = "2001:db8::1"
STAMP = rb"\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d,\d{3}: "
TYPE_A, TYPE_AAAA = 1, 28


def dual_table(table):
    """A DNS handler answering A and AAAA queries from {name: (ipv4, ipv6)};
    a family given as None is answered with the zone's SOA record only."""

    def handler(query):
        _, name = decode_question(query)
        if name not in table:
            return dns_reply(query, rcode=3)
        ipv4, ipv6 = table[name]
        address = ipv4 if query_type(query) == TYPE_A else ipv6
        if address is None:
            soa = encode_name("example.org") + struct.pack("!HHIH", 6, 1, 60, 0)
            return dns_reply(query, authority=[soa])
        record = a_record if query_type(query) == TYPE_A else aaaa_record
        return dns_reply(query, [record(name, address)])

    return handler


def with_ipv6_url(text, url):
    """The configuration `text` with "MyIPv6Url" added to its [Network] section."""
    return text.replace("[Network]\n", "[Network]\nMyIPv6Url=%s\n" % url, 1)


class Ipv6Case(ProgramTestCase):
    """An IPv4 and an IPv6 address service, a DNS server and a provider."""

    def setUp(self):
        super().setUp()
        ipv6_loopback_or_skip(self)
        self.myip = self.http(fixed(response(body=PUBLIC + "\n")))
        self.myip6 = self.http(fixed(response(body="2001:DB8:0::7\r\n")), host="::1")
        self.provider = self.http(fixed(response(body="good")))
        self.table = {HOST: (PUBLIC, OLD6)}
        self.dns_server = self.dns(dual_table(self.table), DNS_ADDRESS)

    def run_with(self, myip=True, myip6=True, dns_server=DNS_ADDRESS,
                 template="/u?h=%HOST%&myip=%IP%&myipv6=%IP6%", **kwargs):
        text = config(myip_url=self.myip.url("/ip") if myip else "", dns_server=dns_server,
                      hosts=[{"host": HOST, "user": "u", "pass": "p",
                              "url": self.provider.url(template)}], **kwargs)
        if myip6:
            text = with_ipv6_url(text, self.myip6.url("/ip6"))
        self.dir.write("velmor.ini", text)
        return self.dir.run()

    def query_types(self, server=None):
        return [query_type(query) for query in (server or self.dns_server).queries]


class DualStack(Ipv6Case):
    def test_stale_ipv6_gives_one_request_with_both_addresses(self):
        result = self.run_with()
        self.assertEqual(result.lines, [
            "Own public IP: " + PUBLIC, "Own public IPv6: " + PUBLIC6, "Hosts to update: 1",
            'LocalIP: "%s" - HostIP: "%s"' % (PUBLIC, PUBLIC),
            'LocalIPv6: "%s" - HostIPv6: "%s"' % (PUBLIC6, OLD6),
            "Host0: good", "Updateprozess finished"])
        self.assertEqual(result.exit_code, 0)
        self.assertEqual(self.query_types(), [TYPE_A, TYPE_AAAA])
        self.assertEqual([r.target for r in self.provider.requests],
                         ["/u?h=%s&myip=%s&myipv6=2001%%3Adb8%%3A%%3A7" % (HOST, PUBLIC)])
        self.assertEqual(len(self.myip.requests), 1)
        self.assertEqual(self.myip6.requests[0].header("Host"), "[::1]:%d" % self.myip6.port)
        self.assertEqual(result.stderr, b"")  # one URL per key: nothing more to say

    def test_both_current_needs_no_update(self):
        self.table[HOST] = (PUBLIC, "2001:db8:0:0:0:0:0:7")  # the same address, written out
        result = self.run_with()
        self.assertEqual(result.lines[3:], ["Host0: IP = Own public IP - No update needed",
                                            "Updateprozess finished"])
        self.assertEqual(result.exit_code, 1)
        self.assertEqual(self.provider.requests, [])

    def test_a_missing_record_of_either_family_is_stale(self):
        for ipv4, ipv6, comparison in [
                (None, PUBLIC6, 'LocalIP: "%s" - HostIP: "0.0.0.0"' % PUBLIC),
                (PUBLIC, None, 'LocalIPv6: "%s" - HostIPv6: "::"' % PUBLIC6)]:
            with self.subTest(comparison=comparison):
                self.table[HOST] = (ipv4, ipv6)
                self.provider.requests.clear()
                result = self.run_with()
                self.assertIn(comparison, result.lines)
                self.assertEqual(len(self.provider.requests), 1)

    def test_force_updates_a_current_host(self):
        self.table[HOST] = (PUBLIC, PUBLIC6)
        result = self.run_with(force=1)
        self.assertIn('LocalIPv6: "%s" - HostIPv6: "%s"' % (PUBLIC6, PUBLIC6), result.lines)
        self.assertEqual(len(self.provider.requests), 1)


class MissingIPv6Placeholder(Ipv6Case):
    def test_a_dual_stack_host_without_ip6_in_its_url_is_named_on_standard_error(self):
        line = ("velmor: Host0 (%s): the update URL holds no %%IP6%%, so the AAAA record is "
                "never updated" % HOST)
        for template, myip, stderr in [
                ("/u?h=%HOST%&myip=%IP%", True, [line]),
                ("/u?h=%HOST%&myip=%IP%&v6=%ip6%", True, []),  # any letter case
                ("/u?h=%HOST%&myip=%IP%", False, [])]:  # IPv6 only: %IP% holds it
            with self.subTest(template=template, myip=myip):
                self.provider.requests.clear()
                result = self.run_with(myip=myip, template=template)
                self.assertEqual(result.stderr.decode().splitlines(), stderr)
                self.assertEqual(result.exit_code, 0)
                self.assertEqual(len(self.provider.requests), 1)

    def test_the_line_comes_only_when_the_host_is_sent_and_its_record_keeps_no_ipv6(self):
        # The A record is current, the AAAA record never will be: the first run
        # sends (and says why the AAAA stays); the next one repeats nothing,
        # since the record holds no IPv6 address as sent; and a host that is
        # not sent gets no line.
        self.table[HOST] = (PUBLIC, OLD6)
        self.provider.handler = fixed(response(body="nochg"))
        first = self.run_with(template="/u?h=%HOST%&myip=%IP%")
        self.assertEqual(len(first.stderr.decode().splitlines()), 1)
        self.assertEqual(len(self.provider.requests), 1)
        second = self.run_with(template="/u?h=%HOST%&myip=%IP%")
        self.assertEqual(second.stderr, b"")
        self.assertEqual(len(self.provider.requests), 1)
        self.assertEqual(second.exit_code, 1)


class Ipv6Suffix(Ipv6Case):
    """IPv6Suffix<n>: another device's address in the public prefix."""

    NAS = "nas.example.org"
    JOINED = "2001:db8:1:2::1a2b:3c4d"

    def run_with_suffix(self, suffix, network=""):
        self.myip6.handler = fixed(response(body="2001:db8:1:2::7\n"))
        template = self.provider.url("/u?h=%HOST%&myip=%IP%&myipv6=%IP6%")
        text = config(myip_url=self.myip.url("/ip"), dns_server=DNS_ADDRESS,
                      update_url=template, hosts=[{"host": self.NAS}, {"host": HOST}])
        text = text.replace("Host0=", "IPv6Suffix0=%s\nHost0=" % suffix, 1)
        text = with_ipv6_url(text, self.myip6.url("/ip6"))
        text = text.replace("[Network]\n", "[Network]\n" + network, 1)
        self.dir.write("velmor.ini", text)
        result = self.dir.run()
        self.assertEqual(self.dir.read("velmor.ini"), text.encode())
        return result

    def test_the_prefix_with_the_suffix_is_compared_and_sent(self):
        self.table[HOST] = (PUBLIC, "2001:db8:1:2::7")
        self.table[self.NAS] = (PUBLIC, "2001:db8:1:2::1")
        result = self.run_with_suffix("::1a2b:3c4d")
        self.assertEqual(result.lines, [
            "Own public IP: " + PUBLIC, "Own public IPv6: 2001:db8:1:2::7", "Hosts to update: 2",
            'LocalIP: "%s" - HostIP: "%s"' % (PUBLIC, PUBLIC),
            'LocalIPv6: "%s" - HostIPv6: "2001:db8:1:2::1"' % self.JOINED,
            "Host0: good", "Host1: IP = Own public IP - No update needed",
            "Updateprozess finished"])
        self.assertEqual([r.target for r in self.provider.requests],
                         ["/u?h=%s&myip=%s&myipv6=2001%%3Adb8%%3A1%%3A2%%3A%%3A1a2b%%3A3c4d"
                          % (self.NAS, PUBLIC)])

        self.table[self.NAS] = (PUBLIC, self.JOINED)
        self.provider.requests.clear()
        result = self.run_with_suffix("::1a2b:3c4d")
        self.assertEqual(result.lines[3], "Host0: IP = Own public IP - No update needed")
        self.assertEqual(self.provider.requests, [])

    def test_a_suffix_that_is_no_address_skips_that_host_alone(self):
        self.table[self.NAS] = (PUBLIC, "2001:db8:1:2::1")
        result = self.run_with_suffix("1a2b:3c4d")
        self.assertEqual(result.stderr.decode().splitlines(), [
            "velmor: IPv6Suffix0 is no IPv6 address; Host0 (%s) is not updated" % self.NAS])
        self.assertEqual(result.lines[3:], [
            'LocalIP: "%s" - HostIP: "%s"' % (PUBLIC, PUBLIC),
            'LocalIPv6: "2001:db8:1:2::7" - HostIPv6: "%s"' % OLD6,
            "Host1: good", "Updateprozess finished"])
        self.assertEqual(result.exit_code, 9)
        self.assertEqual([r.target.split("&")[0] for r in self.provider.requests],
                         ["/u?h=" + HOST])


    def test_a_suffix_with_bits_inside_the_prefix_is_an_error_of_that_host(self):
        # Those bits were once dropped, and a wrong AAAA record published.
        self.table[self.NAS] = (PUBLIC, "2001:db8:1:2::1")
        cases = [
            ("0:0:0:5::1a2b", "", "velmor: IPv6Suffix0=0:0:0:5::1a2b has bits set inside the "
             "/64 prefix (IPv6PrefixLength); Host0 (%s) is not updated" % self.NAS),
            ("0:0:0:105::1a2b", "IPv6PrefixLength=56\n", "velmor: IPv6Suffix0=0:0:0:105::1a2b "
             "has bits set inside the /56 prefix (IPv6PrefixLength); Host0 (%s) is not updated"
             % self.NAS),
            ("::1", "IPv6PrefixLength=40\n", "velmor: IPv6PrefixLength=40 is not a prefix "
             "length of 48 to 64; Host0 (%s) is not updated" % self.NAS),
        ]
        for suffix, network, line in cases:
            with self.subTest(suffix=suffix, network=network):
                self.provider.requests.clear()
                self.dir.forget_state()
                result = self.run_with_suffix(suffix, network)
                self.assertEqual(result.stderr.decode().splitlines(), [line])
                self.assertEqual(result.exit_code, 9)
                self.assertEqual([r.target.split("&")[0] for r in self.provider.requests],
                                 ["/u?h=" + HOST])

    def test_a_shorter_prefix_length_names_a_device_in_another_subnet(self):
        # A /56 delegation: the public address lies in subnet 02, the NAS in 05.
        self.table[self.NAS] = (PUBLIC, "2001:db8:1:2::1")
        result = self.run_with_suffix("0:0:0:5::1a2b", "IPv6PrefixLength=56\n")
        self.assertEqual(result.stderr, b"")
        self.assertIn('LocalIPv6: "2001:db8:1:5::1a2b" - HostIPv6: "2001:db8:1:2::1"',
                      result.lines)
        self.assertEqual(self.provider.requests[0].target.split("&myipv6=")[1],
                         "2001%3Adb8%3A1%3A5%3A%3A1a2b")


class Ipv6Only(Ipv6Case):
    def test_ipv6_only_run_asks_for_aaaa_alone_and_fills_both_placeholders(self):
        result = self.run_with(myip=False)
        self.assertEqual(result.lines, [
            "Own public IPv6: " + PUBLIC6, "Hosts to update: 1",
            'LocalIPv6: "%s" - HostIPv6: "%s"' % (PUBLIC6, OLD6),
            "Host0: good", "Updateprozess finished"])
        self.assertEqual(result.exit_code, 0)
        self.assertEqual(self.query_types(), [TYPE_AAAA])
        self.assertEqual(self.myip.requests, [])
        self.assertEqual([r.target for r in self.provider.requests],
                         ["/u?h=%s&myip=2001%%3Adb8%%3A%%3A7&myipv6=2001%%3Adb8%%3A%%3A7" % HOST])

    def test_missing_dns_server_still_ends_with_exit_7(self):
        result = self.run_with(myip=False, dns_server="")
        self.assertEqual(result.lines, ["No DNSServer is set. Update aborted."])
        self.assertEqual(result.exit_code, 7)
        self.assertEqual(len(self.myip6.requests), 1)

    def test_answer_that_is_no_ipv6_address_is_an_error(self):
        for answer in (PUBLIC, "<html>2001:db8::7</html>", "", " 2001:db8::7"):
            with self.subTest(answer=answer):
                self.myip6.handler = fixed(response(body=answer))
                result = self.run_with()
                self.assertEqual(result.lines, [
                    "Finished with errors",
                    "EInvalidPublicAddress: The IPv6 address service answered no IPv6 address"])
                self.assertEqual(result.exit_code, 6)
                self.assertEqual(self.provider.requests, [])

    def test_ipv6_fetch_does_not_connect_over_ipv4(self):
        # An IPv4 address service named as the IPv6 one: a dotted-decimal host
        # resolves to no IPv6 address.
        text = with_ipv6_url(config(myip_url="", dns_server=DNS_ADDRESS,
                                    hosts=[{"host": HOST}]), self.myip.url("/ip"))
        self.dir.write("velmor.ini", text)
        result = self.dir.run()
        # The message ends in CR LF, so its line shows a CR where lines end in LF.
        self.assertEqual([line.rstrip("\r") for line in result.lines[:2]], [
            "Finished with errors", "EIdSocketError: Socket-Fehler # 11001Host nicht gefunden."])
        self.assertEqual(result.exit_code, 6)
        self.assertEqual(self.myip.requests, [])


class DnsServerOverIpv6(Ipv6Case):
    def test_dns_server_given_as_ipv6_literal(self):
        server = self.dns(dual_table({HOST: (PUBLIC, PUBLIC6)}), "::1")
        for setting in ("::1", "[::1]"):
            with self.subTest(setting=setting):
                server.queries.clear()
                result = self.run_with(myip6=False, dns_server=setting)
                self.assertEqual(result.lines[2], "Host0: IP = Own public IP - No update needed")
                self.assertEqual(self.query_types(server), [TYPE_A])
        self.assertEqual(self.dns_server.queries, [])


class WithoutIpv6Url(Ipv6Case):
    """Without MyIPv6Url (and without MyIPAgree, the interface keys and the
    IPv6 suffixes, one URL per key) a run is byte for byte what it was before."""

    def test_console_log_file_and_wire_bytes_are_unchanged(self):
        self.table[HOST] = (OLD, OLD6)
        template = "/u?h=%HOST%&myip=%IP%&myipv6=%IP6%"
        base = config(myip_url=self.myip.url("/ip"), dns_server=DNS_ADDRESS, log=1,
                      update_url=self.provider.url(template),
                      hosts=[{"host": HOST, "user": "u", "pass": "p"}])
        eol = b"\r\n" if WINDOWS else b"\n"
        lines = [b"Own public IP: " + PUBLIC.encode(), b"Hosts to update: 1",
                 ('LocalIP: "%s" - HostIP: "%s"' % (PUBLIC, OLD)).encode(), b"Host0: good",
                 b"Updateprozess finished"]
        authorization = "Basic " + base64.b64encode(b"u:p").decode()
        fixed_headers = ("Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;"
                         "q=0.8\r\nUser-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n")
        expected_requests = [
            ("GET /ip HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n%s\r\n"
             % (self.myip.port, fixed_headers)).encode(),
            ("GET /u?h=%s&myip=%s&myipv6=%%IP6%% HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n%s"
             "Authorization: %s\r\n\r\n"
             % (HOST, PUBLIC, self.provider.port, fixed_headers, authorization)).encode()]
        query = (struct.pack("!HHHHH", 0x0100, 1, 0, 0, 0) + encode_name(HOST)
                 + struct.pack("!HH", TYPE_A, 1))

        # Absent, and present but empty: the same run.
        for text in (base, with_ipv6_url(base, "")):
            with self.subTest(with_empty_key="MyIPv6Url" in text):
                for server in (self.myip, self.myip6, self.provider):
                    server.requests.clear()
                self.dns_server.queries.clear()
                self.dir.write("velmor.ini", text)
                self.dir.write("log.txt", b"")
                self.dir.forget_state()  # each case is a first run
                result = self.dir.run()
                self.assertEqual(result.exit_code, 0)
                self.assertEqual(result.stdout, b"".join(line + eol for line in lines))
                self.assertEqual(result.stderr, b"")
                log = re.sub(b"(?m)^" + STAMP, b"", self.dir.read("log.txt"))
                self.assertEqual(log, b"".join(line + b"\r\n" for line in lines))
                self.assertEqual(self.dir.read("velmor.ini"), text.encode())
                self.assertEqual([r.raw for r in self.myip.requests + self.provider.requests],
                                 expected_requests)
                self.assertEqual(self.myip6.requests, [])
                self.assertEqual([q[2:] for q in self.dns_server.queries], [query])

    def test_first_run_template_has_no_ipv6_key(self):
        result = self.dir.run()
        self.assertEqual(result.exit_code, 8)
        self.assertNotIn(b"IPv6", self.dir.read("velmor.ini"))


if __name__ == "__main__":
    unittest.main()
