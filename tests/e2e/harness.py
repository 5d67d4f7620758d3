"""Loopback servers and a runner for end-to-end tests of the built program.

Every server binds a loopback address only, counts what it saw and stops by
itself; every run of the program has a wall-clock limit.
"""

import errno
import fcntl
import os
import shutil
import socket
import ssl
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import unittest

PROGRAM = os.environ.get("VELMOR_PROGRAM") or os.path.join(
    os.path.dirname(__file__), "..", "..", "build", "velmor")
# A program built for another processor runs under this emulator (for
# instance "qemu-aarch64-static"); blank-separated words, empty for none.
EMULATOR = os.environ.get("VELMOR_EMULATOR", "").split()


# ---------------------------------------------------------------------------
# The program under test


class RunResult:
    def __init__(self, exit_code, stdout, stderr, directory):
        self.exit_code = exit_code
        self.stdout = stdout
        self.stderr = stderr
        self.directory = directory

    @property
    def lines(self):
        text = self.stdout.decode("utf-8", errors="replace")
        if text.endswith("\n"):
            text = text[:-1]
        return text.split("\n") if text else []

    def file_bytes(self, name):
        path = os.path.join(self.directory, name)
        if not os.path.exists(path):
            return None
        with open(path, "rb") as f:
            return f.read()


class ProgramDir:
    """A fresh directory holding a copy of the program, as a user installs it."""

    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="velmor-e2e-")
        self.program = os.path.join(self.path, "velmor")
        shutil.copy2(PROGRAM, self.program)

    def write(self, name, text, mode=None):
        path = os.path.join(self.path, name)
        with open(path, "wb") as f:
            f.write(text.encode("utf-8") if isinstance(text, str) else text)
        if mode is not None:
            os.chmod(path, mode)
        return path

    def read(self, name):
        path = os.path.join(self.path, name)
        if not os.path.exists(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    def forget_state(self):
        """Removes velmor.state, so that the next run is a first run again for
        every host (cases that run one after another in one directory)."""
        path = os.path.join(self.path, "velmor.state")
        if os.path.exists(path):
            os.remove(path)

    def run(self, args=(), timeout=30, cwd=None, env=None, user=None, group=None):
        """Runs the program; `user` (a user id, root only) runs it as that user
        with `group` (by default the same number) as its only group."""
        process_env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8"}
        if env:
            process_env.update(env)
        identity = {} if user is None else {
            "user": user, "group": user if group is None else group, "extra_groups": []}
        completed = subprocess.run(
            [*EMULATOR, self.program, *args], cwd=cwd or self.path, stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout, env=process_env,
            **identity)
        return RunResult(completed.returncode, completed.stdout, completed.stderr, self.path)

    def run_with_output(self, stdout, stderr, args=(), timeout=30, env=None):
        """Runs the program with standard output and error going to the open
        files given; returns the exit code."""
        process_env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8"}
        if env:
            process_env.update(env)
        return subprocess.run([*EMULATOR, self.program, *args], cwd=self.path,
                              stdin=subprocess.DEVNULL,
                              stdout=stdout, stderr=stderr, timeout=timeout,
                              env=process_env).returncode

    def remove(self):
        for root, dirs, _ in os.walk(self.path):
            for d in dirs:
                os.chmod(os.path.join(root, d), 0o755)
        shutil.rmtree(self.path, ignore_errors=True)


def ini(**sections):
    """INI text from sections given as dicts (order kept)."""
    out = []
    for name, keys in sections.items():
        out.append("[%s]" % name)
        for key, value in keys.items():
            out.append("%s=%s" % (key, value))
        out.append("")
    return "\n".join(out)


def config(myip_url="", dns_server="", hosts=(), update_url=None, passwd="", log=0, force=0,
           count=None):
    """A complete configuration. `hosts` holds dicts with host/user/pass/url."""
    host_keys = {"Passwd": passwd, "Count": str(len(hosts) if count is None else count)}
    for number, host in enumerate(hosts):
        host_keys["Host%d" % number] = host["host"]
        for key, name in (("user", "User"), ("pass", "Pass"), ("url", "Url")):
            if key in host:
                host_keys["%s%d" % (name, number)] = host[key]
    dyndns = {} if update_url is None else {"UpdateUrl": update_url}
    return ini(Dyndns=dyndns, Hosts=host_keys,
               Network={"MyIPUrl": myip_url, "DNSServer": dns_server},
               Misc={"LogUpdates": str(log), "Force": str(force)})


# ---------------------------------------------------------------------------
# HTTP


def response(status=200, body=b"", reason=None, headers=(), close=False, length=True):
    """Raw bytes of one HTTP/1.1 answer."""
    reasons = {200: "OK", 204: "No Content", 301: "Moved Permanently", 401: "Unauthorized",
               404: "Not Found", 500: "Internal Server Error"}
    if isinstance(body, str):
        body = body.encode("utf-8")
    lines = ["HTTP/1.1 %d %s" % (status, reason or reasons.get(status, "Status"))]
    lines += list(headers)
    if length:
        lines.append("Content-Length: %d" % len(body))
    if close:
        lines.append("Connection: close")
    return ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1") + body


class Request:
    def __init__(self, raw, connection_number, peer=None):
        self.raw = raw
        self.body = b""  # as announced by Content-Length
        self.peer = peer  # the address the connection came from
        self.connection_number = connection_number
        head = raw.split(b"\r\n\r\n", 1)[0].decode("latin-1")
        lines = head.split("\r\n")
        self.request_line = lines[0]
        parts = self.request_line.split(" ")
        self.target = parts[1] if len(parts) > 1 else ""
        self.headers = []
        for line in lines[1:]:
            name, _, value = line.partition(":")
            self.headers.append((name, value.strip()))

    def header(self, name):
        for key, value in self.headers:
            if key.lower() == name.lower():
                return value
        return None


class HttpServer:
    """A loopback HTTP server that answers from a handler.

    The handler gets a Request and returns the raw answer bytes, or a tuple
    (bytes, action) where action is "close" to close after writing, "stall" to
    keep the connection silent until the server stops, or None to keep it.
    Answers that say "Connection: close" also close. Over TLS "close" sends no
    close_notify; "close_notify" sends one first. "reset" ends the connection
    with a TCP reset once the octets written before it have been acknowledged.
    """

    def __init__(self, handler, host="127.0.0.1", tls_context=None, lifetime=60):
        self.handler = handler
        self.requests = []
        self.connections = 0
        self.tls_handshakes = 0
        self._tls = tls_context
        self._stop = threading.Event()
        self._sock = socket.socket(address_family(host), socket.SOCK_STREAM)
        self._sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._sock.bind((host, 0))
        self._sock.listen(16)
        self._sock.settimeout(0.2)
        self.host = host
        self.port = self._sock.getsockname()[1]
        self._deadline = time.monotonic() + lifetime
        self._threads = []
        self._accept_thread = threading.Thread(target=self._accept_loop, daemon=True)
        self._accept_thread.start()

    def url(self, path="/"):
        scheme = "https" if self._tls else "http"
        host = "[%s]" % self.host if ":" in self.host else self.host
        return "%s://%s:%d%s" % (scheme, host, self.port, path)

    def _accept_loop(self):
        while not self._stop.is_set() and time.monotonic() < self._deadline:
            try:
                conn, peer = self._sock.accept()
            except socket.timeout:
                continue
            except OSError:
                break
            self.connections += 1
            thread = threading.Thread(target=self._serve, args=(conn, self.connections, peer[0]),
                                      daemon=True)
            thread.start()
            self._threads.append(thread)

    def _serve(self, conn, number, peer):
        try:
            conn.settimeout(0.2)
            if self._tls:
                conn.settimeout(5)
                try:
                    conn = self._tls.wrap_socket(conn, server_side=True)
                except (ssl.SSLError, OSError):
                    return
                self.tls_handshakes += 1
                conn.settimeout(0.2)
            buffer = b""
            while not self._stop.is_set() and time.monotonic() < self._deadline:
                if b"\r\n\r\n" not in buffer:
                    try:
                        chunk = conn.recv(65536)
                    except socket.timeout:
                        continue
                    except (OSError, ssl.SSLError):
                        return
                    if not chunk:
                        return
                    buffer += chunk
                    continue
                head, buffer = buffer.split(b"\r\n\r\n", 1)
                request = Request(head + b"\r\n\r\n", number, peer)
                # A body announced by Content-Length (a POST) belongs to the request.
                wanted = int(request.header("Content-Length") or 0)
                while len(buffer) < wanted and not self._stop.is_set():
                    try:
                        chunk = conn.recv(65536)
                    except socket.timeout:
                        continue
                    except (OSError, ssl.SSLError):
                        return
                    if not chunk:
                        return
                    buffer += chunk
                request.body, buffer = buffer[:wanted], buffer[wanted:]
                self.requests.append(request)
                answer = self.handler(request)
                action = None
                if isinstance(answer, tuple):
                    answer, action = answer
                if answer:
                    conn.sendall(answer)
                if action == "stall":
                    self._stop.wait(self._deadline - time.monotonic())
                    return
                if action == "close_notify" and self._tls:
                    try:
                        conn = conn.unwrap()  # waits for the peer's close_notify, up to 0.2 s
                    except (OSError, ssl.SSLError):
                        pass
                    return
                if action == "reset":
                    reset(conn)
                    return
                if (action in ("close", "close_notify")
                        or b"connection: close" in answer.lower().split(b"\r\n\r\n")[0]):
                    return
        finally:
            try:
                conn.close()
            except OSError:
                pass

    def stop(self):
        self._stop.set()
        self._sock.close()
        self._accept_thread.join(2)
        for thread in self._threads:
            thread.join(2)


def address_family(address):
    """AF_INET6 for an IPv6 literal such as ::1, else AF_INET."""
    return socket.AF_INET6 if ":" in address else socket.AF_INET


def ipv6_loopback_or_skip(test):
    """Skips the test where the test namespace has no IPv6 loopback address."""
    try:
        with socket.socket(socket.AF_INET6, socket.SOCK_DGRAM) as probe:
            probe.bind(("::1", 0))
    except OSError as error:
        test.skipTest("no IPv6 loopback address (::1) here (%s)" % error)


def reset(conn):
    """Ends a connection with a TCP reset. A reset drops what is still queued
    for sending, so it first waits (up to a second) until the peer has
    acknowledged every octet written before it."""
    deadline = time.monotonic() + 1
    while time.monotonic() < deadline:
        queued = struct.unpack("i", fcntl.ioctl(conn.fileno(), termios.TIOCOUTQ, b"\0" * 4))[0]
        if queued == 0:
            break
        time.sleep(0.001)
    conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    conn.close()


def fixed(answer_bytes):
    return lambda request: answer_bytes


def sequence(*answers):
    """A handler that gives the answers in turn (the last one repeats)."""
    state = {"index": 0}

    def handler(request):
        answer = answers[min(state["index"], len(answers) - 1)]
        state["index"] += 1
        return answer(request) if callable(answer) else answer

    return handler


# ---------------------------------------------------------------------------
# TLS material made at test time with the openssl tool


class TestCertificates:
    """A test CA and a server certificate for 127.0.0.1 (and localhost); with
    alt_names=False one that names localhost in its subject CN only."""

    def __init__(self, ip="127.0.0.1", alt_names=True):
        self.dir = tempfile.mkdtemp(prefix="velmor-certs-")
        self.ca_cert = os.path.join(self.dir, "ca.pem")
        self.ca_key = os.path.join(self.dir, "ca.key")
        self.cert = os.path.join(self.dir, "server.pem")
        self.key = os.path.join(self.dir, "server.key")
        ext = os.path.join(self.dir, "ext.cnf")
        with open(ext, "w") as f:
            if alt_names:
                f.write("subjectAltName=IP:%s,DNS:localhost\n" % ip)
            else:
                f.write("basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")

        def openssl(*args):
            subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)

        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", self.ca_key,
                "-out", self.ca_cert, "-days", "2", "-subj", "/CN=velmor test CA")
        csr = os.path.join(self.dir, "server.csr")
        openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", self.key, "-out", csr,
                "-subj", "/CN=%s" % (ip if alt_names else "localhost"))
        openssl("x509", "-req", "-in", csr, "-CA", self.ca_cert, "-CAkey", self.ca_key,
                "-CAcreateserial", "-out", self.cert, "-days", "2", "-extfile", ext)

    def server_context(self):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(self.cert, self.key)
        return context

    def remove(self):
        shutil.rmtree(self.dir, ignore_errors=True)


# ---------------------------------------------------------------------------
# DNS

RCODE_OK = 0


def encode_name(name):
    out = b""
    for label in name.rstrip(".").split(".") if name.rstrip(".") else []:
        raw = label.encode("latin-1")
        out += bytes([len(raw)]) + raw
    return out + b"\0"


def decode_question(query):
    """(id, name) of a query, or None."""
    if len(query) < 12:
        return None
    ident = struct.unpack("!H", query[:2])[0]
    pos, labels = 12, []
    while pos < len(query) and query[pos] != 0:
        length = query[pos]
        labels.append(query[pos + 1:pos + 1 + length].decode("latin-1"))
        pos += 1 + length
    return ident, ".".join(labels)


def query_type(query):
    """The QTYPE of a query's first question (1 for A, 28 for AAAA)."""
    pos = 12
    while pos < len(query) and query[pos] != 0:
        pos += 1 + query[pos]
    return struct.unpack("!H", query[pos + 1:pos + 3])[0] if pos + 3 <= len(query) else 0


def aaaa_record(owner, address):
    data = socket.inet_pton(socket.AF_INET6, address) if address else b""
    return encode_name(owner) + struct.pack("!HHIH", 28, 1, 60, len(data)) + data


def a_record(owner, address):
    data = bytes(int(part) for part in address.split(".")) if address else b""
    return encode_name(owner) + struct.pack("!HHIH", 1, 1, 60, len(data)) + data


def dns_reply(query, answers=(), rcode=RCODE_OK, authority=(), additional=(), ident=None):
    qid, name = decode_question(query)
    question = encode_name(name) + struct.pack("!HH", query_type(query), 1)
    header = struct.pack("!HHHHHH", qid if ident is None else ident, 0x8180 | rcode, 1,
                         len(answers), len(authority), len(additional))
    return header + question + b"".join(answers) + b"".join(authority) + b"".join(additional)


def address_table(table):
    """A DNS handler answering A records from {name: address}, NXDOMAIN otherwise."""

    def handler(query):
        _, name = decode_question(query)
        if name in table:
            return dns_reply(query, [a_record(name, table[name])])
        return dns_reply(query, rcode=3)

    return handler


class DnsServer:
    """A UDP DNS server on port 53 of a loopback address.

    The handler gets the query bytes and returns the reply bytes, None for no
    reply, or a list of (reply, from_other_port) to send several datagrams.
    """

    def __init__(self, handler, address="127.0.0.2", lifetime=60):
        self.handler = handler
        self.address = address
        self.queries = []
        self._stop = threading.Event()
        self._sock = socket.socket(address_family(address), socket.SOCK_DGRAM)
        self._sock.bind((address, 53))  # raises PermissionError without the right
        self._sock.settimeout(0.2)
        self._deadline = time.monotonic() + lifetime
        self._thread = threading.Thread(target=self._loop, daemon=True)
        self._thread.start()

    def _loop(self):
        while not self._stop.is_set() and time.monotonic() < self._deadline:
            try:
                query, peer = self._sock.recvfrom(65535)
            except socket.timeout:
                continue
            except OSError:
                return
            self.queries.append(query)
            replies = self.handler(query)
            if replies is None:
                continue
            if isinstance(replies, bytes):
                replies = [(replies, False)]
            for reply, from_other_port in replies:
                if from_other_port:
                    with socket.socket(address_family(self.address), socket.SOCK_DGRAM) as other:
                        other.bind((self.address, 0))
                        other.sendto(reply, peer)
                else:
                    self._sock.sendto(reply, peer)

    def wait_for_queries(self, count, timeout=10):
        """The queries, once `count` of them have been taken (or after
        `timeout` seconds). A question that the program sent ahead and never
        awaited may not have been taken yet when the program has ended, on a
        loaded machine even well after."""
        deadline = time.monotonic() + timeout
        while len(self.queries) < count and time.monotonic() < deadline:
            time.sleep(0.01)
        return self.queries

    def stop(self):
        self._stop.set()
        self._thread.join(2)
        self._sock.close()


def start_dns_or_skip(test, handler, address="127.0.0.2"):
    """A DNS server on port 53; the test is skipped where binding that port is
    not permitted. A port that another run holds is waited for, then fails."""
    deadline = time.monotonic() + 30
    while True:
        try:
            server = DnsServer(handler, address)
            break
        except PermissionError as error:
            test.skipTest("cannot bind a DNS server on %s:53 (%s); run as root to include "
                          "these tests" % (address, error))
        except OSError as error:
            if error.errno != errno.EADDRINUSE or time.monotonic() > deadline:
                raise
            time.sleep(0.2)
    test.addCleanup(server.stop)
    return server


class ProgramTestCase(unittest.TestCase):
    """Gives each test a fresh program directory and loopback servers that are
    stopped at its end."""

    def setUp(self):
        self.dir = ProgramDir()
        self.addCleanup(self.dir.remove)

    def http(self, handler, **kwargs):
        server = HttpServer(handler, **kwargs)
        self.addCleanup(server.stop)
        return server

    def dns(self, handler, address="127.0.0.2"):
        return start_dns_or_skip(self, handler, address)

    def assertNoSecrets(self, result, *secrets):
        log = self.dir.read("log.txt") or b""
        for secret in secrets:
            data = secret.encode("utf-8")
            self.assertNotIn(data, result.stdout)
            self.assertNotIn(data, result.stderr)
            self.assertNotIn(data, log)


class TlsProgramTestCase(ProgramTestCase):
    """A ProgramTestCase with a test CA and server certificate (`certs`), made
    once for the class and removed after it."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.certs = TestCertificates()

    @classmethod
    def tearDownClass(cls):
        cls.certs.remove()
        super().tearDownClass()


# ---------------------------------------------------------------------------
# The Windows program under Wine
#
# When VELMOR_PROGRAM names a Windows program (velmor.exe), each test copies
# it as velmor.exe and runs it through Wine (WINEPREFIX and WINEDEBUG are
# taken from the environment). Console lines then end in CR LF and are in the
# ANSI code page, Windows-1252 under Wine's default locale. Tests whose check
# does not hold for the Windows program, or that Wine cannot carry out, are
# skipped with the reason from WINDOWS_SKIPS.

WINDOWS = PROGRAM.lower().endswith(".exe")
WINDOWS_CODE_PAGE = "cp1252"
WINE = os.environ.get("VELMOR_WINE", "wine")

# Test id ("module.Class.test") -> reason for skipping it for velmor.exe.
WINDOWS_SKIPS = {
    "test_run_frame.FirstRun.test_creates_the_template_and_stops_without_network":
        "Windows writes a new configuration file with CR LF line ends and keeps no POSIX "
        "mode bits (test_windows checks the Windows file)",
    "test_run_frame.ExitCodes.test_closed_standard_output_is_an_error_not_a_signal":
        "the test starts the program directly, which a Windows program cannot be",
    "test_host_update.HostUpdate.test_answer_line_ends_keep_carriage_returns":
        "the console line end is CR LF on Windows, so this line ends in CR CR LF "
        "(test_windows checks it)",
    "test_host_update.HostUpdate.test_invalid_utf8_becomes_replacement_character":
        "U+FFFD is not in code page 1252, so the console shows the default character '?'",
}


def _windows_program_dir_init(self):
    self.path = tempfile.mkdtemp(prefix="velmor-e2e-")
    self.program = os.path.join(self.path, "velmor.exe")
    shutil.copy2(PROGRAM, self.program)


def _windows_run(self, args=(), timeout=30, cwd=None, env=None):
    process_env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8",
                   "WINEDEBUG": os.environ.get("WINEDEBUG", "-all")}
    for name in ("HOME", "WINEPREFIX", "WINEARCH", "WINESERVER", "WINELOADER"):
        if name in os.environ:
            process_env[name] = os.environ[name]
    if env:
        process_env.update(env)
    completed = subprocess.run(
        [WINE, self.program, *args], cwd=cwd or self.path, stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout, env=process_env)
    if not completed.stdout and b"velmor: " not in completed.stderr:
        # Every run of the program writes a line on one of its outputs; when
        # neither holds one, say what Wine gave instead, for the failure that
        # follows.
        sys.stderr.write("velmor.exe under Wine wrote nothing: exit code %d, standard error %r\n"
                         % (completed.returncode, completed.stderr[:500]))
    return RunResult(completed.returncode, completed.stdout, completed.stderr, self.path)


def _windows_lines(self):
    text = self.stdout.decode(WINDOWS_CODE_PAGE, errors="replace")
    if text.endswith("\r\n"):
        text = text[:-2]
    return text.split("\r\n") if text else []


def _windows_set_up(self):
    reason = WINDOWS_SKIPS.get(self.id())
    if reason:
        self.skipTest("velmor.exe under Wine: " + reason)
    _posix_set_up(self)


def _start_wine():
    """Keeps one Wine server up while the tests run (it ends 30 s after its last
    program) and starts Wine's background services with their output on
    /dev/null: the first program of a session would otherwise lend them its
    standard output, which then never reaches its end."""
    env = dict(os.environ, WINEDEBUG=os.environ.get("WINEDEBUG", "-all"))
    for command in (["wineserver", "-p30"], [WINE, "cmd", "/c", "exit"]):
        try:
            subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, env=env, timeout=120)
        except (OSError, subprocess.TimeoutExpired):
            pass


if WINDOWS:
    _start_wine()
    ProgramDir.__init__ = _windows_program_dir_init
    ProgramDir.run = _windows_run
    RunResult.lines = property(_windows_lines)
    _posix_set_up = ProgramTestCase.setUp
    ProgramTestCase.setUp = _windows_set_up
