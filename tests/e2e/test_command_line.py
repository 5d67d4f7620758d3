"""The command line: --dry-run, --verbose, --version, --help and the refusal
of arguments that look like options but are none."""

import base64
import os
import re

from harness import (ProgramTestCase, TlsProgramTestCase, a_record, address_table,
                     config, dns_reply, fixed, ini, response, sequence)

DNS_ADDRESS = "127.0.0.23"  # one loopback address per test file
PUBLIC = "203.0.113.7"
STAMP = re.compile(rb"^\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d,\d{3}: ", re.M)


def listing(path):
    """Every file below `path` with its size, modification time, mode and
    content: equal listings mean that nothing was created, changed or removed."""
    out = {}
    for root, dirs, files in os.walk(path):
        for name in dirs + files:
            full = os.path.join(root, name)
            status = os.lstat(full)
            content = None
            if os.path.isfile(full):
                with open(full, "rb") as f:
                    content = f.read()
            out[os.path.relpath(full, path)] = (status.st_size, status.st_mtime_ns,
                                                status.st_mode, content)
    return out


def error_lines(result):
    return result.stderr.decode("utf-8", errors="replace").splitlines()


class DryRun(ProgramTestCase):
    def setUp(self):
        super().setUp()
        self.dns(address_table({"a.example.org": "198.51.100.1", "b.example.org": PUBLIC}),
                 DNS_ADDRESS)
        self.myip = self.http(fixed(response(body=PUBLIC + "\n")))
        self.provider = self.http(fixed(response(body="good " + PUBLIC)))

    def hosts(self, url="/nic/update?hostname=%HOST%&myip=%IP%"):
        return [{"host": "a.example.org", "user": "alice", "pass": "pa55-alice",
                 "url": self.provider.url(url)},
                {"host": "b.example.org", "user": "bob", "pass": "pa55-bob",
                 "url": self.provider.url(url)}]

    def test_fresh_home_stays_empty(self):
        before = listing(self.dir.path)
        result = self.dir.run(["--dry-run"])
        self.assertEqual(listing(self.dir.path), before)
        self.assertTrue(any(line.startswith("would add [Network] DNSServer= to ")
                            and line.endswith("velmor.ini") for line in result.lines),
                        result.lines)
        self.assertEqual(result.lines[-1], "No MyIPUrl is set. Update aborted.")
        self.assertEqual(result.exit_code, 8)

    def test_sends_no_update_and_writes_nothing(self):
        # Lacking "UpdateUrl" and logging on: a run would add the key and log.
        text = config(myip_url=self.myip.url(), dns_server=DNS_ADDRESS, hosts=self.hosts(),
                      log=1).replace("[Dyndns]\n", "")
        self.dir.write("velmor.ini", text)
        before = listing(self.dir.path)
        result = self.dir.run(["-n"])
        self.assertEqual(listing(self.dir.path), before)
        self.assertEqual(self.provider.requests, [])
        self.assertEqual(len(self.myip.requests), 1)
        url = self.provider.url("/nic/update?hostname=a.example.org&myip=" + PUBLIC)
        lines = result.lines
        self.assertTrue(lines[0].startswith("would add [Dyndns] UpdateUrl=https://"), lines)
        self.assertEqual(lines[1:], [
            "Own public IP: " + PUBLIC,
            "Hosts to update: 2",
            'LocalIP: "%s" - HostIP: "198.51.100.1"' % PUBLIC,
            'would send: GET %s (Authorization: Basic, user "alice")' % url,
            "Host1: IP = Own public IP - No update needed",
            "Updateprozess finished",
            "would write 1 host record to " + lines[-2].split(" to ", 1)[1],
            "would append 6 lines to " + lines[-1].split(" to ", 1)[1],
        ])
        self.assertTrue(lines[-2].endswith("velmor.state"), lines[-2])
        self.assertTrue(lines[-1].endswith("log.txt"), lines[-1])
        self.assertEqual(result.exit_code, 1)  # the last host is current
        self.assertNoSecrets(result, "pa55-alice", "pa55-bob",
                             base64.b64encode(b"alice:pa55-alice").decode())
        # The run itself appends what the dry run announced.
        self.dir.run([])
        self.assertEqual(len(self.dir.read("log.txt").split(b"\r\n")) - 1, 6)

    def test_force_stays_set_and_every_host_would_be_sent(self):
        text = config(myip_url=self.myip.url(), dns_server=DNS_ADDRESS, hosts=self.hosts(),
                      force=1)
        self.dir.write("velmor.ini", text)
        result = self.dir.run(["--dry-run"])
        self.assertEqual(self.dir.read("velmor.ini"), text.encode())
        self.assertTrue(any(line.startswith("would reset [Misc] Force=0 in ")
                            for line in result.lines), result.lines)
        self.assertEqual(sum(line.startswith("would send: GET ") for line in result.lines), 2)
        self.assertEqual(self.provider.requests, [])
        self.assertEqual(result.exit_code, 0)  # as if "good" came back for both

    def test_exit_codes_are_those_the_run_would_give(self):
        current = [{"host": "b.example.org", "pass": "x", "url": self.provider.url("/")}]
        cases = [
            ("missing DNS server", config(myip_url=self.myip.url(), hosts=self.hosts()), 7),
            ("missing public-address URL", config(dns_server=DNS_ADDRESS), 8),
            ("every host current", config(myip_url=self.myip.url(), dns_server=DNS_ADDRESS,
                                           hosts=current), 1),
            ("update URL the client cannot fetch",
             config(myip_url=self.myip.url(), dns_server=DNS_ADDRESS,
                    hosts=[dict(current[0], host="a.example.org", url="ftp://x/")]), 6),
        ]
        for name, text, code in cases:
            with self.subTest(name):
                self.dir.write("velmor.ini", text)
                result = self.dir.run(["-n"])
                self.assertEqual(result.exit_code, code, result.lines)
                self.assertEqual(self.dir.read("velmor.ini"), text.encode())
        self.assertEqual(self.provider.requests, [])

    def test_a_write_that_would_fail_gives_9(self):
        # Read-only and lacking "MyIPUrl": the real run says the same and exits 9 too.
        text = ini(Dyndns={"UpdateUrl": self.provider.url("/")},
                   Hosts={"Passwd": "x", "Count": "1", "Host0": "a.example.org"},
                   Network={"DNSServer": DNS_ADDRESS}, Misc={"LogUpdates": "0", "Force": "1"})
        self.dir.write("velmor.ini", text, mode=0o444)
        result = self.dir.run(["-n"])
        self.assertEqual(result.lines, ["No MyIPUrl is set. Update aborted."])
        self.assertEqual(result.exit_code, 8)
        self.assertIn("the file is read-only; the settings after MyIPUrl were not loaded",
                      result.stderr.decode())
        os.chmod(os.path.join(self.dir.path, "velmor.ini"), 0o644)
        self.dir.write("velmor.ini", text.replace("[Network]\n", "[Network]\nMyIPUrl=%s\n"
                                                  % self.myip.url()))
        os.chmod(os.path.join(self.dir.path, "velmor.ini"), 0o444)
        result = self.dir.run(["-n"])
        self.assertIn("the file is read-only; Force stays on", result.stderr.decode())
        self.assertEqual(result.exit_code, 9)
        self.assertEqual(self.provider.requests, [])

    def test_a_held_host_says_so_and_is_not_shown_as_sent(self):
        refusing = self.http(fixed(response(body="badauth")))
        hosts = [dict(self.hosts()[0], url=refusing.url("/nic/update?hostname=%HOST%"))]
        self.dir.write("velmor.ini", config(myip_url=self.myip.url(), dns_server=DNS_ADDRESS,
                                            hosts=hosts))
        self.assertEqual(self.dir.run().exit_code, 11)  # the real run that holds the host
        before = listing(self.dir.path)
        result = self.dir.run(["--dry-run"])
        self.assertEqual(listing(self.dir.path), before)
        self.assertEqual(len(refusing.requests), 1)
        self.assertRegex(result.lines[3], r'^Host0 a\.example\.org: held since .* after '
                                          r'"badauth"; change its settings or set Force=1')
        self.assertFalse(any(line.startswith("would send") for line in result.lines))
        self.assertEqual(result.exit_code, 11)

    def test_secret_looking_query_values_are_masked(self):
        hosts = [{"host": "a.example.org", "pass": "",
                  "url": self.provider.url("/api/update?hostname=%HOST%&token=t0k3n&ipv4=%IP%")}]
        self.dir.write("velmor.ini", config(myip_url=self.myip.url(), dns_server=DNS_ADDRESS,
                                            hosts=hosts))
        result = self.dir.run(["-n"])
        self.assertIn('would send: GET %s (Authorization: Basic, user "a.example.org")'
                      % self.provider.url("/api/update?hostname=a.example.org&token=***&ipv4="
                                          + PUBLIC), result.lines)
        self.assertNoSecrets(result, "t0k3n")

    def test_literal_parts_of_the_url_that_could_be_secrets_are_masked(self):
        cases = [
            ("/update/PATHSECRET123/%HOST%", "/update/***/a.example.org", "PATHSECRET123"),
            ("/update.php?SECRET&%HOST%&%IP%", "/update.php?***&a.example.org&" + PUBLIC,
             "SECRET"),
            ("/dyn?k=kEy0815&host=%HOST%", "/dyn?k=***&host=a.example.org", "kEy0815"),
            ("/dyn?host=%HOST%&sig=s1gnature", "/dyn?host=a.example.org&sig=***", "s1gnature"),
            ("/nic/update?hostname=%HOST%&myip=%IP%",
             "/nic/update?hostname=a.example.org&myip=" + PUBLIC, None),
        ]
        for template, shown, secret in cases:
            with self.subTest(template):
                hosts = [{"host": "a.example.org", "user": "alice", "pass": "pa55-alice",
                          "url": self.provider.url(template)}]
                self.dir.write("velmor.ini", config(myip_url=self.myip.url(),
                                                    dns_server=DNS_ADDRESS, hosts=hosts))
                result = self.dir.run(["-n"])
                self.assertIn('would send: GET %s (Authorization: Basic, user "alice")'
                              % self.provider.url(shown), result.lines)
                verbose = self.dir.run(["--verbose"])
                self.assertEqual(verbose.exit_code, 0, verbose.lines)
                self.assertIn("velmor: > GET %s HTTP/1.1" % shown, error_lines(verbose))
                if secret:
                    self.assertNoSecrets(result, secret)
                    self.assertNoSecrets(verbose, secret)
                state = os.path.join(self.dir.path, "velmor.state")
                if os.path.exists(state):
                    os.remove(state)


class Verbose(TlsProgramTestCase):
    """A verbose run against the same servers as a plain one: the same output,
    log, configuration and wire bytes, plus the trace."""

    PASSWORD = "pa55-w0rd"
    COOKIE = "c00kie-value"

    def run_twice(self, tls):
        outcomes = []
        for arguments in ([], ["--verbose"]):
            dns = self.dns(lambda query: dns_reply(query, [a_record("a.example.org",
                                                                    "198.51.100.1")]),
                           DNS_ADDRESS)
            myip = self.http(fixed(response(body=PUBLIC)))
            context = self.certs.server_context() if tls else None
            provider = self.http(sequence(
                response(body="good " + PUBLIC,
                         headers=["Set-Cookie: sid=%s; Path=/" % self.COOKIE]),
                response(body="nochg " + PUBLIC)), tls_context=context)
            hosts = [{"host": "a.example.org", "user": "user-a", "pass": self.PASSWORD,
                      "url": provider.url("/nic/update?hostname=%HOST%&myip=%IP%")}] * 2
            self.dir.write("velmor.ini", config(myip_url=myip.url(), dns_server=DNS_ADDRESS,
                                                hosts=hosts, log=1, force=1))
            log_path = os.path.join(self.dir.path, "log.txt")
            if os.path.exists(log_path):
                os.remove(log_path)
            result = self.dir.run(arguments, env={"SSL_CERT_FILE": self.certs.ca_cert})
            outcomes.append({
                "exit": result.exit_code, "stdout": result.stdout,
                "log": STAMP.sub(b"", self.dir.read("log.txt") or b""),
                "ini": self.dir.read("velmor.ini").replace(myip.url().encode(), b"")
                                                  .replace(provider.url().encode(), b""),
                "wire": [r.raw.replace(provider.url("").split("//")[1].encode(), b"")
                         .replace(myip.url("").split("//")[1].encode(), b"")
                         for r in myip.requests + provider.requests],
                "dns": [query[2:] for query in dns.queries],  # without the random ID
                "stderr": result.stderr, "result": result})
            dns.stop()
            myip.stop()
            provider.stop()
        plain, verbose = outcomes
        for key in ("exit", "stdout", "log", "ini", "wire", "dns"):
            self.assertEqual(verbose[key], plain[key], key)
        self.assertEqual(plain["stderr"], b"")
        self.assertEqual(plain["exit"], 1)
        return verbose

    def assertTraceIsSafe(self, verbose):
        trace = verbose["stderr"]
        for secret in (self.PASSWORD, self.COOKIE,
                       base64.b64encode(("user-a:" + self.PASSWORD).encode()).decode()):
            self.assertNotIn(secret.encode(), trace)
        lines = error_lines(verbose["result"])
        self.assertTrue(all(line.startswith("velmor: ") for line in lines), lines)
        self.assertIn("velmor: > Authorization: Basic ***", lines)
        self.assertIn("velmor: > Cookie: sid=***", lines)
        self.assertIn("velmor: < HTTP/1.1 200 OK", lines)
        self.assertIn("velmor: < Content-Length: %d" % len("good " + PUBLIC), lines)
        self.assertIn("velmor: DNS answer: a.example.org A 198.51.100.1 TTL 60", lines)
        self.assertTrue(any(line.startswith("velmor: DNS query to 127.0.0.23 port 53: "
                                            "a.example.org A") for line in lines), lines)
        self.assertTrue(any(re.match(r"velmor: DNS reply after \d+ ms: NOERROR, 1 record", line)
                            for line in lines), lines)
        self.assertTrue(any(line.startswith("velmor: configuration file ") for line in lines))
        self.assertTrue(any(line.startswith("velmor: home directory ") for line in lines))
        self.assertTrue(any(line.startswith("velmor: reusing the connection to 127.0.0.1 ")
                            for line in lines), lines)
        return lines

    def test_http_run_traces_without_changing_anything_else(self):
        lines = self.assertTraceIsSafe(self.run_twice(tls=False))
        self.assertTrue(any(re.match(r"velmor: connected to 127\.0\.0\.1 port \d+ "
                                     r"\(new connection\)$", line) for line in lines), lines)
        self.assertFalse(any(line.startswith("velmor: TLS ") for line in lines), lines)

    def test_https_run_traces_the_tls_session_and_certificate(self):
        lines = self.assertTraceIsSafe(self.run_twice(tls=True))
        self.assertTrue(any(re.match(r"velmor: TLS TLSv1\.[23], cipher \S+$", line)
                            for line in lines), lines)
        self.assertTrue(any(re.match(r"velmor: server certificate: subject /CN=127\.0\.0\.1, "
                                     r"issuer /CN=velmor test CA, expires \d{4}-\d\d-\d\d "
                                     r"\d\d:\d\d:\d\d UTC$", line) for line in lines), lines)


class Arguments(ProgramTestCase):
    def setUp(self):
        super().setUp()
        self.server = self.http(fixed(response(body=PUBLIC)))
        self.dir.write("velmor.ini", config(myip_url=self.server.url(), log=1, force=1))

    def test_unknown_options_are_usage_errors_that_touch_nothing(self):
        before = listing(self.dir.path)
        cases = [
            (["--bogus"], "velmor: unknown option '--bogus'"),
            (["-x"], "velmor: unknown option '-x'"),
            (["-nv"], "velmor: unknown option '-nv'"),
            (["-n", "--verbose=1"], "velmor: unknown option '--verbose=1'"),
            (["velmor.ini", "-n"], "velmor: option '-n' after the configuration file "
                                   "'velmor.ini'; options come first"),
            (["nofile.ini", "--bogus"], "velmor: unknown option '--bogus'"),
        ]
        for arguments, first_line in cases:
            with self.subTest(arguments=arguments):
                result = self.dir.run(arguments)
                self.assertEqual(result.exit_code, 2)
                self.assertEqual(result.stdout, b"")
                lines = error_lines(result)
                self.assertEqual(len(lines), 2, lines)
                self.assertEqual(lines[0], first_line)
                self.assertTrue(lines[1].startswith("Usage: velmor [OPTIONS] "
                                                    "[CONFIGURATION-FILE]"), lines)
        self.assertEqual(listing(self.dir.path), before)
        self.assertEqual(self.server.connections, 0)

    def test_an_option_is_the_option_even_where_a_file_has_its_name(self):
        for name in ("-n", "--verbose"):
            self.dir.write(name, config())
        before = listing(self.dir.path)
        result = self.dir.run(["-n"])  # a dry run of velmor.ini, not the file "-n"
        self.assertTrue(any(line.startswith("would add ") for line in result.lines),
                        result.lines)
        self.assertNotIn("Use INI-File -n", result.lines)
        self.assertEqual(listing(self.dir.path), before)
        result = self.dir.run(["-n", "--verbose"])
        self.assertNotIn("Use INI-File --verbose", result.lines)
        self.assertIn(b"velmor: home directory", result.stderr)
        # Such a file is named through its directory; other names that start
        # with "-" still name an existing file.
        self.dir.write("-x", config())
        for name in ("./-n", "-x"):
            with self.subTest(name=name):
                result = self.dir.run([name])
                self.assertEqual(result.lines, ["Use INI-File " + name,
                                                "No MyIPUrl is set. Update aborted."])
                self.assertEqual((result.exit_code, result.stderr), (8, b""))

    def test_other_arguments_keep_the_default_configuration(self):
        result = self.dir.run(["nofile.ini", "extra"])
        self.assertEqual(result.lines, ["No DNSServer is set. Update aborted."])
        self.assertEqual(result.exit_code, 7)
        self.assertIn("configuration file 'nofile.ini' not found", result.stderr.decode())

    def test_version_names_the_tls_library_and_help_lists_everything(self):
        result = self.dir.run(["--version"])
        self.assertEqual(result.exit_code, 0)
        self.assertRegex(result.lines[1], r"^OpenSSL 3\.\d+\.\d+.* \((linked into the program"
                                          r"|libssl\.so(\.3)?)\)$")
        result = self.dir.run(["-n", "--help"])
        self.assertEqual(result.exit_code, 0)
        text = result.stdout.decode(errors="replace")
        for part in ("--dry-run", "-n,", "--verbose", "-v,", "--help", "--version", "-V,",
                     "MyIPv6Url", "VELMOR_HOME", "SSL_CERT_FILE", "SSL_CERT_DIR"):
            self.assertIn(part, text)
        for code in (0, 1, 2, 6, 7, 8, 9, 11, 19):
            self.assertRegex(text, r"\b%d  \S" % code)
        # A run whose first host was updated and whose last was current exits 1.
        self.assertRegex(text, r"\b0  the last host handled was updated")
        self.assertRegex(text, r"\b1  the last host handled was current")
        # Every key of a host in the configuration reference.
        for key in per_host_keys():
            self.assertRegex(text, r"\b%s<n>\s" % key)
        self.assertEqual(self.server.connections, 0)


def per_host_keys():
    """The keys of host n (written Key*n*) of docs/configuration.md's table."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs",
                        "configuration.md")
    with open(path, encoding="utf-8") as f:
        keys = re.findall(r"^\| Hosts \| (\w+)\*n\* \|", f.read(), re.MULTILINE)
    assert len(keys) >= 5, keys
    return keys


if __name__ == "__main__":
    import unittest
    unittest.main()
