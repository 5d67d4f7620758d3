"""The record check beyond one plain UDP answer: aliases, truncated replies
asked again over TCP, DNS over TLS, the zone's own servers, and the line for
a special-use answer. Servers on port 53 (and 853-like ports) of loopback
addresses of this file's own."""

import os
import socket
import ssl
import struct
import threading
import time
import unittest

from harness import (ProgramTestCase, TestCertificates, a_record, config, decode_question,
                     encode_name, fixed, query_type, response)

RESOLVER = "127.0.0.40"  # one set of loopback addresses per test file
ZONE_SERVER = "127.0.0.41"
SUB_ZONE_SERVER = "127.0.0.42"
PUBLIC = "203.0.113.7"
OLD = "198.51.100.1"
TLS_PORT = 8853

TYPE_A, TYPE_NS, TYPE_CNAME, TYPE_SOA = 1, 2, 5, 6
FLAGS_RECURSIVE = 0x8180
FLAGS_AUTHORITATIVE = 0x8400
FLAG_TRUNCATED = 0x0200


def record(owner, rtype, data, ttl=60):
    return encode_name(owner) + struct.pack("!HHIH", rtype, 1, ttl, len(data)) + data


def cname(owner, target):
    return record(owner, TYPE_CNAME, encode_name(target))


def ns(zone, server):
    return record(zone, TYPE_NS, encode_name(server))


def soa(zone):
    data = encode_name("ns." + zone) + encode_name("hostmaster." + zone) + struct.pack(
        "!IIIII", 1, 7200, 3600, 1209600, 300)
    return record(zone, TYPE_SOA, data)


def reply(query, answers=(), authority=(), additional=(), flags=FLAGS_RECURSIVE, rcode=0):
    qid, name = decode_question(query)
    question = encode_name(name) + struct.pack("!HH", query_type(query), 1)
    header = struct.pack("!HHHHHH", qid, flags | rcode, 1, len(answers), len(authority),
                         len(additional))
    return header + question + b"".join(answers) + b"".join(authority) + b"".join(additional)


def frame(message):
    return struct.pack("!H", len(message)) + message


def asked(queries):
    """(name, type) of each query."""
    return [(decode_question(q)[1], query_type(q)) for q in queries]


class StreamDnsServer:
    """A DNS server on TCP (or TLS over TCP) at `address`:`port`. Each message
    that arrives on a connection is recorded and given to the handler with the
    connection's number (from 1); it returns the octets to send as they are
    (framed by the handler), None to close the connection, or (octets, True)
    to send them and then close it."""

    def __init__(self, handler, address, port, tls_context=None, lifetime=60):
        self.handler = handler
        self.queries = []
        self.connections = 0
        self.handshakes_failed = 0
        self._tls = tls_context
        self._stop = threading.Event()
        self._sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._sock.bind((address, port))
        self._sock.listen(8)
        self._sock.settimeout(0.2)
        self._deadline = time.monotonic() + lifetime
        self._thread = threading.Thread(target=self._accept, daemon=True)
        self._thread.start()

    def _accept(self):
        while not self._stop.is_set() and time.monotonic() < self._deadline:
            try:
                conn, _ = self._sock.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            self.connections += 1
            threading.Thread(target=self._serve, args=(conn, self.connections),
                             daemon=True).start()

    def _serve(self, conn, number):
        conn.settimeout(10)
        try:
            if self._tls:
                try:
                    conn = self._tls.wrap_socket(conn, server_side=True)
                except (ssl.SSLError, OSError):
                    self.handshakes_failed += 1
                    return
            data = b""
            while True:
                while len(data) >= 2 and len(data) >= 2 + struct.unpack("!H", data[:2])[0]:
                    length = struct.unpack("!H", data[:2])[0]
                    query, data = data[2:2 + length], data[2 + length:]
                    self.queries.append(query)
                    out = self.handler(query, number)
                    if out is None:
                        return
                    close = isinstance(out, tuple)
                    conn.sendall(out[0] if close else out)
                    if close:
                        return
                chunk = conn.recv(65536)
                if not chunk:
                    return
                data += chunk
        except OSError:
            pass
        finally:
            try:
                conn.close()
            except OSError:
                pass

    def stop(self):
        self._stop.set()
        self._thread.join(2)
        self._sock.close()


class RecordCheck(ProgramTestCase):
    def setUp(self):
        super().setUp()
        self.myip = self.http(fixed(response(body=PUBLIC)))
        self.provider = self.http(fixed(response(body="good " + PUBLIC)))

    def stream_server(self, handler, address=RESOLVER, port=53, tls_context=None):
        try:
            server = StreamDnsServer(handler, address, port, tls_context)
        except PermissionError as error:
            self.skipTest("cannot listen on %s:%d (%s)" % (address, port, error))
        self.addCleanup(server.stop)
        return server

    def configure(self, hosts, dns_server=RESOLVER, network=()):
        text = config(myip_url=self.myip.url(), dns_server=dns_server,
                      hosts=[{"host": h, "url": self.provider.url("/u?h=%HOST%")}
                             for h in hosts])
        extra = "".join("%s=%s\n" % item for item in network)
        self.dir.write("velmor.ini", text.replace("[Network]\n", "[Network]\n" + extra))

    def current_lines(self, count):
        return (["Own public IP: " + PUBLIC, "Hosts to update: %d" % count] +
                ["Host%d: IP = Own public IP - No update needed" % i for i in range(count)] +
                ["Updateprozess finished"])


class Aliases(RecordCheck):
    def test_chain_across_replies_counts_its_end_within_eight_steps(self):
        # www -> a1 -> ... -> aN, one alias per reply, and the address at aN.
        for steps, current in ((1, True), (8, True), (9, False)):
            with self.subTest(steps=steps):
                names = ["www.example.org"] + ["a%d.example.net" % i for i in range(1, steps + 1)]

                def handler(query, names=names):
                    name = decode_question(query)[1]
                    i = names.index(name)
                    if i + 1 < len(names):
                        return reply(query, [cname(name, names[i + 1])])
                    return reply(query, [a_record(name, PUBLIC)])

                server = self.dns(handler, RESOLVER)
                server.queries.clear()
                self.provider.requests.clear()
                self.configure(["www.example.org"])
                result = self.dir.run()
                if current:
                    self.assertEqual(result.lines, self.current_lines(1))
                    self.assertEqual(asked(server.queries), [(n, TYPE_A) for n in names])
                else:
                    self.assertIn('LocalIP: "%s" - HostIP: "0.0.0.0"' % PUBLIC, result.lines)
                    self.assertEqual(len(server.queries), 9)
                    self.assertEqual(len(self.provider.requests), 1)
                server.stop()

    def test_loop_is_a_host_without_record(self):
        def handler(query):
            name = decode_question(query)[1]
            target = "b.example.net" if name == "www.example.org" else "WWW.example.org"
            return reply(query, [cname(name, target)])

        server = self.dns(handler, RESOLVER)
        self.configure(["www.example.org"])
        result = self.dir.run()
        self.assertIn('LocalIP: "%s" - HostIP: "0.0.0.0"' % PUBLIC, result.lines)
        self.assertEqual(asked(server.queries), [("www.example.org", TYPE_A),
                                                 ("b.example.net", TYPE_A)])


class Truncated(RecordCheck):
    def truncated_udp(self):
        return self.dns(lambda query: reply(query, flags=FLAGS_RECURSIVE | FLAG_TRUNCATED),
                        RESOLVER)

    def test_truncated_reply_is_asked_again_on_one_kept_tcp_connection(self):
        udp = self.truncated_udp()
        tcp = self.stream_server(lambda query, _: frame(
            reply(query, [a_record(decode_question(query)[1], PUBLIC)])))
        self.configure(["a.example.org", "b.example.org"])
        result = self.dir.run()
        self.assertEqual(result.lines, self.current_lines(2))
        self.assertEqual(len(udp.queries), 2)
        self.assertEqual(tcp.connections, 1)
        # The same questions, octet for octet.
        self.assertEqual(tcp.queries, udp.queries)

    def test_cut_tcp_reply_is_a_failed_lookup(self):
        def whole(query):
            return frame(reply(query, [a_record(decode_question(query)[1], PUBLIC)]))

        self.truncated_udp()
        servers = (("cut short, then closed", lambda query, _: (whole(query)[:-3], True)),
                   ("closed at once", lambda query, _: None),
                   ("a length over the bound", lambda query, _: struct.pack("!H", 8193) +
                    b"\0" * 8193))
        for name, handler in servers:
            with self.subTest(server=name):
                tcp = self.stream_server(handler)
                self.configure(["a.example.org"])
                result = self.dir.run()
                self.assertEqual(result.lines[-1],
                                 "EIdDnsResolverError: Ung\u00fcltige Paketgr\u00f6\u00dfe 3")
                self.assertEqual(result.exit_code, 6)
                self.assertEqual(self.provider.requests, [])
                self.assertEqual(tcp.connections, 1)
                tcp.stop()


class PlainRecords(RecordCheck):
    def test_queries_and_configuration_are_as_without_the_extensions(self):
        table = {"a.example.org": PUBLIC, "b.example.org": OLD}
        server = self.dns(lambda query: reply(
            query, [a_record(decode_question(query)[1], table[decode_question(query)[1]])]),
            RESOLVER)
        tcp = self.stream_server(lambda query, _: None)
        self.configure(["a.example.org", "b.example.org"])
        self.dir.run()  # writes the keys a new file lacks
        self.dir.forget_state()  # the second run is a first run too
        server.queries.clear()
        self.provider.requests.clear()
        before = self.dir.read("velmor.ini")
        result = self.dir.run()
        self.assertEqual(result.exit_code, 0)
        self.assertEqual(len(self.provider.requests), 1)
        self.assertEqual(self.dir.read("velmor.ini"), before)
        for key in (b"DNSAuthoritative", b"DNSServerName"):
            self.assertNotIn(key, before)
        self.assertEqual(tcp.connections, 0)
        self.assertEqual(result.stderr, b"")
        self.assertEqual(len(server.queries), 2)
        for query, name in zip(server.queries, ("a.example.org", "b.example.org")):
            # A random ID, then the header and question as they always were.
            self.assertEqual(query[2:], b"\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00" +
                             encode_name(name) + b"\x00\x01\x00\x01")
        self.assertNotEqual(server.queries[0][:2], server.queries[1][:2])

    def test_special_use_answer_names_the_settings_that_ask_elsewhere(self):
        table = {"a.example.org": "192.168.1.20", "b.example.org": PUBLIC,
                 "c.example.org": "198.18.0.4"}
        self.dns(lambda query: reply(
            query, [a_record(decode_question(query)[1], table[decode_question(query)[1]])]),
            RESOLVER)
        self.configure(["a.example.org", "b.example.org", "c.example.org"])
        result = self.dir.run()
        self.assertEqual(len(self.provider.requests), 2)
        lines = result.stderr.decode("utf-8").splitlines()
        self.assertEqual(len(lines), 2, lines)
        for line, number, address in zip(lines, (0, 2), ("192.168.1.20", "198.18.0.4")):
            self.assertIn("Host%d " % number, line)
            self.assertIn(address, line)
            self.assertIn("DNSAuthoritative=1", line)
            self.assertIn("DNSServer", line)


def zone_resolver(query):
    """A resolver with stale records: example.test is served by ZONE_SERVER,
    sub.example.test by SUB_ZONE_SERVER."""
    name, rtype = decode_question(query)[1], query_type(query)
    zone = "sub.example.test" if name.endswith("sub.example.test") else "example.test"
    server = SUB_ZONE_SERVER if zone == "sub.example.test" else ZONE_SERVER
    if rtype == TYPE_SOA:
        if name == zone:
            return reply(query, [soa(zone)])
        return reply(query, authority=[soa(zone)])
    if rtype == TYPE_NS:
        return reply(query, [ns(zone, "ns." + zone)], additional=[a_record("ns." + zone, server)])
    return reply(query, [a_record(name, OLD)])


def authoritative(query):
    return reply(query, [a_record(decode_question(query)[1], PUBLIC)], flags=FLAGS_AUTHORITATIVE)


class HoldingUdpServer:
    """A UDP DNS server on port 53 of `address` that holds its replies until
    `hold` questions wait for one (or a second has passed), then answers them
    all, and every later question at once. It records each question's source
    port and ID and the most questions that were waiting at once."""

    def __init__(self, address, hold, answer):
        self.peers = []
        self.most_waiting = 0
        self._hold, self._answer = hold, answer
        self._sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self._sock.bind((address, 53))
        self._sock.settimeout(0.05)
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._loop, daemon=True)
        self._thread.start()

    def _loop(self):
        waiting, holding, since = [], True, None
        deadline = time.monotonic() + 60
        while not self._stop.is_set() and time.monotonic() < deadline:
            try:
                query, peer = self._sock.recvfrom(65535)
                self.peers.append((peer[1], query[:2]))
                waiting.append((query, peer))
                since = since or time.monotonic()
            except socket.timeout:
                pass
            except OSError:
                return
            self.most_waiting = max(self.most_waiting, len(waiting))
            if holding and len(waiting) < self._hold and (
                    since is None or time.monotonic() - since < 1):
                continue
            holding = False
            for query, peer in waiting:
                self._sock.sendto(self._answer(query), peer)
            waiting = []

    def stop(self):
        self._stop.set()
        self._thread.join(2)
        self._sock.close()


class QuestionsInFlight(RecordCheck):
    def test_up_to_32_questions_wait_at_once_each_from_its_own_port_and_id(self):
        hosts = ["h%d.example.org" % i for i in range(40)]
        try:
            server = HoldingUdpServer(RESOLVER, 32, lambda query: reply(
                query, [a_record(decode_question(query)[1], PUBLIC)]))
        except PermissionError as error:
            self.skipTest("cannot bind a DNS server on %s:53 (%s)" % (RESOLVER, error))
        self.addCleanup(server.stop)
        self.configure(hosts)
        result = self.dir.run()
        self.assertEqual(result.lines, self.current_lines(40))
        self.assertEqual(server.most_waiting, 32)
        self.assertEqual(len(server.peers), 40)
        # Every question of those in flight together has a port and an ID of
        # its own (the system may hand out a port again once it is free).
        first = server.peers[:32]
        self.assertEqual(len({port for port, _ in first}), 32)
        self.assertGreater(len({ident for _, ident in server.peers}), 36)


class DnsOverTls(RecordCheck):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.certs = TestCertificates(ip=RESOLVER)

    @classmethod
    def tearDownClass(cls):
        cls.certs.remove()
        super().tearDownClass()

    def run_program(self):
        return self.dir.run(env={"SSL_CERT_FILE": self.certs.ca_cert,
                                 "SSL_CERT_DIR": self.certs.dir})

    def tls_server(self, handler=None):
        def answer(query, _):
            return frame(reply(query, [a_record(decode_question(query)[1], PUBLIC)]))

        return self.stream_server(handler or answer, RESOLVER, TLS_PORT,
                                  self.certs.server_context())

    def test_questions_of_a_hundred_hosts_go_over_one_connection(self):
        server = self.tls_server()
        hosts = ["h%d.example.org" % i for i in range(100)]
        self.configure(hosts, dns_server="tls://%s:%d" % (RESOLVER, TLS_PORT))
        result = self.run_program()
        self.assertEqual(result.lines, self.current_lines(100))
        self.assertEqual(server.connections, 1)
        self.assertEqual(sorted(asked(server.queries)), sorted((h, TYPE_A) for h in hosts))

    def test_replies_in_another_order_are_matched_by_id(self):
        held = []

        def second_first(query, _):
            # The first reply is held back and sent after the second.
            out = frame(reply(query, [a_record(decode_question(query)[1], PUBLIC)]))
            if len(server.queries) == 1:
                held.append(out)
                return b""
            out += b"".join(held)
            held.clear()
            return out

        server = self.tls_server(second_first)
        self.configure(["a.example.org", "b.example.org", "c.example.org"],
                       dns_server="tls://%s:%d" % (RESOLVER, TLS_PORT))
        result = self.run_program()
        self.assertEqual(result.lines, self.current_lines(3))
        self.assertEqual(server.connections, 1)

    def test_zone_discovery_goes_over_tls_and_the_zone_servers_over_udp(self):
        server = self.tls_server(lambda query, _: frame(zone_resolver(query)))
        zone = self.dns(authoritative, ZONE_SERVER)
        self.configure(["a.example.test", "b.example.test"],
                       dns_server="tls://%s:%d" % (RESOLVER, TLS_PORT),
                       network=(("DNSAuthoritative", "1"),))
        result = self.run_program()
        self.assertEqual(result.lines, self.current_lines(2))
        self.assertEqual(server.connections, 1)
        self.assertEqual(asked(server.queries), [("a.example.test", TYPE_SOA),
                                                 ("example.test", TYPE_NS)])
        self.assertEqual(asked(zone.queries), [("a.example.test", TYPE_A),
                                               ("b.example.test", TYPE_A)])

    def test_certificate_name_is_checked(self):
        for name, works in (("localhost", True), ("wrong.example", False)):
            with self.subTest(name=name):
                server = self.tls_server()
                self.configure(["a.example.org"], dns_server="tls://%s:%d" % (RESOLVER, TLS_PORT),
                               network=(("DNSServerName", name),))
                result = self.run_program()
                if works:
                    self.assertEqual(result.lines, self.current_lines(1))
                    self.assertEqual(len(server.queries), 1)
                else:
                    self.assertEqual(result.exit_code, 6)
                    self.assertTrue(result.lines[-1].startswith("EIdOSSLConnectError"),
                                    result.lines)
                    self.assertEqual(server.queries, [])
                server.stop()


class ZoneServers(RecordCheck):
    """A resolver at RESOLVER with stale records; example.test served by
    ZONE_SERVER, sub.example.test by SUB_ZONE_SERVER, each with the new one."""

    def zone_handler(self, zone):
        def handler(query):
            name = decode_question(query)[1]
            if query[2] & 0x01:  # recursion desired: not what a zone server is asked
                return reply(query, flags=FLAGS_AUTHORITATIVE, rcode=5)
            if zone == "example.test" and name.endswith(".sub.example.test"):
                # A referral to the zone below.
                return reply(query, authority=[ns("sub.example.test", "ns.sub.example.test")],
                             additional=[a_record("ns.sub.example.test", SUB_ZONE_SERVER)],
                             flags=0x8000)
            return reply(query, [a_record(name, PUBLIC)], flags=FLAGS_AUTHORITATIVE)
        return handler

    def resolver(self, query):
        return zone_resolver(query)

    def test_zone_servers_give_the_new_record_and_each_zone_is_found_once(self):
        resolver = self.dns(self.resolver, RESOLVER)
        zone = self.dns(self.zone_handler("example.test"), ZONE_SERVER)
        sub = self.dns(self.zone_handler("sub.example.test"), SUB_ZONE_SERVER)
        hosts = ["a.example.test", "b.example.test", "c.sub.example.test", "d.sub.example.test"]
        self.configure(hosts, network=(("DNSAuthoritative", "1"),))
        result = self.dir.run()
        self.assertEqual(result.lines, self.current_lines(4))
        # The zone of the first host is found through the resolver, the one
        # below it through the referral of its server; each once.
        self.assertEqual(asked(resolver.queries), [("a.example.test", TYPE_SOA),
                                                   ("example.test", TYPE_NS)])
        self.assertEqual(sorted(asked(zone.queries)), [(h, TYPE_A) for h in hosts])
        self.assertEqual(sorted(asked(sub.queries)), [(h, TYPE_A) for h in hosts[2:]])

    def test_answer_without_the_authoritative_bit_is_not_taken(self):
        self.dns(self.resolver, RESOLVER)
        self.dns(lambda query: reply(query, [a_record(decode_question(query)[1], PUBLIC)]),
                 ZONE_SERVER)
        self.configure(["a.example.test"], network=(("DNSAuthoritative", "1"),))
        result = self.dir.run()
        self.assertEqual(result.exit_code, 6)
        self.assertEqual(self.provider.requests, [])
        self.assertTrue(result.lines[-1].startswith("EIdDnsResolverError: No authoritative"),
                        result.lines)

    def test_silent_zone_server_is_skipped_for_the_next(self):
        def resolver(query):
            if query_type(query) == TYPE_NS:
                return reply(query, [ns("example.test", "ns1.example.test"),
                                     ns("example.test", "ns2.example.test")],
                             additional=[a_record("ns1.example.test", SUB_ZONE_SERVER),
                                         a_record("ns2.example.test", ZONE_SERVER)])
            return self.resolver(query)

        self.dns(resolver, RESOLVER)
        silent = self.dns(lambda query: None, SUB_ZONE_SERVER)
        answering = self.dns(self.zone_handler("example.test"), ZONE_SERVER)
        self.configure(["a.example.test", "b.example.test"],
                       network=(("DNSAuthoritative", "1"),))
        result = self.dir.run()
        self.assertEqual(result.lines, self.current_lines(2))
        self.assertEqual(len(answering.queries), 2)
        self.assertLessEqual(len(silent.queries), 2)


if __name__ == "__main__":
    unittest.main()
