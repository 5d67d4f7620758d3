"""Update requests at the provider and the exit codes of its answers."""

import base64
import unittest

from harness import ProgramTestCase, address_table, config, fixed, response, sequence

DNS_ADDRESS = "127.0.0.3"
PUBLIC = "203.0.113.7"
OLD = "198.51.100.1"


def basic(user, password):
    return "Basic " + base64.b64encode(("%s:%s" % (user, password)).encode("latin-1")).decode()


class HostUpdateCase(ProgramTestCase):
    """A public-address service, a DNS server and a provider on loopback."""
    public_answer = PUBLIC

    def setUp(self):
        super().setUp()
        self.myip = self.http(fixed(response(body=self.public_answer)))
        self.provider = self.http(fixed(response(body="good " + PUBLIC)))
        self.dns_table = {}
        self.dns(address_table(self.dns_table), DNS_ADDRESS)

    def run_hosts(self, hosts, answer=None, **kwargs):
        """Runs with `hosts` (all at OLD unless listed in dns_table already)."""
        if answer is not None:
            self.provider.handler = answer if callable(answer) else fixed(answer)
        for host in hosts:
            self.dns_table.setdefault(host["host"], OLD)
            host.setdefault("url", self.provider.url("/nic/update?hostname=%HOST%"))
        self.dir.write("velmor.ini", config(myip_url=self.myip.url(), dns_server=DNS_ADDRESS,
                                            hosts=hosts, **kwargs))
        self.dir.forget_state()  # each case is a first run
        return self.dir.run()


class HostUpdate(HostUpdateCase):
    def test_good_update(self):
        result = self.run_hosts([{"host": "home.example.org", "user": "alice",
                                  "pass": "s3cret"}])
        self.assertEqual(result.lines, [
            "Own public IP: " + PUBLIC, "Hosts to update: 1",
            'LocalIP: "%s" - HostIP: "%s"' % (PUBLIC, OLD),
            "Host0: good " + PUBLIC, "Updateprozess finished"])
        self.assertEqual(result.exit_code, 0)
        request = self.provider.requests[0]
        self.assertEqual(request.raw.decode(), (
            "GET /nic/update?hostname=home.example.org HTTP/1.1\r\n"
            "Host: 127.0.0.1:%d\r\n"
            "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
            "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
            "Authorization: %s\r\n"
            "\r\n") % (self.provider.port, basic("alice", "s3cret")))
        self.assertNoSecrets(result, "s3cret", "/nic/update")

    def test_answer_words_give_exit_codes(self):
        cases = [("good " + PUBLIC, 0), ("nochg " + PUBLIC, 1), ("badauth", 11),
                 ("!donator", 12), ("notfqdn", 13), ("nohost", 14), ("numhost", 15),
                 ("abuse", 16), ("badagent", 17), ("dnserr", 18), ("911", 19),
                 ("", 0), ("<html>thanks</html>", 0)]
        for answer, exit_code in cases:
            with self.subTest(answer=answer):
                result = self.run_hosts([{"host": "h.example.org", "user": "u", "pass": "p"}],
                                        answer=response(body=answer))
                self.assertIn("Host0: " + answer, result.lines)
                self.assertEqual(result.exit_code, exit_code)

    def test_answer_line_ends_keep_carriage_returns(self):
        result = self.run_hosts([{"host": "h.example.org"}],
                                answer=response(body="nochg 1.2.3.4\r\ngood 1.2.3.4\r\n"))
        self.assertIn(b"Host0: nochg 1.2.3.4\rgood 1.2.3.4\r\n", result.stdout)
        self.assertEqual(result.exit_code, 0)

    def test_invalid_utf8_becomes_replacement_character(self):
        result = self.run_hosts([{"host": "h.example.org"}],
                                answer=response(body=b"good M\xe4rz \xc3\xa4"))
        self.assertIn("Host0: good M\ufffdrz \u00e4", result.lines)

    def test_placeholders(self):
        cases = [
            ("/u?h=%host%", "/u?h=h.example.org"),
            ("/u?a=%HOST%&b=%HOST%", "/u?a=h.example.org&b=%HOST%"),
            ("/u?h=%HOST%&ip=%IP%", "/u?h=h.example.org&ip=" + PUBLIC),
            ("/fixed", "/fixed"),
        ]
        for path, target in cases:
            with self.subTest(path=path):
                self.provider.requests.clear()
                self.run_hosts([{"host": "h.example.org", "url": self.provider.url(path)}])
                self.assertEqual(self.provider.requests[0].request_line,
                                 "GET %s HTTP/1.1" % target)

    def test_global_update_url_and_password_fill_missing_keys(self):
        url = self.provider.url("/global?h=%HOST%")
        self.dns_table["a.example.org"] = OLD
        self.dir.write("velmor.ini", config(myip_url=self.myip.url(), dns_server=DNS_ADDRESS,
                                            hosts=[{"host": "a.example.org"}], update_url=url,
                                            passwd="globalpw"))
        self.dir.run()
        request = self.provider.requests[0]
        self.assertEqual(request.request_line, "GET /global?h=a.example.org HTTP/1.1")
        self.assertEqual(request.header("Authorization"), basic("a.example.org", "globalpw"))

    def test_force_updates_current_hosts(self):
        self.dns_table["h.example.org"] = PUBLIC
        result = self.run_hosts([{"host": "h.example.org"}], force=1)
        self.assertIn('LocalIP: "%s" - HostIP: "%s"' % (PUBLIC, PUBLIC), result.lines)
        self.assertEqual(len(self.provider.requests), 1)
        self.assertIn("Force=0", self.dir.read("velmor.ini").decode())

    def test_each_host_sends_its_own_credentials_over_one_connection(self):
        second = self.http(fixed(response(body="nochg")))
        hosts = [{"host": "a.example.org", "user": "ua", "pass": "pa"},
                 {"host": "b.example.org", "user": "ub", "pass": "pb",
                  "url": second.url("/other?h=%HOST%")},
                 {"host": "c.example.org", "user": "uc", "pass": "pc"},
                 {"host": "d.example.org", "user": "ud", "pass": "pd"}]
        result = self.run_hosts(hosts)
        self.assertEqual(result.exit_code, 0)
        first_requests = [(r.target, r.header("Authorization")) for r in self.provider.requests]
        self.assertEqual(first_requests, [
            ("/nic/update?hostname=a.example.org", basic("ua", "pa")),
            ("/nic/update?hostname=c.example.org", basic("uc", "pc")),
            ("/nic/update?hostname=d.example.org", basic("ud", "pd"))])
        self.assertEqual(second.requests[0].header("Authorization"), basic("ub", "pb"))
        # The connection to the first provider is opened again after the second host.
        self.assertEqual(self.provider.connections, 2)

    def test_kept_connection_serves_all_hosts_and_carries_cookies(self):
        answers = sequence(
            response(body="good", headers=["Set-Cookie: session=abc; Path=/"]),
            response(body="good"), response(body="good"))
        hosts = [{"host": "%s.example.org" % name} for name in "abc"]
        result = self.run_hosts(hosts, answer=answers)
        self.assertEqual(result.exit_code, 0)
        self.assertEqual(self.provider.connections, 1)
        cookies = [r.header("Cookie") for r in self.provider.requests]
        self.assertEqual(cookies, [None, "session=abc", "session=abc"])

    def test_unauthorized_answers(self):
        refused = ["Finished with errors", "EIdHTTPProtocolException: HTTP/1.1 401 Unauthorized"]
        cases = [
            # (answer body, password, exit code, lines after the comparison line)
            ("badauth", "pw", 11, ["Host0: badauth", "Updateprozess finished"]),
            ("good 1.2.3.4", "pw", 11, ["Host0: good 1.2.3.4", "Updateprozess finished"]),
            ("badauth", " \t", 6, refused),
            ("badauth", "", 6, refused),
        ]
        self.dns_table["z.example.org"] = PUBLIC  # current: handled only when reached
        for body, password, exit_code, lines in cases:
            with self.subTest(body=body, password=password):
                self.provider.requests.clear()
                refused_login = response(401, body=body,
                                         headers=['WWW-Authenticate: Basic realm="x"'])
                host = {"host": "a.example.org", "user": "u", "pass": password}
                result = self.run_hosts([dict(host)], answer=refused_login)
                self.assertEqual(result.lines[3:], lines)
                self.assertEqual(result.exit_code, exit_code)
                self.assertEqual(len(self.provider.requests), 1)  # no second request
                result = self.run_hosts([dict(host), {"host": "z.example.org"}])
                reached = "Host1: IP = Own public IP - No update needed" in result.lines
                self.assertEqual(reached, exit_code != 6)

    def test_refusal_page_without_keyword_is_bad_auth(self):
        page = "<html>\n<h1>401 Authorization Required</h1>\n</html>\n"
        second = self.http(fixed(response(body="nochg")))
        self.provider.handler = fixed(response(401, body=page))
        hosts = [{"host": "a.example.org", "user": "u", "pass": "wrong"},
                 {"host": "b.example.org", "url": second.url("/?h=%HOST%")}]
        result = self.run_hosts(hosts[:1])
        self.assertIn("Host0: <html><h1>401 Authorization Required</h1></html>", result.lines)
        self.assertEqual(result.exit_code, 11)
        result = self.run_hosts(hosts)
        self.assertIn("Host1: nochg", result.lines)
        self.assertEqual(result.exit_code, 11)  # the refusal outlasts the later host

    def test_status_errors_end_the_run(self):
        for status in (404, 500, 302):
            with self.subTest(status=status):
                self.provider.requests.clear()
                result = self.run_hosts(
                    [{"host": "a.example.org"}, {"host": "b.example.org"}],
                    answer=response(status, body="good", reason="Odd Reason",
                                    headers=["Location: http://127.0.0.1:1/"]))
                self.assertEqual(result.lines[-2:], [
                    "Finished with errors",
                    "EIdHTTPProtocolException: HTTP/1.1 %d Odd Reason" % status])
                self.assertEqual(result.exit_code, 6)
                self.assertEqual(len(self.provider.requests), 1)

    def test_first_refusal_then_success_gives_the_refusal(self):
        answers = sequence(response(body="badauth"), response(body="good"))
        result = self.run_hosts([{"host": "a.example.org"}, {"host": "b.example.org"}],
                                answer=answers)
        self.assertEqual(result.exit_code, 11)


class PublicAddressWithLineFeed(HostUpdateCase):
    """A public-address service that ends its answer with a line feed."""
    public_answer = PUBLIC + "\n"

    def test_line_feed_is_not_part_of_the_address(self):
        result = self.run_hosts([{"host": "h.example.org",
                                  "url": self.provider.url("/u?h=%HOST%&ip=%IP%")}])
        self.assertIn('LocalIP: "%s" - HostIP: "%s"' % (PUBLIC, OLD), result.lines)
        self.assertEqual(self.provider.requests[0].request_line,
                         "GET /u?h=h.example.org&ip=%s HTTP/1.1" % PUBLIC)


if __name__ == "__main__":
    unittest.main()
