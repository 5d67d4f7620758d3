"""Provider profiles: every built-in profile against a loopback stand-in of
its provider (reached by moving the profile's Url there), a user's own
profile, and the hosts without a Provider key, which stay as they were."""

import base64
import datetime
import re
import unittest

from harness import ProgramTestCase, address_table, ini, ipv6_loopback_or_skip, response
from test_ipv6 import dual_table

DNS_ADDRESS = "127.0.0.50"  # one loopback address per test file
PUBLIC = "203.0.113.7"
OLD = "198.51.100.1"
HOST = "home.example.org"
USER = "key-user"
PASS = "s3cret"
HTML_PAGE = "<html><body><h1>Service temporarily unavailable</h1></body></html>"


def basic(user, password):
    return "Basic " + base64.b64encode(("%s:%s" % (user, password)).encode()).decode()


# For each built-in profile: the request its stand-in must get for HOST (user
# USER, password PASS, public address PUBLIC, IPv4 only), and its answers as
# (HTTP status, body, exit code, word in velmor.state). A 200 HTML page gives
# 10 unless the profile reads a bare 200 as success.
PROFILES = {
    "duckdns": {
        "request": ("GET", "/update?domains=home.example.org&token=s3cret&ip=203.0.113.7"
                           "&verbose=true", {}, b""),
        "answers": [(200, "OK\n203.0.113.7\n\nUPDATED", 0, "good"),
                    (200, "OK\n203.0.113.7\n\nNOCHANGE", 1, "nochg"),
                    (200, "KO", 11, "badauth")]},
    "freedns": {
        "request": ("GET", "/u/s3cret/?address=203.0.113.7", {}, b""),
        "answers": [(200, "Updated 1 host(s) home.example.org to 203.0.113.7 in 0.21 seconds",
                     0, "good"),
                    (200, "No IP change detected for home.example.org with IP 203.0.113.7, "
                          "skipping update", 1, "nochg"),
                    (200, "ERROR: Unable to locate this record", 11, "badauth")]},
    "dynv6": {
        "request": ("GET", "/api/update?hostname=home.example.org&token=s3cret"
                           "&ipv4=203.0.113.7", {}, b""),
        "answers": [(200, "addresses updated", 0, "good"),
                    (200, "addresses unchanged", 1, "nochg"),
                    (401, "invalid authentication token", 11, "badauth")]},
    "namecheap": {
        "request": ("GET", "/update?host=home&domain=example.org&password=s3cret"
                           "&ip=203.0.113.7", {}, b""),
        "answers": [(200, '<?xml version="1.0"?><interface-response><Command>SETDNSHOST'
                          '</Command><ErrCount>0</ErrCount><Done>true</Done>'
                          '</interface-response>', 0, "good"),
                    (200, '<?xml version="1.0"?><interface-response><ErrCount>1</ErrCount>'
                          '<errors><Err1>Passwords do not match</Err1></errors>'
                          '</interface-response>', 11, "badauth")]},
    "easydns": {
        "request": ("GET", "/dyn/generic.php?hostname=home.example.org&myip=203.0.113.7",
                    {"Authorization": basic(USER, PASS)}, b""),
        "answers": [(200, "<html><body>NOERROR</body></html>", 0, "good"),
                    (200, "OK no update required", 1, "nochg"),
                    (200, "<html><body>NOACCESS</body></html>", 11, "badauth"),
                    (200, "NO_AUTH", 11, "badauth"),
                    (200, "ILLEGAL INPUT", 13, "notfqdn"),
                    (200, "NOSERVICE", 14, "nohost"),
                    (200, "TOOSOON", 19, "911")]},
    "zoneedit": {
        "request": ("GET", "/dyn/generic.php?hostname=home.example.org&myip=203.0.113.7",
                    {"Authorization": basic(USER, PASS)}, b""),
        "answers": [(200, '<SUCCESS CODE="200" TEXT="Update succeeded." ZONE="example.org">',
                     0, "good"),
                    (200, '<SUCCESS CODE="700" TEXT="no update required">', 1, "nochg"),
                    (200, '<ERROR CODE="708" TEXT="Login failed">', 11, "badauth"),
                    (200, '<ERROR CODE="702" TEXT="Minimum 600 seconds between requests">',
                     19, "911")]},
    "changeip": {
        "request": ("GET", "/nic/update?hostname=home.example.org&ip=203.0.113.7",
                    {"Authorization": basic(USER, PASS)}, b""),
        "answers": [(200, "200 Successful Update", 0, "good"),
                    (401, "Unauthorized", 11, "badauth")]},
    "ipv64": {
        "request": ("GET", "/nic/update?key=s3cret&domain=home.example.org&ip=203.0.113.7",
                    {}, b""),
        "html_reads_good": True,
        "answers": [(200, "good", 0, "good"),
                    (401, "Unauthorized", 11, "badauth")]},
    "ddnss": {
        "request": ("GET", "/upd.php?key=s3cret&host=home.example.org&ip=203.0.113.7", {}, b""),
        "answers": [(200, "Updated 1 hostname.", 0, "good"),
                    (200, "No change", 1, "nochg"),
                    (200, "badauth", 11, "badauth"),
                    (200, "notfqdn", 13, "notfqdn")]},
    "he": {
        "request": ("GET", "/nic/update?hostname=home.example.org&myip=203.0.113.7",
                    {"Authorization": basic(USER, PASS)}, b""),
        "answers": [(200, "good 203.0.113.7", 0, "good"),
                    (200, "nochg 203.0.113.7", 1, "nochg"),
                    (200, "badauth", 11, "badauth"),
                    (200, "nohost", 14, "nohost"),
                    (200, "abuse", 16, "abuse"),
                    (200, "interval", 19, "911")]},
    "desec": {
        "request": ("GET", "/?hostname=home.example.org&myipv4=203.0.113.7&myipv6=preserve",
                    {"Authorization": basic(USER, PASS)}, b""),
        "answers": [(200, "good", 0, "good"),
                    (401, "Invalid token.", 11, "badauth"),
                    (404, "Not found.", 14, "nohost")]},
    "porkbun": {
        "request": ("POST", "/api/json/v3/dns/editByNameType/example.org/A/home",
                    {"Content-Type": "application/json"},
                    b'{"apikey":"key-user","secretapikey":"s3cret","content":"203.0.113.7"}'),
        "answers": [(200, '{"status":"SUCCESS"}', 0, "good"),
                    (400, '{"status":"ERROR","message":"Invalid API key. (002)"}', 11,
                     "badauth")]},
    "gandi": {
        "request": ("PUT", "/v5/livedns/domains/example.org/records/home/A",
                    {"Authorization": "Bearer s3cret", "Content-Type": "application/json"},
                    b'{"rrset_values":["203.0.113.7"]}'),
        "answers": [(201, '{"message":"DNS Record Created"}', 0, "good"),
                    (401, '{"code":401,"message":"Unauthorized"}', 11, "badauth"),
                    (403, '{"code":403,"message":"Access was denied"}', 11, "badauth")]},
    "godaddy": {
        "request": ("PUT", "/v1/domains/example.org/records/A/home",
                    {"Authorization": "sso-key key-user:s3cret",
                     "Content-Type": "application/json"},
                    b'[{"data":"203.0.113.7"}]'),
        "html_reads_good": True,
        "answers": [(200, "", 0, "good"),
                    (401, '{"code":"UNABLE_TO_AUTHENTICATE"}', 11, "badauth"),
                    (403, '{"code":"ACCESS_DENIED","message":"Authenticated user is not '
                          'allowed access"}', 11, "badauth")]},
    "hetzner": {
        "request": ("POST", "/v1/zones/example.org/rrsets/home/A/actions/set_records",
                    {"Authorization": "Bearer s3cret", "Content-Type": "application/json"},
                    b'{"records":[{"value":"203.0.113.7"}]}'),
        "answers": [(201, '{"action":{"id":7,"command":"set_records","status":"running"}}',
                     0, "good"),
                    (201, '{"action":{"id":7,"command":"set_records","status":"error"}}',
                     11, "badauth"),
                    (401, '{"error":{"code":"unauthorized"}}', 11, "badauth")]},
    "dnsexit": {
        "request": ("POST", "/dns/", {"Content-Type": "application/json"},
                    b'{"apikey":"s3cret","domain":"example.org","update":[{"type":"A",'
                    b'"name":"home","content":"203.0.113.7"}]}'),
        "answers": [(200, '{"code":0,"message":"Success"}', 0, "good"),
                    (200, '{"code":1,"message":"Some execution problems"}', 0, "good"),
                    (200, '{"code":2,"message":"API Key Authentication Error"}', 11,
                     "badauth"),
                    (200, '{"code":3,"message":"Missing Required Definitions"}', 14,
                     "nohost")]},
}


class ProviderCase(ProgramTestCase):
    """A public-address service, a DNS server with HOST at OLD and a provider
    stand-in, all on loopback."""

    def setUp(self):
        super().setUp()
        self.myip = self.http(lambda request: response(body=PUBLIC))
        self.answer = response(body="good")
        self.provider = self.http(lambda request: self.answer)
        self.dns_table = {HOST: OLD, "other.example.org": OLD}
        self.dns(address_table(self.dns_table), DNS_ADDRESS)

    def builtin_url(self, name):
        """The Url of built-in profile `name`, as velmor --provider shows it."""
        shown = self.dir.run(["--provider", name])
        for line in shown.lines:
            if line.startswith("Url="):
                return line[len("Url="):].rstrip("\r")
        raise AssertionError("no Url in profile " + name)

    def loopback(self, url):
        """`url` with its scheme and authority moved to the stand-in."""
        return re.sub(r"^https?://[^/]+", "http://127.0.0.1:%d" % self.provider.port, url)

    def write_config(self, hosts, dyndns=None, sections=None, misc=None):
        host_keys = {"Passwd": "", "Count": str(len(hosts))}
        for number, host in enumerate(hosts):
            for key, value in host.items():
                host_keys[key + str(number)] = value
        all_sections = {"Dyndns": dyndns or {}, "Hosts": host_keys,
                        "Network": {"MyIPUrl": self.myip.url(), "DNSServer": DNS_ADDRESS},
                        "Misc": misc or {"LogUpdates": "1", "Force": "0"}}
        all_sections.update(sections or {})
        self.dir.write("velmor.ini", ini(**all_sections))

    def run_profile(self, name, status, body, headers=(), args=()):
        self.answer = response(status=status, body=body, headers=headers)
        self.write_config([{"Host": HOST, "User": USER, "Pass": PASS, "Provider": name}],
                          sections={"Provider:" + name: {"Url": self.loopback(self.builtin_url(name))}})
        self.dir.forget_state()
        return self.dir.run(args)

    def state_line(self):
        for line in (self.dir.read("velmor.state") or b"").decode().splitlines():
            if line.startswith("host "):
                return line.split(" ")
        return None


class BuiltinProfiles(ProviderCase):
    def test_request_of_every_profile(self):
        for name, case in PROFILES.items():
            with self.subTest(name):
                self.provider.requests.clear()
                status, body = case["answers"][0][:2]
                result = self.run_profile(name, status, body)
                self.assertEqual(result.exit_code, 0, result.stderr)
                method, target, headers, sent_body = case["request"]
                request = self.provider.requests[0]
                self.assertEqual(request.request_line, "%s %s HTTP/1.1" % (method, target))
                for header, value in headers.items():
                    self.assertEqual(request.header(header), value)
                if "Authorization" not in headers:
                    self.assertIsNone(request.header("Authorization"))
                self.assertEqual(request.body, sent_body)
                if sent_body:
                    self.assertEqual(request.header("Content-Length"), str(len(sent_body)))
                self.assertEqual(len(self.provider.requests), 1)
                self.assertNoSecrets(result, PASS)

    def test_answers_of_every_profile(self):
        for name, case in PROFILES.items():
            for status, body, exit_code, word in case["answers"]:
                with self.subTest(name, body=body):
                    result = self.run_profile(name, status, body)
                    self.assertEqual(result.exit_code, exit_code, result.stdout)
                    shown = body.replace("\n", "")[:200]
                    self.assertIn("Host0: %s (read as %s)" % (shown, word), result.lines)
                    self.assertEqual(self.state_line()[6], word)

    def test_html_page_is_not_understood(self):
        for name, case in PROFILES.items():
            with self.subTest(name):
                result = self.run_profile(name, 200, HTML_PAGE)
                if case.get("html_reads_good"):
                    self.assertEqual(result.exit_code, 0)
                    continue
                self.assertEqual(result.exit_code, 10, result.stdout)
                self.assertIn("Host0: %s (read as unrecognised)" % HTML_PAGE, result.lines)
                state = self.state_line()
                self.assertEqual(state[6:9], ["unrecognised", "-", "-"])  # no hold

    def test_provider_errors_back_off(self):
        # 429 with Retry-After two hours; a 503 without one backs off 30 minutes.
        cases = [(429, ["Retry-After: 7200"], 7200), (503, [], 1800),
                 (429, ["Retry-After: 10"], 1800), (503, ["Retry-After: 999999"], 86400)]
        for name in PROFILES:
            for status, headers, seconds in cases:
                with self.subTest(name, status=status, headers=headers):
                    result = self.run_profile(name, status, "slow down", headers)
                    self.assertEqual(result.exit_code, 19, result.stdout)
                    state = self.state_line()
                    self.assertEqual(state[6:8], ["911", "backoff"])
                    sent = datetime.datetime.strptime(state[5], "%Y-%m-%dT%H:%M:%SZ")
                    end = datetime.datetime.strptime(state[8], "%Y-%m-%dT%H:%M:%SZ")
                    self.assertEqual((end - sent).total_seconds(), seconds)

    def test_hints_on_standard_error(self):
        result = self.run_profile("godaddy", 403, '{"code":"ACCESS_DENIED"}')
        self.assertIn("fewer than 10 domains", result.stderr.decode())
        result = self.run_profile("dnsexit", 200, '{"code":1}')
        self.assertIn("only part of the update", result.stderr.decode())
        result = self.run_profile("godaddy", 401, '{"code":"UNABLE_TO_AUTHENTICATE"}')
        # No hint: only the hold that the refusal starts.
        self.assertEqual(result.stderr.decode().count("\n"), 1, result.stderr)
        self.assertIn(" is now held after \"badauth\"", result.stderr.decode())

    def test_long_answer_is_cut(self):
        body = "ERROR: " + "x" * 300
        result = self.run_profile("freedns", 200, body)
        self.assertIn("Host0: %s (read as badauth)" % body[:200], result.lines)

    def test_status_without_a_rule_is_an_error(self):
        result = self.run_profile("duckdns", 418, "teapot")
        self.assertEqual(result.exit_code, 6)
        self.assertIn("EIdHTTPProtocolException: HTTP/1.1 418 Status", result.lines)


class ProviderChoice(ProviderCase):
    def test_unknown_provider_leaves_that_host_out(self):
        self.write_config([{"Host": HOST, "Provider": "nosuch"},
                           {"Host": "other.example.org", "Url": self.provider.url("/nic?h=%HOST%")}])
        result = self.dir.run()
        self.assertEqual(result.exit_code, 9)
        stderr = result.stderr.decode()
        self.assertIn("[Hosts] Provider0 names the provider \"nosuch\"", stderr)
        self.assertIn("duckdns, freedns", stderr)
        self.assertEqual([r.target for r in self.provider.requests], ["/nic?h=other.example.org"])

    def test_host_key_wins_over_the_global_one(self):
        self.answer = response(body="OK")
        self.write_config([{"Host": HOST, "Pass": PASS, "Provider": "duckdns"}],
                          dyndns={"Provider": "nosuch"},
                          sections={"Provider:duckdns": {"Url": self.provider.url(
                              "/u?d=%HOST%&z=%ZONE%&n=%NAME%")}})
        result = self.dir.run()
        self.assertEqual(result.exit_code, 0, result.stderr)
        self.assertEqual(self.provider.requests[0].target, "/u?d=home.example.org&z=example.org&n=home")

    def test_zone_keys(self):
        # A zone of three labels, and the zone itself as the host (%NAME% is "@").
        url = self.provider.url("/u?z=%ZONE%&n=%NAME%")
        cases = [({"Host": "a.b.example.co.uk", "Zone": "example.co.uk"}, {}, "z=example.co.uk&n=a.b"),
                 ({"Host": "example.co.uk"}, {"Zone": "example.co.uk"}, "z=example.co.uk&n=%40"),
                 ({"Host": "a.b.example.co.uk"}, {}, "z=co.uk&n=a.b.example")]
        for host, dyndns, query in cases:
            with self.subTest(host=host):
                self.dns_table[host["Host"]] = OLD
                self.provider.requests.clear()
                self.answer = response(body="OK")
                self.write_config([dict(host, Provider="duckdns")], dyndns=dyndns,
                                  sections={"Provider:duckdns": {"Url": url}})
                self.dir.forget_state()
                result = self.dir.run()
                self.assertEqual(result.exit_code, 0, result.stderr)
                self.assertEqual(self.provider.requests[0].target, "/u?" + query)

    def test_broken_profile_is_a_configuration_error(self):
        self.write_config([{"Host": HOST, "Provider": "mine"}],
                          sections={"Provider:mine": {"Url": self.provider.url("/"),
                                                      "Good": "contains \"x\""}})
        result = self.dir.run()
        self.assertEqual(result.exit_code, 9)
        self.assertIn("[Provider:mine] Good: a condition starts with", result.stderr.decode())
        self.assertEqual(self.provider.requests, [])

    def test_changing_the_profile_is_a_new_entry(self):
        # A refusal holds the host; a changed profile sends again.
        self.answer = response(body="KO")
        sections = {"Provider:duckdns": {"Url": self.provider.url("/a?d=%HOST%")}}
        self.write_config([{"Host": HOST, "Provider": "duckdns"}], sections=sections)
        self.assertEqual(self.dir.run().exit_code, 11)
        self.assertEqual(self.dir.run().exit_code, 11)
        self.assertEqual(len(self.provider.requests), 1)  # held
        status = self.dir.run(["--status"])
        self.assertEqual(status.exit_code, 0)
        self.assertIn("badauth", status.lines[0])  # the record is found under its profile
        sections["Provider:duckdns"]["Url"] = self.provider.url("/b?d=%HOST%")
        self.answer = response(body="OK")
        self.write_config([{"Host": HOST, "Provider": "duckdns"}], sections=sections)
        self.assertEqual(self.dir.run().exit_code, 0)
        self.assertEqual(self.provider.requests[-1].target, "/b?d=home.example.org")


class UserProfile(ProviderCase):
    PASSWORD = 'p"a\\ss& w'

    def profile(self, **keys):
        base = {"Method": "POST", "Url": self.provider.url("/v1/%NAME%?k=%PASS%"),
                "Header1": "Authorization: Bearer %PASS%",
                "Header2": "Content-Type: application/json",
                "Body": '{"name":"%NAME%","pass":"%PASS%","user":"%USER%","ip":"%IP%"}',
                "Auth": "none", "Good": 'json /result/ok = true', "BadAuth": "status 401",
                "NoChange": 'json /result/changed = false'}
        base.update(keys)
        return {"Provider:mine": base}

    def test_post_with_json_body_and_bearer(self):
        self.answer = response(body='{"result":{"ok":true,"changed":true}}')
        self.write_config([{"Host": HOST, "User": "ann", "Pass": self.PASSWORD,
                            "Provider": "mine"}], sections=self.profile())
        result = self.dir.run()
        self.assertEqual(result.exit_code, 0, result.stderr)
        request = self.provider.requests[0]
        self.assertEqual(request.request_line, "POST /v1/home?k=p%22a%5Css%26%20w HTTP/1.1")
        self.assertEqual(request.header("Authorization"), "Bearer " + self.PASSWORD)
        self.assertEqual(request.body.decode(),
                         '{"name":"home","pass":"p\\"a\\\\ss& w","user":"ann",'
                         '"ip":"203.0.113.7"}')
        self.assertIn('Host0: {"result":{"ok":true,"changed":true}} (read as good)', result.lines)

    def test_form_body_escaping(self):
        self.answer = response(body="done")
        sections = self.profile(Header2="Content-Type: application/x-www-form-urlencoded",
                                Body="p=%PASS%&h=%HOST%", Good='has "done"')
        self.write_config([{"Host": HOST, "Pass": self.PASSWORD, "Provider": "mine"}],
                          sections=sections)
        self.assertEqual(self.dir.run().exit_code, 0)
        self.assertEqual(self.provider.requests[0].body, b"p=p%22a%5Css%26+w&h=home.example.org")

    def test_control_characters_of_an_answer_never_reach_the_console(self):
        self.answer = response(body="done \x1b]0;owned\x07 \x1b[2J")
        self.write_config([{"Host": HOST, "Pass": PASS, "Provider": "mine"}],
                          sections=self.profile(Good='has "done"'))
        result = self.dir.run()
        self.assertEqual(result.exit_code, 0)
        line = "Host0: done ?]0;owned? ?[2J (read as good)"
        self.assertIn(line, result.lines)
        self.assertNotIn(b"\x1b", result.stdout)

    def test_json_rules(self):
        cases = [('{"result":{"ok":true,"changed":false}}', 1),
                 ('{"result":{"ok":"true"}}', 10), ("not json", 10),
                 ("[" * 60000, 10)]
        for body, exit_code in cases:
            with self.subTest(body=body[:40]):
                self.answer = response(body=body)
                self.write_config([{"Host": HOST, "Pass": PASS, "Provider": "mine"}],
                                  sections=self.profile())
                self.dir.forget_state()
                self.assertEqual(self.dir.run().exit_code, exit_code)

    def test_control_character_bound_for_a_header_refuses_the_host(self):
        for user in ("ann\rX-Evil: 1", "ann\x01", "ann\x7f"):
            with self.subTest(user=user):
                self.provider.requests.clear()
                sections = self.profile(Header1="X-User: %USER%")
                self.write_config([{"Host": HOST, "User": user, "Pass": PASS,
                                    "Provider": "mine"}], sections=sections)
                self.dir.forget_state()
                result = self.dir.run()
                self.assertEqual(result.exit_code, 9)
                self.assertIn("Header1 would hold a control character", result.stderr.decode())
                self.assertEqual(self.provider.requests, [])
                self.assertIsNone(self.dir.read("velmor.state"))

    def test_secrets_masked_in_dry_run_and_trace(self):
        self.answer = response(body='{"result":{"ok":true}}')
        self.write_config([{"Host": HOST, "User": "ann", "Pass": PASS, "Provider": "mine"}],
                          sections=self.profile())
        result = self.dir.run(["--dry-run"])
        self.assertEqual(result.exit_code, 0)
        self.assertIn('would send: POST http://127.0.0.1:%d/v1/home?k=*** with body '
                      '{"name":"home","pass":"***","user":"***","ip":"203.0.113.7"}'
                      % self.provider.port, result.lines)
        self.assertEqual(self.provider.requests, [])
        result = self.dir.run(["--verbose"])
        self.assertEqual(result.exit_code, 0)
        self.assertIn("> Authorization: Bearer ***", result.stderr.decode())
        self.assertIn('> body: {"name":"home","pass":"***"', result.stderr.decode())
        self.assertNoSecrets(result, PASS, '"ann"')


class WithoutProviderKeys(ProviderCase):
    """No Provider key, an empty one or dyndns2: every byte as without them."""

    def run_dyndns(self, dyndns, host_extra):
        self.provider.requests.clear()
        self.answer = response(body="good " + PUBLIC)
        self.dir.remove()
        self.dir.__init__()
        host = {"Host": HOST, "User": USER, "Pass": PASS,
                "Url": self.provider.url("/nic/update?hostname=%HOST%&myip=%IP%")}
        host.update(host_extra)
        self.write_config([host], dyndns=dict({"UpdateUrl": self.provider.url("/")}, **dyndns))
        written = self.dir.read("velmor.ini")
        result = self.dir.run()
        log = re.sub(rb"(?m)^[0-9.]+ [0-9:,]+: ", b"", self.dir.read("log.txt"))
        return (result.exit_code, result.stdout, result.stderr,
                self.dir.read("velmor.ini") == written, log,
                [r.raw for r in self.provider.requests])

    def test_bytes_as_without_the_keys(self):
        plain = self.run_dyndns({}, {})
        self.assertEqual(plain[0], 0)
        self.assertEqual(plain[2], b"")
        self.assertTrue(plain[3])  # a complete file: nothing written
        self.assertEqual(plain[5], [(
            "GET /nic/update?hostname=home.example.org&myip=203.0.113.7 HTTP/1.1\r\n"
            "Host: 127.0.0.1:%d\r\n"
            "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
            "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
            "Authorization: %s\r\n\r\n" % (self.provider.port, basic(USER, PASS))).encode()])
        for dyndns, host in (({"Provider": "dyndns2"}, {}), ({}, {"Provider": ""}),
                             ({"Provider": "duckdns"}, {"Provider": "DynDNS2"})):
            with self.subTest(dyndns=dyndns, host=host):
                keyed = self.run_dyndns(dyndns, host)
                self.assertEqual(keyed[:4], plain[:4])
                self.assertEqual(keyed[5], plain[5])
                self.assertEqual(keyed[4], plain[4])

    def test_answer_without_a_word_under_dyndns2(self):
        self.answer = response(body="<html>updated\x01</html>")
        self.write_config([{"Host": HOST, "Url": self.provider.url("/nic/update?h=%HOST%")}])
        result = self.dir.run()
        self.assertEqual(result.exit_code, 0)
        self.assertIn("Host0: <html>updated\x01</html>", result.stdout.decode())
        self.assertEqual(result.stderr.decode().replace("\r\n", "\n"),
                         'velmor: Host0 (home.example.org): the provider\'s answer holds no '
                         'answer word ("<html>updated?</html>"); it counts as "good"\n')


class PerFamily(ProviderCase):
    """A dual-stack run: PerFamily profiles send one request per family that
    differs; others one request with both addresses."""

    def setUp(self):
        super().setUp()
        ipv6_loopback_or_skip(self)
        self.myip6 = self.http(lambda request: response(body="2001:db8::7"), host="::1")
        self.dual = {}
        self.dns_server = self.dns(dual_table(self.dual), "127.0.0.51")

    def run_dual(self, name, records, answers):
        self.dual[HOST] = records
        replies = list(answers)
        self.provider.handler = lambda request: replies.pop(0)
        self.provider.requests.clear()
        self.write_config([{"Host": HOST, "User": USER, "Pass": PASS, "Provider": name}],
                          sections={"Provider:" + name: {"Url": self.loopback(self.builtin_url(name))}})
        text = self.dir.read("velmor.ini").decode()
        text = text.replace("DNSServer=%s" % DNS_ADDRESS, "DNSServer=127.0.0.51")
        text = text.replace("[Network]\n", "[Network]\nMyIPv6Url=%s\n" % self.myip6.url("/"), 1)
        self.dir.write("velmor.ini", text)
        self.dir.forget_state()
        return self.dir.run()

    def test_one_request_per_differing_family(self):
        good = response(body='{"status":"SUCCESS"}')
        cases = [((OLD, "2001:db8::1"), ["A/home", "AAAA/home"]),
                 ((PUBLIC, "2001:db8::1"), ["AAAA/home"]),
                 ((OLD, "2001:db8::7"), ["A/home"])]
        for records, targets in cases:
            with self.subTest(records=records):
                result = self.run_dual("porkbun", records, [good, good])
                self.assertEqual(result.exit_code, 0, result.stderr)
                self.assertEqual([r.target.rsplit("/", 2)[-2] + "/" + r.target.rsplit("/", 1)[-1]
                                  for r in self.provider.requests], targets)
                contents = [re.search(rb'"content":"([^"]*)"', r.body).group(1).decode()
                            for r in self.provider.requests]
                self.assertEqual(contents, [PUBLIC if t.startswith("A/") else "2001:db8::7"
                                            for t in targets])

    def test_good_for_one_family_counts_over_nochg_for_the_other(self):
        answers = [response(body="good 203.0.113.7"), response(body="nochg 2001:db8::7")]
        result = self.run_dual("he", (OLD, "2001:db8::1"), answers)
        self.assertEqual(result.exit_code, 0)
        self.assertEqual([r.target for r in self.provider.requests],
                         ["/nic/update?hostname=home.example.org&myip=203.0.113.7",
                          "/nic/update?hostname=home.example.org&myip=2001%3Adb8%3A%3A7"])
        self.assertIn("Host0: nochg 2001:db8::7 (read as nochg)", result.lines)
        self.assertEqual(self.state_line()[6], "good")

    def test_a_refusal_ends_the_host(self):
        refused = response(status=400, body='{"status":"ERROR","message":"Invalid API key."}')
        result = self.run_dual("porkbun", (OLD, "2001:db8::1"), [refused])
        self.assertEqual(result.exit_code, 11)
        self.assertEqual(len(self.provider.requests), 1)
        self.assertEqual(self.state_line()[6:8], ["badauth", "hold"])

    def test_one_request_with_both_addresses_without_per_family(self):
        result = self.run_dual("dynv6", (OLD, "2001:db8::1"), [response(body="addresses updated")])
        self.assertEqual(result.exit_code, 0, result.stderr)
        self.assertEqual([r.target for r in self.provider.requests],
                         ["/api/update?hostname=home.example.org&token=s3cret&ipv4=203.0.113.7"
                          "&ipv6=2001%3Adb8%3A%3A7"])


class CommandLine(ProgramTestCase):
    def test_providers_and_provider(self):
        listed = self.dir.run(["--providers"])
        self.assertEqual(listed.exit_code, 0)
        self.assertEqual(listed.lines[:3], ["dyndns2", "duckdns", "freedns"])
        self.assertEqual(len(listed.lines), 20)
        self.assertEqual(listed.lines[-3:], ["cloudflare", "digitalocean", "route53"])
        shown = self.dir.run(["--provider", "porkbun"])
        self.assertEqual(shown.exit_code, 0)
        self.assertEqual(shown.lines[0], "[Provider:porkbun]")
        self.assertIn("Method=POST", shown.lines)
        shown = self.dir.run(["--provider", "route53"])
        self.assertEqual(shown.lines, ["[Provider:route53]",
                                       "Url=https://route53.amazonaws.com/2013-04-01"])
        for args in (["--provider", "nosuch"], ["--provider"]):
            with self.subTest(args=args):
                self.assertEqual(self.dir.run(args).exit_code, 2)
        self.assertEqual(self.dir.read("velmor.ini"), None)


if __name__ == "__main__":
    unittest.main()
