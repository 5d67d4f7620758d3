"""The machine's own addresses: MyIPInterface and MyIPv6Interface, and the
stable IPv6 source address of the IPv6 fetch.

Everything happens in two private network namespaces joined by a veth pair:
the program runs in the first, whose interface holds a stable, a temporary, a
deprecated, a unique-local and a link-local IPv6 address; the address service,
the DNS server and the provider listen in the second. Where the namespaces
cannot be made (not root, no veth support), the tests skip.
"""

import ctypes
import os
import socket
import subprocess
import threading
import time
import unittest

from harness import (WINDOWS, DnsServer, HttpServer, ProgramDir, RunResult,
                     a_record, aaaa_record, config, decode_question, dns_reply, fixed,
                     query_type, response)

HOST = "home.example.org"
STABLE = "2001:db8:1::5"
DEPRECATED = "2001:db8:1::dead"
UNIQUE_LOCAL = "fd00:1::5"
PUBLIC4 = "192.0.2.5"
PRIVATE4 = "10.20.30.40"  # before PUBLIC4 on the same interface
SHARED4 = "100.64.1.2"
SERVER6 = "2001:db8:1::1"
SERVER4 = "192.0.2.1"
CLONE_NEWNET = 0x40000000


def sh(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                   timeout=20)


def set_network_namespace(fd):
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.setns(fd, CLONE_NEWNET) != 0:
        raise OSError(ctypes.get_errno(), "setns failed")


class Namespaces:
    """Two network namespaces, `client` and `server`, joined by veth va/vb."""

    def __init__(self):
        suffix = "%d-%d" % (os.getpid(), int(time.monotonic() * 1000) % 100000)
        self.client = "velmor-e2e-c-" + suffix
        self.server = "velmor-e2e-s-" + suffix
        sh("ip", "netns", "add", self.client)
        sh("ip", "netns", "add", self.server)

    def build(self):
        c = ("ip", "netns", "exec", self.client)
        s = ("ip", "netns", "exec", self.server)
        sh(*c, "ip", "link", "add", "va", "type", "veth", "peer", "name", "vb", "netns",
           self.server)
        # No duplicate address detection, so no address stays tentative; the
        # kernel makes temporary addresses from a "mngtmpaddr" one and prefers
        # them as the source of new connections.
        sh(*c, "sysctl", "-qw", "net.ipv6.conf.va.accept_dad=0", "net.ipv6.conf.va.use_tempaddr=2")
        sh(*s, "sysctl", "-qw", "net.ipv6.conf.vb.accept_dad=0")
        for ns, device in ((c, "va"), (s, "vb")):
            sh(*ns, "ip", "link", "set", "lo", "up")
            sh(*ns, "ip", "link", "set", device, "up")
        sh(*c, "ip", "addr", "add", "169.254.7.7/16", "dev", "va")
        sh(*c, "ip", "addr", "add", PRIVATE4 + "/24", "dev", "va")
        sh(*c, "ip", "addr", "add", PUBLIC4 + "/24", "dev", "va")
        # An interface with a shared (carrier-grade NAT) address alone.
        sh(*c, "ip", "link", "add", "vp", "type", "veth", "peer", "name", "vq")
        sh(*c, "ip", "link", "set", "vp", "up")
        sh(*c, "ip", "addr", "add", SHARED4 + "/10", "dev", "vp")
        sh(*c, "ip", "addr", "add", UNIQUE_LOCAL + "/64", "dev", "va")
        sh(*c, "ip", "addr", "add", STABLE + "/64", "dev", "va", "mngtmpaddr")
        sh(*c, "ip", "addr", "add", DEPRECATED + "/64", "dev", "va", "preferred_lft", "0")
        sh(*s, "ip", "addr", "add", SERVER6 + "/64", "dev", "vb", "nodad")
        sh(*s, "ip", "addr", "add", SERVER4 + "/24", "dev", "vb")

    def temporary_addresses(self):
        out = subprocess.run(["ip", "netns", "exec", self.client, "ip", "-6", "addr", "show",
                              "dev", "va", "temporary"], check=True, capture_output=True,
                             text=True, timeout=20).stdout
        return [line.split()[1].split("/")[0] for line in out.splitlines()
                if line.strip().startswith("inet6")]

    def remove(self):
        for name in (self.client, self.server):
            subprocess.run(["ip", "netns", "del", name], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=20)

    def inside(self, name, make):
        """Calls `make` with this thread in namespace `name`: the sockets it
        opens (and the threads it starts) belong there."""
        own = os.open("/proc/self/task/%d/ns/net" % threading.get_native_id(), os.O_RDONLY)
        other = os.open("/run/netns/" + name, os.O_RDONLY)
        try:
            set_network_namespace(other)
            try:
                return make()
            finally:
                set_network_namespace(own)
        finally:
            os.close(other)
            os.close(own)


def table_handler(ipv4, ipv6):
    def handler(query):
        _, name = decode_question(query)
        if query_type(query) == 28:
            return dns_reply(query, [aaaa_record(name, ipv6)])
        return dns_reply(query, [a_record(name, ipv4)])
    return handler


@unittest.skipIf(WINDOWS, "network namespaces are a Linux facility")
class OwnAddresses(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if os.geteuid() != 0:
            raise unittest.SkipTest("network namespaces need root")
        try:
            cls.ns = Namespaces()
        except (OSError, subprocess.SubprocessError) as error:
            raise unittest.SkipTest("cannot make a network namespace here (%s)" % error)
        try:
            cls.ns.build()
        except (OSError, subprocess.SubprocessError) as error:
            cls.ns.remove()
            detail = getattr(error, "stderr", b"") or b""
            raise unittest.SkipTest("cannot build the test network (%s %s)"
                                    % (error, detail.decode(errors="replace").strip()))
        cls.temporary = cls.ns.temporary_addresses()

    @classmethod
    def tearDownClass(cls):
        cls.ns.remove()

    def setUp(self):
        self.dir = ProgramDir()
        self.addCleanup(self.dir.remove)
        self.dns_server = self.serve(lambda: DnsServer(table_handler("198.51.100.1",
                                                                     "2001:db8:9::1"), SERVER6))
        self.provider = self.serve(lambda: HttpServer(fixed(response(body="good")), host=SERVER6))

    def serve(self, make):
        server = self.ns.inside(self.ns.server, make)
        self.addCleanup(server.stop)
        return server

    def run_with(self, network, myip_url=""):
        text = config(myip_url=myip_url, dns_server=SERVER6, update_url=self.provider.url("/u?ip=%IP%&ip6=%IP6%"),
                      hosts=[{"host": HOST, "user": "u", "pass": "p"}])
        text = text.replace("[Network]\n", "[Network]\n" + network, 1)
        self.dir.write("velmor.ini", text)
        self.dir.forget_state()  # each case is a first run
        completed = subprocess.run(
            ["ip", "netns", "exec", self.ns.client, self.dir.program], cwd=self.dir.path,
            stdin=subprocess.DEVNULL, capture_output=True, timeout=30,
            env={"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8"})
        result = RunResult(completed.returncode, completed.stdout, completed.stderr,
                           self.dir.path)
        self.assertEqual(self.dir.read("velmor.ini"), text.encode())  # nothing written
        return result

    def test_the_interface_keys_take_the_stable_global_and_the_first_public_ipv4_address(self):
        self.assertTrue(self.temporary, "the kernel made no temporary address")
        result = self.run_with("MyIPInterface=va\nMyIPv6Interface=va\n")
        self.assertEqual(result.lines[:3], ["Own public IP: " + PUBLIC4,
                                            "Own public IPv6: " + STABLE, "Hosts to update: 1"])
        self.assertEqual(result.exit_code, 0)
        self.assertEqual([r.target for r in self.provider.requests],
                         ["/u?ip=%s&ip6=%s" % (PUBLIC4, STABLE.replace(":", "%3A"))])

    def test_an_interface_key_stands_in_for_the_url_key_of_its_family(self):
        url = "http://%s:1/never" % SERVER4
        for network, myip_url, lines in [
                ("MyIPInterface=va\n", "", ["Own public IP: " + PUBLIC4, "Hosts to update: 1"]),
                ("MyIPInterface=va\n", url, ["Own public IP: " + PUBLIC4, "Hosts to update: 1"]),
                ("MyIPv6Interface=va\n", "", ["Own public IPv6: " + STABLE,
                                              "Hosts to update: 1"])]:
            with self.subTest(network=network, myip_url=myip_url):
                result = self.run_with(network, myip_url)
                self.assertEqual(result.lines[:2], lines)
                self.assertEqual(result.exit_code, 0)

    def test_private_and_shared_addresses_only_with_allow_private_address(self):
        for network, lines, code in [
                ("AllowPrivateAddress=1\nMyIPInterface=va\n", ["Own public IP: " + PRIVATE4], 0),
                ("AllowPrivateAddress=1\nMyIPInterface=vp\n", ["Own public IP: " + SHARED4], 0),
                ("MyIPInterface=vp\n", ["Finished with errors",
                                        "EInvalidPublicAddress: The network interface vp has "
                                        "only private or special-use IPv4 addresses "
                                        "(AllowPrivateAddress=1 takes them)"], 6)]:
            with self.subTest(network=network):
                self.dir.forget_state()
                result = self.run_with(network)
                self.assertEqual(result.lines[:len(lines)], lines)
                self.assertEqual(result.exit_code, code)

    def test_a_missing_interface_or_one_without_such_an_address_ends_the_run(self):
        for network, message in [
                ("MyIPInterface=nosuch0\n", "There is no network interface named nosuch0"),
                ("MyIPv6Interface=lo\n", "The network interface lo has no global IPv6 address "
                                         "that is stable and preferred"),
                ("MyIPInterface=lo\n", "The network interface lo has no IPv4 address that is "
                                       "not loopback, link-local or in 0.0.0.0/8")]:
            with self.subTest(network=network):
                self.provider.requests.clear()
                result = self.run_with(network)
                self.assertEqual(result.lines, ["Finished with errors",
                                                "EInvalidPublicAddress: " + message])
                self.assertEqual(result.exit_code, 6)
                self.assertEqual(self.provider.requests, [])

    def test_the_ipv6_fetch_comes_from_the_stable_address(self):
        # Answers each request with the address it came from.
        echo = self.serve(lambda: HttpServer(
            lambda request: response(body=request.peer, close=True), host=SERVER6))
        # What the kernel picks for a plain socket: a temporary address, or
        # this test would show nothing.
        def plain_connect():
            with socket.create_connection((SERVER6, echo.port), timeout=5) as conn:
                conn.sendall(b"GET / HTTP/1.1\r\n\r\n")
                conn.recv(4096)
        self.ns.inside(self.ns.client, plain_connect)
        def peers():
            return [request.peer for request in echo.requests]
        if peers()[0] not in self.temporary:
            self.skipTest("the kernel here prefers %s over its temporary addresses anyway"
                          % peers()[0])
        result = self.run_with("MyIPv6Url=http://[%s]:%d/ip\n" % (SERVER6, echo.port))
        self.assertEqual(result.lines[0], "Own public IPv6: " + STABLE)
        self.assertEqual(peers()[1:], [STABLE])
        self.assertEqual(result.exit_code, 0)


if __name__ == "__main__":
    unittest.main()
