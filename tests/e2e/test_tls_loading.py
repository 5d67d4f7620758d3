"""The TLS library is loaded by the first https fetch, and only then.

The program is not linked against libssl and libcrypto; it opens them when it
makes its first TLS context. A trace of the files a run opens shows which runs
map them. Each run stops after the public-address fetch (no DNS server set,
exit code 7), so one loopback server is all a run needs.
"""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

from harness import WINDOWS, TlsProgramTestCase, config, fixed, response

PUBLIC = "203.0.113.7"
NO_DNS_SERVER = ["No DNSServer is set. Update aborted."]
LIBRARY_OPEN = re.compile(r'open(at)?\(.*"([^"]*/)?(libssl|libcrypto)\.so[^"]*".* = (-?\d+)')


def strace_problem():
    """Why file opens cannot be traced here, or None when they can."""
    if shutil.which("strace") is None:
        return "strace is not installed"
    try:
        probe = subprocess.run(["strace", "-f", "-qq", "-e", "trace=open,openat", "-o",
                                os.devnull, "true"], stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=30)
    except (OSError, subprocess.TimeoutExpired) as error:
        return "strace cannot run: %s" % error
    if probe.returncode != 0:
        return "strace cannot trace here: %s" % probe.stderr.decode(errors="replace").strip()
    return None


@unittest.skipIf(WINDOWS, "SKIPPED-ALL: the Windows program has OpenSSL linked in")
class TlsLoading(TlsProgramTestCase):

    def trust_env(self):
        return {"SSL_CERT_FILE": self.certs.ca_cert, "SSL_CERT_DIR": self.certs.dir}

    def configure(self, myip):
        self.dir.write("velmor.ini", config(myip_url=myip.url(), dns_server=""))

    def traced_run(self, env):
        """Runs the program under strace; returns the result and the successful
        opens of the TLS library's files (their names)."""
        problem = strace_problem()
        if problem:
            self.skipTest("cannot trace file opens: " + problem)
        trace = os.path.join(self.dir.path, "opens.trace")
        # LeakSanitizer cannot work in a traced process (it needs ptrace itself)
        # and would fail a sanitizer build's run; leaks are checked untraced.
        process_env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8",
                       "ASAN_OPTIONS": "detect_leaks=0"}
        process_env.update(env)
        completed = subprocess.run(
            ["strace", "-f", "-qq", "-e", "trace=open,openat", "-o", trace, self.dir.program],
            cwd=self.dir.path, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, timeout=60, env=process_env)
        with open(trace, encoding="utf-8", errors="replace") as f:
            text = f.read()
        os.remove(trace)
        # The trace saw the run at all: the configuration was opened.
        self.assertIn("velmor.ini", text)
        opened = [m.group(3) for m in map(LIBRARY_OPEN.search, text.splitlines())
                  if m and int(m.group(4)) >= 0]
        lines = completed.stdout.decode("utf-8", errors="replace").splitlines()
        self.assertEqual(completed.stderr, b"")
        return completed.returncode, lines, opened

    def test_http_only_run_never_opens_the_tls_library(self):
        myip = self.http(fixed(response(body=PUBLIC)))
        self.configure(myip)
        code, lines, opened = self.traced_run(self.trust_env())
        self.assertEqual((code, lines[-1:]), (7, NO_DNS_SERVER))
        self.assertEqual(len(myip.requests), 1)
        self.assertEqual(opened, [])

    def test_https_fetch_opens_the_tls_library(self):
        myip = self.http(fixed(response(body=PUBLIC)), tls_context=self.certs.server_context())
        self.configure(myip)
        code, lines, opened = self.traced_run(self.trust_env())
        self.assertEqual((code, lines[-1:]), (7, NO_DNS_SERVER))
        self.assertEqual(len(myip.requests), 1)
        self.assertEqual(sorted(set(opened)), ["libcrypto", "libssl"])

    def test_library_that_cannot_be_loaded_is_a_tls_error(self):
        # Files of the library's names that are no libraries, found first by
        # the loader, for the proper name and for the fallback alike.
        broken = tempfile.mkdtemp(prefix="velmor-broken-ssl-")
        self.addCleanup(shutil.rmtree, broken, True)
        for name in ("libssl.so.3", "libssl.so"):
            with open(os.path.join(broken, name), "w") as f:
                f.write("not a library\n")
        myip = self.http(fixed(response(body=PUBLIC)), tls_context=self.certs.server_context())
        self.configure(myip)
        env = dict(self.trust_env(), LD_LIBRARY_PATH=broken)
        result = self.dir.run(env=env)
        self.assertEqual(result.exit_code, 6)
        self.assertEqual(result.lines[-2], "Finished with errors")
        self.assertRegex(result.lines[-1], r"^EIdOSSLConnectError: TLS library could not be "
                                           r"loaded: " + re.escape(broken) + r"/libssl\.so\.3: ")
        self.assertEqual(myip.requests, [])
        self.assertEqual(myip.tls_handshakes, 0)


if __name__ == "__main__":
    unittest.main()
