"""How an answer ends: cut short by the connection's end, framed in small
chunks, over its bound, or from a server whose certificate names the host in
its subject only. A cut answer is an error and nothing is sent on its strength;
an answer that arrived in full is good whatever follows it. The status decides
first: a body that is dropped or only shown need not arrive whole.
"""

import unittest

from harness import (WINDOWS, TestCertificates, TlsProgramTestCase, address_table, config, fixed,
                     response)

DNS_ADDRESS = "127.0.0.19"  # one loopback address per test file, so files run in parallel
ADDRESS = "203.0.113.77"
OLD = "198.51.100.1"
HOSTS = ("a.example.org", "b.example.org", "c.example.org")

FAILED = "Finished with errors"
CUT = "EIdHTTPIncompleteBody: The connection closed after 11 of 12 body octets."
SOCKET_ERROR = "EIdSocketError: Socket-Fehler # "
NO_CLOSE_NOTIFY = ("EIdHTTPIncompleteBody: The TLS connection ended without close_notify, "
                   "so the body may be cut short.")

COUNTED_HEAD = b"HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n"


def ends(scheme, body):
    """(name, octets, action, error line or None) for an answer of `body`
    (12 octets) cut after its 11th octet or sent in full, then ended in each way
    that the scheme has. The error line is None where the answer is good; a
    reset is reported as the socket error it is, so only its start is given."""
    cut = COUNTED_HEAD + body[:11]
    full = COUNTED_HEAD + body
    orderly = "close_notify" if scheme == "https" else "close"
    cases = [("cut by a close", cut, orderly, CUT)]
    if scheme == "https":
        cases.append(("cut by a close without close_notify", cut, "close", CUT))
    cases += [("cut by a reset", cut, "reset", SOCKET_ERROR),
              ("complete, then a reset", full, "reset", None),
              ("complete, then extra octets", full + b"HTTP/1.1 200 OK\r\n", None, None)]
    return cases


class FramingCase(TlsProgramTestCase):
    def server(self, scheme, handler):
        tls = self.certs.server_context() if scheme == "https" else None
        return self.http(handler, tls_context=tls)

    def run_with(self, myip, provider=None, hosts=(), myip_url=None):
        entries = [{"host": host, "user": "u", "pass": "secret-pass",
                    "url": provider.url("/nic/update?hostname=%HOST%&myip=%IP%")}
                   for host in hosts]
        self.dir.write("velmor.ini", config(myip_url=myip_url or myip.url(),
                                            dns_server=DNS_ADDRESS, hosts=entries))
        return self.dir.run(env={"SSL_CERT_FILE": self.certs.ca_cert,
                                 "SSL_CERT_DIR": self.certs.dir})

    def assertFailedWith(self, result, error_line, lines_before=()):
        before = [*lines_before, FAILED]
        self.assertEqual(result.lines[:len(before)], before)
        error = result.lines[len(before):]
        if error_line == SOCKET_ERROR and WINDOWS and error == [CUT]:
            pass  # Wine at times reports a reset after data as an orderly close
        elif error_line == SOCKET_ERROR:
            # The system's text ends in CR LF, so an empty line follows.
            self.assertTrue(error[0].startswith(SOCKET_ERROR), error)
            self.assertEqual(len(error), 2)
        else:
            self.assertEqual(error, [error_line])
        self.assertEqual(result.exit_code, 6)


class PublicAddressCutShort(FramingCase):
    def test_content_length_cut_short_is_an_error_over_http_and_https(self):
        for scheme in ("http", "https"):
            for name, octets, action, error in ends(scheme, ADDRESS.encode()):
                with self.subTest(scheme=scheme, end=name):
                    myip = self.server(scheme, fixed((octets, action)))
                    result = self.run_with(myip)
                    if error is None:
                        self.assertEqual(result.lines, ["Own public IP: " + ADDRESS,
                                                        "Hosts to update: 0",
                                                        "Updateprozess finished"])
                        self.assertEqual(result.exit_code, 0)
                    else:
                        self.assertFailedWith(result, error)
                    self.assertEqual(len(myip.requests), 1)
                    myip.stop()


class ProviderAnswerCutShort(FramingCase):
    """The second host's answer comes over the connection kept from the first."""

    def setUp(self):
        super().setUp()
        self.dns_server = self.dns(address_table({host: OLD for host in HOSTS}), DNS_ADDRESS)

    def test_second_answer_cut_short_ends_the_run_before_the_third_host(self):
        good = b"good " + ADDRESS.encode()[:7]  # 12 octets, like the address
        for scheme in ("http", "https"):
            for name, octets, action, error in ends(scheme, good):
                with self.subTest(scheme=scheme, end=name):
                    self.dns_server.queries.clear()
                    myip = self.server(scheme, fixed(response(body=ADDRESS)))
                    answers = iter([response(body=good), (octets, action), response(body=good)])
                    provider = self.server(scheme, lambda request: next(answers))
                    result = self.run_with(myip, provider, HOSTS)
                    first = ["Own public IP: " + ADDRESS, "Hosts to update: 3",
                             'LocalIP: "%s" - HostIP: "%s"' % (ADDRESS, OLD),
                             "Host0: " + good.decode(),
                             'LocalIP: "%s" - HostIP: "%s"' % (ADDRESS, OLD)]
                    connections = [r.connection_number for r in provider.requests]
                    if error is None:
                        self.assertEqual(result.lines, first + [
                            "Host1: " + good.decode(),
                            'LocalIP: "%s" - HostIP: "%s"' % (ADDRESS, OLD),
                            "Host2: " + good.decode(), "Updateprozess finished"])
                        self.assertEqual(result.exit_code, 0)
                        # The third request went on a new connection.
                        self.assertEqual(connections, [1, 1, 2])
                    else:
                        self.assertFailedWith(result, error, first)
                        self.assertEqual(connections, [1, 1])  # no retry, no third host
                        # The third host's record was asked for ahead.
                        self.assertEqual(len(self.dns_server.wait_for_queries(3)), 3)
                    myip.stop()
                    provider.stop()


class BodyThatRunsUntilTheClose(FramingCase):
    """Over TLS only close_notify ends such a body: a bare TCP close may be an
    attacker's cut."""

    def test_close_without_close_notify_is_an_error_and_sends_nothing(self):
        self.dns(address_table({HOSTS[0]: OLD}), DNS_ADDRESS)
        until_close = response(body=ADDRESS, length=False)
        chunked_cut = (b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                       b"b\r\n203.0.113.7\r\n")
        cases = [("until the close, close_notify", until_close, "close_notify", None),
                 ("until the close, no close_notify", until_close, "close", NO_CLOSE_NOTIFY),
                 ("chunked, before the last chunk", chunked_cut, "close",
                  "EIdHTTPIncompleteBody: The connection closed after 11 body octets, "
                  "before the last chunk.")]
        for name, octets, action, error in cases:
            with self.subTest(end=name):
                myip = self.server("https", fixed((octets, action)))
                provider = self.server("http", fixed(response(body="good")))
                result = self.run_with(myip, provider, HOSTS[:1])
                if error is None:
                    self.assertEqual(result.lines[0], "Own public IP: " + ADDRESS)
                    self.assertEqual(result.exit_code, 0)
                    self.assertEqual(len(provider.requests), 1)
                else:
                    self.assertFailedWith(result, error)
                    self.assertEqual(provider.requests, [])
                myip.stop()
                provider.stop()


class AnswerBounds(FramingCase):
    """Each answer has its bound; a body in one-octet chunks meets it exactly
    as the same body with a Content-Length does."""

    def setUp(self):
        super().setUp()
        self.dns(address_table({HOSTS[0]: OLD}), DNS_ADDRESS)

    @staticmethod
    def framed(body, framing):
        if framing == "counted":
            return response(body=body)
        chunks = b"".join(b"1\r\n" + body[i:i + 1] + b"\r\n" for i in range(len(body)))
        return (b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks
                + b"0\r\n\r\n")

    def test_public_address_and_provider_answers_have_bounds_of_their_own(self):
        public_over = ("EIdHTTPResponseTooLarge: The body of the public-address answer exceeds "
                       "4096 octets.")
        provider_over = ("EIdHTTPResponseTooLarge: The body of the provider's answer exceeds "
                         "65536 octets.")
        cases = [("public address", 4096, None), ("public address", 4097, public_over),
                 ("provider", 65536, None), ("provider", 65537, provider_over),
                 ("provider", 300000, provider_over)]
        for answer, size, error in cases:
            for framing in ("counted", "one-octet chunks"):
                with self.subTest(answer=answer, size=size, framing=framing):
                    body = b"x" * size
                    if answer == "public address":
                        # An address padded with trailing blanks, so a body
                        # within the bound is a good answer.
                        body = ADDRESS.encode().ljust(size)
                        myip = self.server("http", fixed(self.framed(body, framing)))
                        provider = self.server("http", fixed(response(body="good")))
                    else:
                        myip = self.server("http", fixed(response(body=ADDRESS)))
                        provider = self.server("http", fixed(self.framed(body, framing)))
                    result = self.run_with(myip, provider, HOSTS[:1])
                    if error is None:
                        self.assertEqual(result.lines[-1], "Updateprozess finished")
                        self.assertEqual(result.exit_code, 0)
                        self.assertIn("Host0: " + "x" * size if answer == "provider"
                                      else "Own public IP: " + ADDRESS, result.lines)
                    else:
                        self.assertEqual(result.lines[-2:], [FAILED, error])
                        self.assertEqual(result.exit_code, 6)
                        if answer == "public address":
                            self.assertEqual(provider.requests, [])
                    myip.stop()
                    provider.stop()


class TheStatusDecidesFirst(FramingCase):
    """A status error shows its status line however its body ends, and a 401
    read as an answer is badauth (exit 11) however its body ends. A body that
    is not read to its end is never followed by a request on its connection."""

    def test_a_status_error_is_shown_whatever_the_body_that_is_dropped(self):
        cases = [("503 until a close without close_notify", "https",
                  (response(503, body="busy", reason="Service Unavailable", length=False),
                   "close"), "HTTP/1.1 503 Service Unavailable"),
                 ("404 page of 5000 octets", "http",
                  response(404, body="x" * 5000), "HTTP/1.1 404 Not Found"),
                 ("404 page of 5000 octets", "https",
                  response(404, body="x" * 5000), "HTTP/1.1 404 Not Found"),
                 ("500 announcing 50 octets, sending 7", "http",
                  (b"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 50\r\n\r\nbadauth",
                   "close"), "HTTP/1.1 500 Internal Server Error"),
                 ("500 announcing 50 octets, sending 7, then silence", "https",
                  (b"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 50\r\n\r\nbadauth",
                   "stall"), "HTTP/1.1 500 Internal Server Error")]
        for name, scheme, answer, status_line in cases:
            with self.subTest(answer=name, scheme=scheme):
                myip = self.server(scheme, fixed(answer))
                result = self.run_with(myip)
                self.assertEqual(result.lines, [FAILED, "EIdHTTPProtocolException: " + status_line])
                self.assertEqual(result.exit_code, 6)
                myip.stop()

    def test_a_refused_login_is_badauth_whatever_its_body(self):
        self.dns(address_table({host: OLD for host in HOSTS[:2]}), DNS_ADDRESS)
        compared = 'LocalIP: "%s" - HostIP: "%s"' % (ADDRESS, OLD)
        cut_401 = b"HTTP/1.1 401 Unauthorized\r\nContent-Length: 50\r\n\r\nbadauth"
        page = b"x" * 70000
        cases = [("close-delimited, Connection: close", "https",
                  response(401, body="badauth", close=True, length=False), "badauth"),
                 ("announcing 50 octets, sending 7", "http", (cut_401, "close"), "badauth"),
                 ("announcing 50 octets, sending 7", "https", (cut_401, "close"), "badauth"),
                 ("a page over the bound, connection kept", "http",
                  response(401, body=page), "x" * 65536)]
        for name, scheme, answer, shown in cases:
            with self.subTest(answer=name, scheme=scheme):
                myip = self.server("http", fixed(response(body=ADDRESS)))
                answers = iter([answer, response(body="good " + ADDRESS)])
                provider = self.server(scheme, lambda request: next(answers))
                result = self.run_with(myip, provider, HOSTS[:2])
                self.assertEqual(result.lines, [
                    "Own public IP: " + ADDRESS, "Hosts to update: 2", compared,
                    "Host0: " + shown, compared, "Host1: good " + ADDRESS,
                    "Updateprozess finished"])
                self.assertEqual(result.exit_code, 11)
                self.assertEqual([r.connection_number for r in provider.requests], [1, 2])
                myip.stop()
                provider.stop()


    def test_a_401_whose_body_stalls_is_badauth_and_held(self):
        # The body's own bound (5 s) ends the wait long before the read
        # time-out (30 s), which the run's time limit here would not reach.
        self.dns(address_table({HOSTS[0]: OLD}), DNS_ADDRESS)
        stalled = (b"HTTP/1.1 401 Unauthorized\r\nContent-Length: 50\r\n\r\nbadauth", "stall")
        for scheme in ("http", "https"):
            with self.subTest(scheme=scheme):
                self.dir.forget_state()
                myip = self.server("http", fixed(response(body=ADDRESS)))
                provider = self.server(scheme, fixed(stalled))
                self.dir.write("velmor.ini", config(
                    myip_url=myip.url(), dns_server=DNS_ADDRESS,
                    hosts=[{"host": HOSTS[0], "user": "u", "pass": "secret-pass",
                            "url": provider.url("/nic/update?hostname=%HOST%&myip=%IP%")}]))
                env = {"SSL_CERT_FILE": self.certs.ca_cert, "SSL_CERT_DIR": self.certs.dir}
                result = self.dir.run(timeout=20, env=env)
                self.assertEqual(result.lines[3], "Host0: badauth", result.lines)
                self.assertEqual(result.exit_code, 11)
                again = self.dir.run(timeout=20, env=env)
                self.assertIn("held since", again.lines[3])
                self.assertEqual(again.exit_code, 11)
                self.assertEqual(len(provider.requests), 1)
                myip.stop()
                provider.stop()


class NameInTheSubjectOnly(FramingCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.subject_only = TestCertificates(alt_names=False)

    @classmethod
    def tearDownClass(cls):
        cls.subject_only.remove()
        super().tearDownClass()

    def test_certificate_without_subject_alt_name_gets_no_request(self):
        self.dns(address_table({HOSTS[0]: OLD}), DNS_ADDRESS)
        myip = self.server("http", fixed(response(body=ADDRESS)))
        provider = self.http(fixed(response(body="good")),
                             tls_context=self.subject_only.server_context())
        self.dir.write("velmor.ini", config(
            myip_url=myip.url(), dns_server=DNS_ADDRESS,
            hosts=[{"host": HOSTS[0], "user": "u", "pass": "secret-pass",
                    "url": "https://localhost:%d/nic/update?hostname=%%HOST%%" % provider.port}]))
        result = self.dir.run(env={"SSL_CERT_FILE": self.subject_only.ca_cert,
                                   "SSL_CERT_DIR": self.subject_only.dir})
        self.assertFailedWith(result, "EIdOSSLConnectError: certificate verify failed: "
                                      "hostname mismatch", [
            "Own public IP: " + ADDRESS, "Hosts to update: 1",
            'LocalIP: "%s" - HostIP: "%s"' % (ADDRESS, OLD)])
        self.assertEqual(provider.requests, [])


if __name__ == "__main__":
    unittest.main()
