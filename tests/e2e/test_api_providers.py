"""The providers whose record is read through their API and then changed
(cloudflare, digitalocean, route53), each against a loopback stand-in built
from its published API reference and reached through "[Provider:NAME] Url=".
No DNS server is configured: the provider's record decides."""

import datetime
import json
import os
import unittest

from api_fakes import CloudflareFake, DigitalOceanFake, Route53Fake, method_of
from harness import ProgramTestCase, address_table, ini, ipv6_loopback_or_skip, response

PUBLIC = "203.0.113.7"
OLD = "198.51.100.1"
PUBLIC6 = "2001:db8::7"
OLD6 = "2001:db8::1"
HOST = "home.example.org"
TOKEN = "cf-T0ken-secret"
KEY_ID = "AKIDEXAMPLE"
SECRET = "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY"
ZONE_ID = "Z1PA6795UKMFR9"
HTML_PAGE = "<html><body><h1>502 Bad Gateway</h1></body></html>"


class ApiCase(ProgramTestCase):
    """A public-address service and one API stand-in on loopback."""
    provider = None  # the provider's name
    prefix = ""      # the API's path prefix

    def setUp(self):
        super().setUp()
        self.myip = self.http(lambda request: response(body=PUBLIC))
        self.fake = self.make_fake()
        self.api = self.http(self.fake)

    def write_config(self, hosts=None, network=None, sections=None, misc=None, dyndns=None):
        hosts = hosts if hosts is not None else [{"Host": HOST, "Provider": self.provider}]
        host_keys = {"Passwd": "", "Count": str(len(hosts))}
        for number, host in enumerate(hosts):
            for key, value in host.items():
                host_keys[key + str(number)] = value
        all_sections = {"Dyndns": dyndns or {}, "Hosts": host_keys,
                        "Network": dict({"MyIPUrl": self.myip.url(), "DNSServer": ""},
                                        **(network or {})),
                        "Misc": misc or {"LogUpdates": "1", "Force": "0"},
                        "Provider:" + self.provider: {"Url": self.api.url(self.prefix)}}
        all_sections.update(sections or {})
        self.dir.write("velmor.ini", ini(**all_sections))

    def run_once(self, args=(), **config):
        self.write_config(**config)
        return self.dir.run(args)

    def sent(self):
        """Method and target of every request the stand-in got."""
        return ["%s %s" % (method_of(r), r.target) for r in self.api.requests]

    def state_words(self):
        return [line.split(" ")[6] for line in
                (self.dir.read("velmor.state") or b"").decode().splitlines()
                if line.startswith("host ")]

    def assertHeaders(self, request, expected):
        """The request's own header lines (beyond Host, Accept, User-Agent and
        Content-Length, which every request of the client carries)."""
        own = [(name, value) for name, value in request.headers
               if name.lower() not in ("host", "accept", "user-agent", "content-length")]
        self.assertEqual(own, expected)


class Cloudflare(ApiCase):
    provider = "cloudflare"
    prefix = "/client/v4"

    def make_fake(self):
        return CloudflareFake(TOKEN, {"example.org": "zone-023e105f", "example.net": "zone-9a7"})

    def host(self, **keys):
        return [dict({"Host": HOST, "Provider": "cloudflare", "Pass": TOKEN}, **keys)]

    def test_current_host_is_read_once_and_left(self):
        self.fake.add("example.org", "A", HOST, PUBLIC)
        result = self.run_once(hosts=self.host())
        self.assertEqual(result.exit_code, 1)
        self.assertEqual(self.sent(), [
            "GET /client/v4/zones?name=example.org",
            "GET /client/v4/zones/zone-023e105f/dns_records?type=A&name=home.example.org"])
        for request in self.api.requests:
            self.assertHeaders(request, [("Authorization", "Bearer " + TOKEN)])
            self.assertEqual(request.body, b"")
        self.assertIn("Host0: IP = Own public IP - No update needed", result.lines)
        self.assertEqual(self.api.connections, 1)
        self.assertNoSecrets(result, TOKEN)

    def test_differing_record_is_patched_with_its_content_only(self):
        record = self.fake.add("example.org", "A", HOST, OLD, ttl=120, proxied=True,
                               comment="keep me")
        result = self.run_once(hosts=self.host())
        self.assertEqual(result.exit_code, 0)
        self.assertEqual(self.sent()[2], "PATCH /client/v4/zones/zone-023e105f/dns_records/"
                                         + record["id"])
        patch = self.api.requests[2]
        self.assertHeaders(patch, [("Authorization", "Bearer " + TOKEN),
                                   ("Content-Type", "application/json")])
        self.assertEqual(json.loads(patch.body), {"content": PUBLIC})
        self.assertEqual((record["content"], record["ttl"], record["proxied"], record["comment"]),
                         (PUBLIC, 120, True, "keep me"))
        self.assertIn('LocalIP: "%s" - HostIP: "%s"' % (PUBLIC, OLD), result.lines)
        answer = [line for line in result.lines if line.startswith("Host0: ")]
        self.assertEqual(len(answer), 1)
        self.assertTrue(answer[0].endswith(" (read as good)"), answer[0])
        self.assertEqual(self.state_words(), ["good"])
        self.assertEqual(self.api.connections, 1)

    def test_missing_record_is_created(self):
        result = self.run_once(hosts=self.host())
        self.assertEqual(result.exit_code, 0)
        self.assertEqual(self.sent()[2], "POST /client/v4/zones/zone-023e105f/dns_records")
        self.assertEqual(json.loads(self.api.requests[2].body),
                         {"type": "A", "name": HOST, "content": PUBLIC, "ttl": 1,
                          "proxied": False})
        self.assertIn('LocalIP: "%s" - HostIP: ""' % PUBLIC, result.lines)

    def test_zone_found_by_walking_the_parent_names(self):
        self.fake.add("example.org", "A", "a.b." + HOST, PUBLIC)
        result = self.run_once(hosts=[{"Host": "a.b." + HOST, "Provider": "cloudflare",
                                       "Pass": TOKEN}])
        self.assertEqual(result.exit_code, 1)
        self.assertEqual(self.sent(), [
            "GET /client/v4/zones?name=b.home.example.org",
            "GET /client/v4/zones?name=home.example.org",
            "GET /client/v4/zones?name=example.org",
            "GET /client/v4/zones/zone-023e105f/dns_records?type=A&name=a.b.home.example.org"])

    def test_zone_key_and_hosts_of_one_zone(self):
        self.fake.add("example.net", "A", "a.example.net", PUBLIC)
        self.fake.add("example.net", "A", "b.example.net", PUBLIC)
        result = self.run_once(hosts=[
            {"Host": "a.example.net", "Provider": "cloudflare", "Pass": TOKEN,
             "Zone": "example.net"},
            {"Host": "b.example.net", "Provider": "cloudflare", "Pass": TOKEN}])
        self.assertEqual(result.exit_code, 1)
        self.assertEqual(self.sent(), [
            "GET /client/v4/zones?name=example.net",
            "GET /client/v4/zones/zone-9a7/dns_records?type=A&name=a.example.net",
            "GET /client/v4/zones/zone-9a7/dns_records?type=A&name=b.example.net"])

    def test_no_such_zone(self):
        result = self.run_once(hosts=[{"Host": "x.example.com", "Provider": "cloudflare",
                                       "Pass": TOKEN}])
        self.assertEqual(result.exit_code, 14)
        self.assertIn("Host0: no zone of this token is named example.com (read as nohost)",
                      result.lines)

    def test_refused_token_is_held_without_another_request(self):
        result = self.run_once(hosts=self.host(Pass="wrong-token"))
        self.assertEqual(result.exit_code, 11)
        self.assertIn('Host0: {"success": false, "errors": [{"code": 10000, "message": '
                      '"Authentication error"}], "messages": [], "result": null} '
                      '(read as badauth)', result.lines)
        self.assertEqual(self.state_words(), ["badauth"])
        before = len(self.api.requests)
        again = self.dir.run()
        self.assertEqual(again.exit_code, 11)
        self.assertEqual(len(self.api.requests), before)
        self.assertTrue(any("held" in line for line in again.lines), again.lines)
        # A new token is an intervention: the host is read again.
        self.write_config(hosts=self.host())
        self.fake.add("example.org", "A", HOST, PUBLIC)
        self.assertEqual(self.dir.run().exit_code, 1)

    def test_provider_errors(self):
        cases = [
            ("429 with Retry-After", response(status=429, body='{"success":false}',
                                              headers=["Retry-After: 3600"]), 19, "911"),
            ("a 5xx", response(status=502, body=HTML_PAGE), 19, "911"),
            ("an HTML page", response(body=HTML_PAGE), 10, "unrecognised"),
        ]
        for name, answer, exit_code, word in cases:
            with self.subTest(name):
                self.dir.forget_state()
                self.fake.scripted = [answer]
                result = self.run_once(hosts=self.host())
                self.assertEqual(result.exit_code, exit_code)
                self.assertEqual(self.state_words(), [word])
                if exit_code == 19:
                    before = len(self.api.requests)
                    again = self.dir.run()
                    self.assertEqual(again.exit_code, 19)
                    self.assertEqual(len(self.api.requests), before)
        state = self.dir.read("velmor.state")
        self.assertIsNotNone(state)

    def test_two_records_of_the_type(self):
        self.fake.add("example.org", "A", HOST, OLD)
        self.fake.add("example.org", "A", HOST, "198.51.100.2")
        result = self.run_once(hosts=self.host())
        self.assertEqual(result.exit_code, 9)
        self.assertIn("velmor: Host0 (home.example.org) is not updated: 2 A records found for "
                      "home.example.org; only a single one can be kept", result.stderr.decode())
        self.assertEqual([m.split(" ")[0] for m in self.sent()], ["GET", "GET"])

    def test_another_host_needs_the_dns_server(self):
        hosts = self.host() + [{"Host": "other.example.org", "Url": self.api.url("/nic?h=%HOST%")}]
        result = self.run_once(hosts=hosts)
        self.assertEqual(result.exit_code, 7)
        self.assertIn("No DNSServer is set. Update aborted.", result.lines)
        self.assertEqual(self.api.requests, [])

    def test_dual_stack_reads_and_changes_each_family(self):
        ipv6_loopback_or_skip(self)
        myip6 = self.http(lambda request: response(body=PUBLIC6), host="::1")
        a = self.fake.add("example.org", "A", HOST, OLD)
        aaaa = self.fake.add("example.org", "AAAA", HOST, OLD6)
        result = self.run_once(hosts=self.host(), network={"MyIPv6Url": myip6.url()})
        self.assertEqual(result.exit_code, 0)
        self.assertEqual(self.sent(), [
            "GET /client/v4/zones?name=example.org",
            "GET /client/v4/zones/zone-023e105f/dns_records?type=A&name=home.example.org",
            "GET /client/v4/zones/zone-023e105f/dns_records?type=AAAA&name=home.example.org",
            "PATCH /client/v4/zones/zone-023e105f/dns_records/" + a["id"],
            "PATCH /client/v4/zones/zone-023e105f/dns_records/" + aaaa["id"]])
        self.assertEqual((a["content"], aaaa["content"]), (PUBLIC, PUBLIC6))
        self.assertIn('LocalIPv6: "%s" - HostIPv6: "%s"' % (PUBLIC6, OLD6), result.lines)
        # One family current: only the other one is changed.
        aaaa["content"] = OLD6
        self.dir.forget_state()
        self.run_once(hosts=self.host(), network={"MyIPv6Url": myip6.url()})
        self.assertEqual(self.sent()[-1], "PATCH /client/v4/zones/zone-023e105f/dns_records/"
                                          + aaaa["id"])
        self.assertEqual(len(self.sent()), 9)

    def test_dry_run_only_reads_and_writes_nothing(self):
        record = self.fake.add("example.org", "A", HOST, OLD)
        self.write_config(hosts=self.host())
        config = self.dir.read("velmor.ini")
        result = self.dir.run(["--dry-run"])
        self.assertEqual(result.exit_code, 0)
        self.assertEqual([m.split(" ")[0] for m in self.sent()], ["GET", "GET"])
        self.assertEqual(record["content"], OLD)
        shown = [line for line in result.lines if line.startswith("would send: ")]
        self.assertEqual(len(shown), 1)
        # The URL as shown masks what could be a secret (the zone id among it).
        self.assertTrue(shown[0].startswith("would send: PATCH " + self.api.url("/client/v4/zones/")))
        self.assertTrue(shown[0].endswith("/dns_records/%s with body {\"content\":\"%s\"}" % (
            record["id"], PUBLIC)), shown[0])
        self.assertEqual(self.dir.read("velmor.ini"), config)
        self.assertIsNone(self.dir.read("velmor.state"))
        self.assertIsNone(self.dir.read("log.txt"))
        self.assertNoSecrets(result, TOKEN)

    def test_verbose_masks_the_token(self):
        self.fake.add("example.org", "A", HOST, OLD)
        result = self.run_once(["--verbose"], hosts=self.host())
        self.assertEqual(result.exit_code, 0)
        self.assertIn(b"PATCH", result.stderr + result.stdout)
        self.assertNoSecrets(result, TOKEN)


class DigitalOcean(ApiCase):
    provider = "digitalocean"
    prefix = "/v2"

    def make_fake(self):
        return DigitalOceanFake(TOKEN, ["example.org"])

    def host(self, **keys):
        return [dict({"Host": HOST, "Provider": "digitalocean", "Pass": TOKEN}, **keys)]

    def test_current_host_is_read_once_and_left(self):
        self.fake.add("example.org", "A", "home", PUBLIC)
        result = self.run_once(hosts=self.host())
        self.assertEqual(result.exit_code, 1)
        self.assertEqual(self.sent(), ["GET /v2/domains/example.org/records?type=A"
                                       "&name=home.example.org"])
        self.assertHeaders(self.api.requests[0], [("Authorization", "Bearer " + TOKEN)])
        self.assertIn("Host0: IP = Own public IP - No update needed", result.lines)

    def test_differing_record_is_put_with_its_type_and_keeps_its_ttl(self):
        record = self.fake.add("example.org", "A", "home", OLD, ttl=600)
        result = self.run_once(hosts=self.host())
        self.assertEqual(result.exit_code, 0)
        self.assertEqual(self.sent()[1], "PUT /v2/domains/example.org/records/%d" % record["id"])
        self.assertHeaders(self.api.requests[1], [("Authorization", "Bearer " + TOKEN),
                                                  ("Content-Type", "application/json")])
        self.assertEqual(json.loads(self.api.requests[1].body), {"type": "A", "data": PUBLIC})
        self.assertEqual((record["data"], record["ttl"]), (PUBLIC, 600))

    def test_missing_record_is_created(self):
        result = self.run_once(hosts=self.host())
        self.assertEqual(result.exit_code, 0)
        self.assertEqual(self.sent()[1], "POST /v2/domains/example.org/records")
        self.assertEqual(json.loads(self.api.requests[1].body),
                         {"type": "A", "name": "home", "data": PUBLIC})

    def test_record_in_another_spelling_is_current(self):
        ipv6_loopback_or_skip(self)
        myip6 = self.http(lambda request: response(body=PUBLIC6), host="::1")
        self.fake.add("example.org", "A", "home", PUBLIC)
        self.fake.add("example.org", "AAAA", "home", "2001:0DB8:0000::0007")
        result = self.run_once(hosts=self.host(), network={"MyIPv6Url": myip6.url()})
        self.assertEqual(result.exit_code, 1)
        self.assertEqual([m.split(" ")[0] for m in self.sent()], ["GET", "GET"])

    def test_refusals(self):
        cases = [("a refused token", self.host(Pass="wrong"), 11, "badauth"),
                 ("an unknown domain", self.host(Zone="example.com"), 14, "nohost")]
        for name, hosts, exit_code, word in cases:
            with self.subTest(name):
                self.dir.forget_state()
                result = self.run_once(hosts=hosts)
                self.assertEqual(result.exit_code, exit_code)
                self.assertEqual(self.state_words(), [word])
                self.assertNoSecrets(result, TOKEN)


class Route53(ApiCase):
    provider = "route53"
    prefix = "/2013-04-01"

    def make_fake(self):
        return Route53Fake({KEY_ID: SECRET}, [ZONE_ID])

    def host(self, **keys):
        return [dict({"Host": HOST, "Provider": "route53", "User": KEY_ID, "Pass": SECRET,
                      "Zone": ZONE_ID}, **keys)]

    def test_current_host_is_one_signed_read(self):
        self.fake.add(ZONE_ID, HOST + ".", "A", 60, [PUBLIC])
        result = self.run_once(["--verbose"], hosts=self.host())
        self.assertIn(b"X-Amz-Date: ", result.stderr)  # the trace shows the request
        self.assertEqual(result.exit_code, 1, result.lines)
        self.assertEqual(self.sent(), ["GET /2013-04-01/hostedzone/%s/rrset?maxitems=1"
                                       "&name=home.example.org.&type=A" % ZONE_ID])
        request = self.api.requests[0]
        names = [name for name, _ in request.headers]
        self.assertEqual(names[-2:], ["X-Amz-Date", "Authorization"])
        self.assertRegex(request.header("Authorization"),
                         r"^AWS4-HMAC-SHA256 Credential=AKIDEXAMPLE/\d{8}/us-east-1/route53/"
                         r"aws4_request, SignedHeaders=host;x-amz-date, Signature=[0-9a-f]{64}$")
        self.assertNoSecrets(result, SECRET, request.header("Authorization")[-64:])

    def test_differing_record_is_upserted_with_its_ttl(self):
        self.fake.add(ZONE_ID, HOST + ".", "A", 60, [OLD])
        result = self.run_once(hosts=self.host())
        self.assertEqual(result.exit_code, 0, result.lines)
        self.assertEqual(self.sent()[1], "POST /2013-04-01/hostedzone/%s/rrset" % ZONE_ID)
        change = self.api.requests[1]
        self.assertEqual(change.header("Content-Type"), "text/xml")
        self.assertIn("SignedHeaders=content-type;host;x-amz-date,",
                      change.header("Authorization"))
        self.assertEqual(change.body.decode(), (
            '<?xml version="1.0" encoding="UTF-8"?>'
            '<ChangeResourceRecordSetsRequest xmlns="https://route53.amazonaws.com/doc/'
            '2013-04-01/"><ChangeBatch><Changes><Change><Action>UPSERT</Action>'
            '<ResourceRecordSet><Name>home.example.org.</Name><Type>A</Type><TTL>60</TTL>'
            '<ResourceRecords><ResourceRecord><Value>%s</Value></ResourceRecord>'
            '</ResourceRecords></ResourceRecordSet></Change></Changes></ChangeBatch>'
            '</ChangeResourceRecordSetsRequest>') % PUBLIC)
        self.assertEqual(self.fake.zones[ZONE_ID],
                         [{"name": HOST + ".", "type": "A", "ttl": 60, "values": [PUBLIC]}])

    def test_new_record_gets_ttl_300(self):
        self.fake.add(ZONE_ID, "zzz.example.org.", "A", 60, [OLD])  # listed after HOST
        result = self.run_once(hosts=self.host())
        self.assertEqual(result.exit_code, 0)
        self.assertIn("<TTL>300</TTL>", self.api.requests[1].body.decode())

    def test_without_zone_nothing_is_sent(self):
        result = self.run_once(hosts=self.host(Zone=""))
        self.assertEqual(result.exit_code, 9)
        self.assertIn("velmor: Host0 (home.example.org) is not updated: route53 needs the "
                      "hosted zone's id in Zone or Zone<n>", result.stderr.decode())
        self.assertEqual(self.api.requests, [])

    def test_record_set_with_two_values(self):
        self.fake.add(ZONE_ID, HOST + ".", "A", 60, [OLD, "198.51.100.2"])
        result = self.run_once(hosts=self.host())
        self.assertEqual(result.exit_code, 9)
        self.assertIn("2 A records found for home.example.org", result.stderr.decode())
        self.assertEqual(len(self.api.requests), 1)

    def test_refused_key(self):
        result = self.run_once(hosts=self.host(Pass="not-the-secret"))
        self.assertEqual(result.exit_code, 11)
        self.assertTrue(any(line.startswith("Host0: ") and "SignatureDoesNotMatch" in line
                            and line.endswith("(read as badauth)") for line in result.lines),
                        result.lines)
        self.assertNoSecrets(result, "not-the-secret")
        # The request the service says it signed, path and all, stays out of every line.
        self.assertNotIn(b"hostedzone", result.stdout + result.stderr)

    def test_clock_off_by_an_hour_is_named_in_the_error_line(self):
        self.fake.clock_offset = datetime.timedelta(hours=1)
        self.fake.add(ZONE_ID, HOST + ".", "A", 60, [PUBLIC])
        result = self.run_once(hosts=self.host())
        self.assertEqual(result.exit_code, 19)
        sent_at = self.api.requests[0].header("X-Amz-Date")
        line = [line for line in result.lines if line.startswith("Host0: ")]
        self.assertEqual(len(line), 1)
        self.assertTrue(line[0].startswith(
            "Host0: the provider refused the signature for its time (this computer's clock "
            "said %s; is the clock right?): " % sent_at), line[0])
        self.assertIn("Signature expired", line[0])
        self.assertEqual(self.state_words(), ["911"])


if __name__ == "__main__":
    unittest.main()
