"""The walk over the hosts: DNS lookups against a loopback server on port 53."""

import unittest

from harness import (ProgramTestCase, a_record, address_table, config, decode_question,
                     dns_reply, fixed, response)

DNS_ADDRESS = "127.0.0.2"  # one loopback address per test file, so files run in parallel
PUBLIC = "203.0.113.7"


class HostWalk(ProgramTestCase):
    def setUp(self):
        super().setUp()
        self.myip = self.http(fixed(response(body=PUBLIC)))
        self.provider = self.http(fixed(response(body="good " + PUBLIC)))

    def configure(self, hosts, **kwargs):
        for host in hosts:
            host.setdefault("url", self.provider.url("/nic/update?hostname=%HOST%"))
        self.dir.write("velmor.ini", config(myip_url=self.myip.url(), dns_server=DNS_ADDRESS,
                                            hosts=hosts, **kwargs))

    def test_current_host_needs_no_update(self):
        dns = self.dns(address_table({"home.example.org": PUBLIC}), DNS_ADDRESS)
        self.configure([{"host": "home.example.org"}])
        result = self.dir.run()
        self.assertEqual(result.lines, ["Own public IP: " + PUBLIC, "Hosts to update: 1",
                                        "Host0: IP = Own public IP - No update needed",
                                        "Updateprozess finished"])
        self.assertEqual(result.exit_code, 1)
        self.assertEqual(len(dns.queries), 1)
        self.assertEqual(self.provider.requests, [])

    def test_stray_datagram_from_another_port_is_ignored(self):
        def handler(query):
            stray = dns_reply(query, [a_record("home.example.org", "192.0.2.99")])
            real = dns_reply(query, [a_record("home.example.org", PUBLIC)])
            return [(stray, True), (real, False)]

        self.dns(handler, DNS_ADDRESS)
        self.configure([{"host": "home.example.org"}])
        result = self.dir.run()
        self.assertIn("Host0: IP = Own public IP - No update needed", result.lines)
        self.assertEqual(result.exit_code, 1)

    def test_failing_lookup_ends_the_walk(self):
        dns = self.dns(address_table({"a.example.org": PUBLIC, "c.example.org": PUBLIC}),
                       DNS_ADDRESS)
        self.configure([{"host": "a.example.org"}, {"host": "b.example.org"},
                        {"host": "c.example.org"}])
        result = self.dir.run()
        self.assertEqual(result.lines, [
            "Own public IP: " + PUBLIC, "Hosts to update: 3",
            "Host0: IP = Own public IP - No update needed",
            "Finished with errors",
            "EIdDnsResolverError: Der DNS-Server meldet einen Fehler im Abfragenamen"])
        self.assertEqual(result.exit_code, 6)
        # c.example.org was asked ahead, while the walk was at the hosts before
        # it; its answer is never used.
        self.assertEqual(sorted(decode_question(query)[1] for query in dns.wait_for_queries(3)),
                         ["a.example.org", "b.example.org", "c.example.org"])

    def test_positions_count_the_list_not_the_key_numbers(self):
        self.dns(address_table({"a.example.org": PUBLIC, "c.example.org": PUBLIC}), DNS_ADDRESS)
        url = self.provider.url("/u?h=%HOST%")
        text = config(myip_url=self.myip.url(), dns_server=DNS_ADDRESS).replace(
            "Count=0", "Count=3\nHost0=a.example.org\nHost2=c.example.org\nUrl2=" + url)
        self.dir.write("velmor.ini", text)
        result = self.dir.run()
        self.assertEqual(result.lines[1:4], ["Hosts to update: 2",
                                             "Host0: IP = Own public IP - No update needed",
                                             "Host1: IP = Own public IP - No update needed"])

    def test_refusal_outlasts_a_later_current_host(self):
        self.provider.handler = fixed(response(body="badauth"))
        self.dns(address_table({"a.example.org": "198.51.100.1", "b.example.org": PUBLIC}),
                 DNS_ADDRESS)
        self.configure([{"host": "a.example.org"}, {"host": "b.example.org"}])
        result = self.dir.run()
        self.assertIn("Host0: badauth", result.lines)
        self.assertEqual(result.exit_code, 11)

    def test_alias_counts_the_address_at_the_end_of_its_chain(self):
        def handler(query):
            cname_target = "target.example.net"
            from harness import encode_name
            import struct
            cname = (encode_name("www.example.org") + struct.pack("!HHIH", 5, 1, 60,
                     len(encode_name(cname_target))) + encode_name(cname_target))
            return dns_reply(query, [cname, a_record(cname_target, PUBLIC)])

        self.dns(handler, DNS_ADDRESS)
        self.configure([{"host": "www.example.org"}])
        result = self.dir.run()
        self.assertIn("Host0: IP = Own public IP - No update needed", result.lines)
        self.assertEqual(len(self.provider.requests), 0)


if __name__ == "__main__":
    unittest.main()
