"""What a run tells others through its [Events] keys: a program per host
event, ping and webhook requests to loopback servers (plain and https with
the test CA), and the metrics file, read with a strict reader of the text
exposition format. Without [Events] keys every byte stays as it was."""

import json
import os
import re
import signal
import stat
import subprocess
import time
import unittest

from harness import (WINDOWS, ProgramDir, ProgramTestCase, TestCertificates, address_table, ini,
                     response)

DNS_ADDRESS = "127.0.0.33"  # one loopback address per test file
PUBLIC = "203.0.113.7"
OLD = "198.51.100.1"
PASSWORD = "s3cret-pass"
CHECK_ID = "0f3c9a52-check-id"

POSIX_ONLY = unittest.skipIf(WINDOWS, "the hook fixtures are shell scripts")


# ---------------------------------------------------------------------------
# A strict reader of the Prometheus text exposition format (version 0.0.4)

METRIC_NAME = r"[a-zA-Z_:][a-zA-Z0-9_:]*"
LABEL_NAME = r"[a-zA-Z_][a-zA-Z0-9_]*"
LABEL_VALUE = r'"(?:[^"\\\n]|\\[\\"n])*"'
SAMPLE = re.compile(r"^(%s)(?:\{((?:%s=%s)(?:,%s=%s)*)?\})? (\S+)(?: (-?\d+))?$"
                    % (METRIC_NAME, LABEL_NAME, LABEL_VALUE, LABEL_NAME, LABEL_VALUE))
LABEL = re.compile(r"(%s)=(%s)" % (LABEL_NAME, LABEL_VALUE))
TYPES = {"counter", "gauge", "histogram", "summary", "untyped"}


def unescape_label(quoted):
    inner = quoted[1:-1]
    return re.sub(r"\\(.)", lambda m: {"n": "\n"}.get(m.group(1), m.group(1)), inner)


def parse_metrics(data):
    """{(name, ((label, value), ...)): float}; raises ValueError at the first
    line that the format does not allow, a TYPE after its samples, a family
    whose samples are not together, or a series given twice."""
    text = data.decode("utf-8")
    if text and not text.endswith("\n"):
        raise ValueError("the last line has no line end")
    samples, types, finished, current = {}, {}, set(), None
    for number, line in enumerate(text.split("\n")[:-1], 1):
        if line.startswith("#"):
            parts = line.split(" ", 3)
            if len(parts) >= 3 and parts[1] in ("HELP", "TYPE"):
                if not re.fullmatch(METRIC_NAME, parts[2]):
                    raise ValueError("line %d: bad name" % number)
                if parts[1] == "TYPE":
                    if len(parts) != 4 or parts[3] not in TYPES or parts[2] in types:
                        raise ValueError("line %d: bad or repeated TYPE" % number)
                    if parts[2] in finished or parts[2] == current:
                        raise ValueError("line %d: TYPE after samples" % number)
                    types[parts[2]] = parts[3]
            continue
        if not line.strip():
            continue
        match = SAMPLE.match(line)
        if not match:
            raise ValueError("line %d is no sample: %r" % (number, line))
        name, labels_text, value = match.group(1), match.group(2), match.group(3)
        float(value)  # raises for anything but a number
        if name != current:
            if name in finished:
                raise ValueError("line %d: samples of %s apart" % (number, name))
            if current:
                finished.add(current)
            current = name
        labels = tuple(sorted((k, unescape_label(v)) for k, v in LABEL.findall(labels_text or "")))
        if len({k for k, _ in labels}) != len(labels):
            raise ValueError("line %d: a label twice" % number)
        if (name, labels) in samples:
            raise ValueError("line %d: a series twice" % number)
        samples[(name, labels)] = float(value)
    return samples


class MetricsReaderTest(unittest.TestCase):
    """The reader itself refuses what the format does not allow."""

    def test_refuses_malformed_text(self):
        for text in [b"a 1", b"a{b=\"x} 1\n", b"a{b=\"\\x\"} 1\n", b"a one\n", b"1a 1\n",
                     b"a 1\na 2\n", b"a 1\nb 1\na 2\n", b"a 1\n# TYPE a gauge\n",
                     b"# TYPE a meter\na 1\n", b'a{b="x",b="y"} 1\n']:
            with self.subTest(text=text):
                with self.assertRaises(ValueError):
                    parse_metrics(text)
        self.assertEqual(parse_metrics(b'# TYPE a gauge\na{b="q\\"\\\\\\n"} 1.5\n'),
                         {("a", (("b", 'q"\\\n'),)): 1.5})


# ---------------------------------------------------------------------------


class EventsCase(ProgramTestCase):
    """A public-address service, a provider that answers by host name, and DNS
    on loopback. a.example.org and c.example.org are at OLD, b.example.org is
    current; hooks, pings, webhooks and metrics as each test configures."""

    def setUp(self):
        super().setUp()
        self.myip = self.http(lambda request: response(body=PUBLIC))
        self.answers = {"a.example.org": "good " + PUBLIC, "c.example.org": "badauth"}
        self.provider = self.http(self.answer_update)
        self.dns_table = {"a.example.org": OLD, "b.example.org": PUBLIC, "c.example.org": OLD}
        self.dns(address_table(self.dns_table), DNS_ADDRESS)

    def answer_update(self, request):
        host = re.search(r"hostname=([^&]*)", request.target).group(1)
        return response(body=self.answers.get(host, "good " + PUBLIC))

    def configure(self, events=None, hosts=("a.example.org",), directory=None):
        host_keys = {"Passwd": PASSWORD, "Count": str(len(hosts))}
        for number, host in enumerate(hosts):
            host_keys["Host%d" % number] = host
        sections = dict(
            Dyndns={"UpdateUrl": self.provider.url("/nic/update?hostname=%HOST%&myip=%IP%")},
            Hosts=host_keys, Network={"MyIPUrl": self.myip.url(), "DNSServer": DNS_ADDRESS},
            Misc={"LogUpdates": "0", "Force": "0"})
        if events is not None:
            sections["Events"] = events
        return (directory or self.dir).write("velmor.ini", ini(**sections))

    def stderr_lines(self, result):
        text = result.stderr.decode("utf-8", errors="replace").replace("\r\n", "\n")
        return [line for line in text.split("\n") if line]

    def hook(self, body, name="hook.sh"):
        return self.dir.write(name, "#!/bin/sh\n" + body, mode=0o755)

    def recording_hook(self):
        """A hook that appends its arguments and whole environment to
        record.txt, one block per call."""
        record = os.path.join(self.dir.path, "record.txt")
        return self.hook('{ echo "args:$#:$*"; env | sort; echo "--"; } >> "%s"\n'
                         'echo "hook output"\nexit 1\n' % record), record

    def calls(self, record):
        if not os.path.exists(record):
            return []
        with open(record) as f:
            blocks = f.read().split("--\n")[:-1]
        calls = []
        for block in blocks:
            lines = block.strip("\n").split("\n")
            env = dict(line.split("=", 1) for line in lines[1:] if "=" in line)
            calls.append((lines[0], {k: v for k, v in env.items() if k.startswith("VELMOR_")},
                          block))
        return calls


@POSIX_ONLY
class Hooks(EventsCase):

    def test_each_event_once_with_its_facts_and_no_secret(self):
        hook, record = self.recording_hook()
        self.configure({"Exec": hook}, hosts=("a.example.org", "b.example.org", "c.example.org"))
        first = self.dir.run()
        self.assertEqual(first.exit_code, 11)
        self.assertIn(b"hook output", first.stderr)
        self.assertNotIn(b"hook output", first.stdout)
        calls = self.calls(record)
        base = {"VELMOR_ADDRESS": PUBLIC, "VELMOR_ADDRESS6": "", "VELMOR_PREVIOUS": OLD,
                "VELMOR_PREVIOUS6": "", "VELMOR_EXIT": "11"}
        self.assertEqual([(args, env) for args, env, _ in calls], [
            ("args:1:updated", dict(base, VELMOR_EVENT="updated", VELMOR_HOST="a.example.org",
                                    VELMOR_ANSWER="good " + PUBLIC)),
            ("args:1:refused", dict(base, VELMOR_EVENT="refused", VELMOR_HOST="c.example.org",
                                    VELMOR_ANSWER="badauth")),
        ])
        for _, _, block in calls:
            self.assertNotIn(PASSWORD, block)
            self.assertNotIn("/nic/update", block)
            self.assertNotIn(str(self.provider.port), block)

        # The next run withholds c.example.org: reported once, by that run only.
        self.dns_table["a.example.org"] = PUBLIC
        os.remove(record)
        second = self.dir.run()
        self.assertEqual([(args, env["VELMOR_HOST"]) for args, env, _ in self.calls(record)],
                         [("args:1:held", "c.example.org")])
        self.assertEqual(self.calls(record)[0][1]["VELMOR_EXIT"], str(second.exit_code))
        os.remove(record)
        self.dir.run()
        self.assertEqual(self.calls(record), [])

    def test_provider_answers_by_event(self):
        """A provider profile's answers: understood ones by their word, one
        that its rules do not read (exit 10) as a refusal."""
        hook, record = self.recording_hook()
        cases = [("OK", 0, "updated"), ("KO", 11, "refused"), ("<html>busy</html>", 10, "refused")]
        for answer, exit_code, event in cases:
            with self.subTest(answer):
                self.dir.forget_state()
                if os.path.exists(record):
                    os.remove(record)
                self.answers["a.example.org"] = answer
                self.dir.write("velmor.ini", ini(
                    Hosts={"Count": "1", "Host0": "a.example.org", "Pass0": PASSWORD,
                           "Provider0": "duckdns"},
                    Network={"MyIPUrl": self.myip.url(), "DNSServer": DNS_ADDRESS},
                    Misc={"LogUpdates": "0", "Force": "0"},
                    Events={"Exec": hook},
                    **{"Provider:duckdns": {"Url": self.provider.url(
                        "/update?hostname=%HOST%&token=%PASS%&ip=%IP%")}}))
                result = self.dir.run()
                self.assertEqual(result.exit_code, exit_code, result.stdout)
                [(args, env, block)] = self.calls(record)
                self.assertEqual((args, env["VELMOR_ANSWER"]), ("args:1:" + event, answer))
                self.assertNotIn(PASSWORD, block)

    def test_the_run_is_the_same_with_a_hook_as_without(self):
        hook, _ = self.recording_hook()
        other = ProgramDir()
        self.addCleanup(other.remove)
        self.configure({"Exec": hook}, directory=self.dir)
        self.configure(None, directory=other)
        with_hook, without = self.dir.run(), other.run()
        self.assertEqual((with_hook.exit_code, with_hook.stdout),
                         (without.exit_code, without.stdout))

    def test_error_event_has_no_host(self):
        hook, record = self.recording_hook()
        self.myip.stop()  # the public address cannot be fetched: exit 6
        self.configure({"Exec": hook})
        result = self.dir.run()
        self.assertEqual(result.exit_code, 6)
        self.assertEqual([(args, env["VELMOR_HOST"], env["VELMOR_EXIT"])
                          for args, env, _ in self.calls(record)], [("args:1:error", "", "6")])

    def test_a_hook_past_its_limit_is_killed_with_its_child(self):
        pid_file = os.path.join(self.dir.path, "child.pid")
        hook = self.hook('sleep 120 &\necho $! > "%s"\nwait\n' % pid_file)
        self.configure({"Exec": hook})
        # The run's standard error reaches its end only when the hook and its
        # child, which hold it open, are both gone: run() would time out.
        result = self.dir.run(timeout=60)
        self.assertEqual(result.exit_code, 0)
        self.assertEqual(self.stderr_lines(result), [
            "velmor: Exec program '%s' was killed after 10 s for the event updated "
            "(a.example.org)" % hook])
        with open(pid_file) as f:
            child = int(f.read())
        self.assertFalse(process_alive(child))

    def test_a_hook_ends_with_the_run_deadline(self):
        hook = self.hook("sleep 120 &\nwait\n")
        path = self.configure({"Exec": hook})
        with open(path) as f:
            text = f.read().replace("Force=0\n", "Force=0\nRunSeconds=3\n")
        with open(path, "w") as f:
            f.write(text)
        result = self.dir.run(timeout=60)
        self.assertEqual(result.exit_code, 0)
        [line] = self.stderr_lines(result)
        self.assertRegex(line, r"^velmor: Exec program '%s' was killed after [1-3] s for the "
                         r"event updated \(a.example.org\)$" % re.escape(hook))

    def test_a_stop_of_the_run_ends_its_hook(self):
        started = os.path.join(self.dir.path, "started")
        hook = self.hook('touch "%s"\nsleep 120 &\nwait\n' % started)
        self.configure({"Exec": hook})
        process = subprocess.Popen([self.dir.program], cwd=self.dir.path,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE,
                                   env={"PATH": os.environ.get("PATH", "/usr/bin:/bin")})
        try:
            for _ in range(300):
                if os.path.exists(started):
                    break
                time.sleep(0.05)
            process.send_signal(signal.SIGTERM)
            _, stderr = process.communicate(timeout=30)
        finally:
            if process.poll() is None:
                process.kill()
                process.communicate()
        self.assertEqual(process.returncode, 0)
        self.assertEqual(stderr.decode().splitlines(), [
            "velmor: Exec program '%s' was killed for the event updated (a.example.org): "
            "the run was stopped" % hook])

    def test_a_hook_that_cannot_start_is_one_line(self):
        plain = self.dir.write("plain.sh", "#!/bin/sh\nexit 0\n", mode=0o644)
        missing = os.path.join(self.dir.path, "missing.sh")
        cases = [(missing, "No such file or directory"), (plain, "Permission denied")]
        for path, reason in cases:
            with self.subTest(path=path):
                self.dir.forget_state()
                self.configure({"Exec": path}, hosts=("a.example.org", "c.example.org"))
                result = self.dir.run()
                self.assertEqual(result.exit_code, 11)
                self.assertEqual(self.stderr_lines(result), [
                    'velmor: Host1 (c.example.org) is now held after "badauth": later runs send '
                    'nothing for it until its settings change or Force=1 is set',
                    "velmor: Exec program '%s' cannot be started: %s" % (path, reason)])

    def test_a_dry_run_says_what_it_would_run_and_send(self):
        hook, record = self.recording_hook()
        metrics = os.path.join(self.dir.path, "velmor.prom")
        pings = self.http(lambda request: response(body="OK"))
        self.configure({"Exec": hook, "PingUrl": pings.url("/ping/" + CHECK_ID),
                        "WebhookUrl": pings.url("/hook/" + CHECK_ID), "MetricsFile": metrics})
        result = self.dir.run(["--dry-run"])
        self.assertEqual(result.exit_code, 0)
        base = "http://127.0.0.1:%d/***" % pings.port
        self.assertEqual(result.lines[-4:-2], [
            "would write the metrics to " + metrics,
            "would run: %s updated (a.example.org)" % hook])
        self.assertRegex(result.lines[-2], r"^would send: POST %s \(application/json, \d+ "
                         r"octets\)$" % re.escape(base))
        self.assertEqual(result.lines[-1], "would send: GET " + base)
        self.assertEqual(self.calls(record), [])
        self.assertEqual(pings.requests, [])
        self.assertFalse(os.path.exists(metrics))
        self.assertNotIn(CHECK_ID.encode(), result.stdout + result.stderr)


@unittest.skipUnless(WINDOWS, "the hook fixture is a Windows batch file")
class WindowsHooks(EventsCase):
    """The same hook as a batch file, which velmor.exe starts in a job object."""

    def test_each_event_once_with_its_facts(self):
        record = os.path.join(self.dir.path, "record.txt")
        hook = self.dir.write("hook.cmd", "@echo off\r\n"
                              "echo args:%*>>\"%~dp0record.txt\"\r\n"
                              "set VELMOR_>>\"%~dp0record.txt\"\r\n"
                              "echo -->>\"%~dp0record.txt\"\r\n")
        self.configure({"Exec": windows_path(hook)},
                       hosts=("a.example.org", "b.example.org", "c.example.org"))
        result = self.dir.run()
        self.assertEqual(result.exit_code, 11)
        with open(record, "rb") as f:
            blocks = f.read().decode("cp1252").replace("\r\n", "\n").split("--\n")[:-1]
        calls = []
        for block in blocks:
            lines = block.strip("\n").split("\n")
            env = dict(line.split("=", 1) for line in lines[1:])
            self.assertNotIn(PASSWORD, block)
            calls.append((lines[0], env.get("VELMOR_HOST"), env.get("VELMOR_ADDRESS"),
                          env.get("VELMOR_PREVIOUS"), env.get("VELMOR_EXIT")))
        self.assertEqual(calls, [("args:updated", "a.example.org", PUBLIC, OLD, "11"),
                                 ("args:refused", "c.example.org", PUBLIC, OLD, "11")])


def windows_path(path):
    """The Windows name of a file under Wine's drive Z:."""
    return "Z:" + path.replace("/", "\\")


def process_alive(pid):
    """True while `pid` runs; a zombie waiting for its parent counts as gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


class PingsAndWebhooks(EventsCase):

    def setUp(self):
        super().setUp()
        self.receiver = self.http(lambda request: response(body="OK"))

    def test_ping_urls_by_exit_code(self):
        ping = self.receiver.url("/ping/" + CHECK_ID)
        cases = [
            ("success", ("a.example.org",), {"PingUrl": ping}, "/ping/%s" % CHECK_ID),
            ("nothing to do", ("b.example.org",), {"PingUrl": ping + "?rc=%EXIT%"},
             "/ping/%s?rc=1" % CHECK_ID),
            ("failure appends /fail", ("c.example.org",), {"PingUrl": ping + "/?rc=%exit%"},
             "/ping/%s/fail?rc=11" % CHECK_ID),
            ("failure URL", ("c.example.org",),
             {"PingUrl": ping, "PingFailUrl": self.receiver.url("/down/%EXIT%")}, "/down/11"),
        ]
        for name, hosts, keys, target in cases:
            with self.subTest(name):
                self.dir.forget_state()
                before = len(self.receiver.requests)
                self.configure(keys, hosts=hosts)
                result = self.dir.run()
                # Only the refused host's hold is said on standard error.
                self.assertEqual([line for line in self.stderr_lines(result)
                                  if " is now held after " not in line], [])
                sent = self.receiver.requests[before:]
                self.assertEqual([r.request_line for r in sent], ["GET %s HTTP/1.1" % target])
                self.assertIsNone(sent[0].header("Authorization"))

    def test_webhook_json_body(self):
        self.configure({"WebhookUrl": self.receiver.url("/hook/" + CHECK_ID)},
                       hosts=("a.example.org", "b.example.org", "c.example.org"))
        result = self.dir.run()
        self.assertEqual(result.exit_code, 11)
        [request] = self.receiver.requests
        self.assertEqual(request.request_line, "POST /hook/%s HTTP/1.1" % CHECK_ID)
        self.assertEqual(request.header("Content-Type"), "application/json")
        self.assertIsNone(request.header("Authorization"))
        body = json.loads(request.body)
        self.assertRegex(body.pop("time"), r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
        self.assertRegex(body.pop("version"), r"^\d+\.\d+\.\d+$")
        host = {"address": PUBLIC, "address6": "", "previous": OLD, "previous6": ""}
        self.assertEqual(body, {"exit": 11, "events": [
            dict(host, host="a.example.org", event="updated", answer="good " + PUBLIC),
            dict(host, host="c.example.org", event="refused", answer="badauth"),
        ]})
        self.assertNotIn(PASSWORD.encode(), request.raw + request.body)

    def test_webhook_templates(self):
        url = self.receiver.url("/hook")
        cases = [
            ("text", {"WebhookBody": "%SUMMARY% (exit %EXIT%)", "WebhookType": "text"},
             "text/plain; charset=utf-8",
             lambda body: self.assertEqual(body.decode(), "a.example.org updated %s\n"
                                           "c.example.org refused %s (exit 11)" % (PUBLIC, PUBLIC))),
            ("json", {"WebhookBody": '{"content":"%SUMMARY%","code":%EXIT%}'}, "application/json",
             lambda body: self.assertEqual(json.loads(body), {
                 "content": "a.example.org updated %s\nc.example.org refused %s" % (PUBLIC, PUBLIC),
                 "code": 11})),
        ]
        for name, keys, content_type, check in cases:
            with self.subTest(name):
                self.dir.forget_state()
                before = len(self.receiver.requests)
                self.configure(dict(keys, WebhookUrl=url),
                               hosts=("a.example.org", "b.example.org", "c.example.org"))
                self.dir.run()
                [request] = self.receiver.requests[before:]
                self.assertEqual(request.header("Content-Type"), content_type)
                check(request.body)

    def test_the_verbose_trace_shows_no_more_of_the_urls_than_their_host(self):
        self.configure({"WebhookUrl": self.receiver.url("/hook/" + CHECK_ID),
                        "PingUrl": self.receiver.url("/ping?key=" + CHECK_ID)})
        result = self.dir.run(["--verbose"])
        self.assertEqual(result.exit_code, 0)
        self.assertEqual(len(self.receiver.requests), 2)
        self.assertIn(b"> POST /*** HTTP/1.1", result.stderr)
        self.assertIn(b"> GET /*** HTTP/1.1", result.stderr)
        self.assertNotIn(CHECK_ID.encode(), result.stderr + result.stdout)

    def test_no_webhook_without_an_event(self):
        self.configure({"WebhookUrl": self.receiver.url("/hook")}, hosts=("b.example.org",))
        result = self.dir.run()
        self.assertEqual((result.exit_code, self.receiver.requests), (1, []))

    def test_servers_that_never_answer_or_refuse(self):
        silent = self.http(lambda request: (b"", "stall"))
        failing = self.http(lambda request: response(status=500, body="no"))
        cases = [
            ("silent", silent, "EIdReadTimeout"),
            ("status 500", failing, "EIdHTTPProtocolException: HTTP/1.1 500 Internal Server Error"),
        ]
        for name, server, error in cases:
            with self.subTest(name):
                self.dir.forget_state()
                self.configure({"WebhookUrl": server.url("/hook/" + CHECK_ID),
                                "PingUrl": server.url("/ping/" + CHECK_ID)})
                started = time.monotonic()
                result = self.dir.run(timeout=60)
                self.assertLess(time.monotonic() - started, 45)  # bounded, not a figure
                self.assertEqual(result.exit_code, 0)
                lines = self.stderr_lines(result)
                self.assertEqual(len(lines), 2, lines)
                for line, key in zip(lines, ["WebhookUrl", "PingUrl"]):
                    self.assertTrue(line.startswith(
                        "velmor: %s request to 127.0.0.1 failed: %s" % (key, error)), line)
                self.assertNotIn(CHECK_ID.encode(), result.stderr + result.stdout)


class HttpsEvents(EventsCase):

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.certs = TestCertificates()
        cls.other_certs = TestCertificates()

    @classmethod
    def tearDownClass(cls):
        cls.certs.remove()
        cls.other_certs.remove()
        super().tearDownClass()

    def test_webhook_and_ping_over_https_with_the_run_trust_store(self):
        receiver = self.http(lambda request: response(body="OK"),
                             tls_context=self.certs.server_context())
        self.configure({"WebhookUrl": receiver.url("/hook/" + CHECK_ID),
                        "PingUrl": receiver.url("/ping/" + CHECK_ID)})
        for name, certs, lines in [
                ("trusted", self.certs, []),
                ("untrusted", self.other_certs, ["WebhookUrl", "PingUrl"])]:
            with self.subTest(name):
                self.dir.forget_state()
                before = len(receiver.requests)
                result = self.dir.run(env={"SSL_CERT_FILE": certs.ca_cert,
                                           "SSL_CERT_DIR": certs.dir})
                self.assertEqual(result.exit_code, 0)
                got = self.stderr_lines(result)
                self.assertEqual([line.split(" ")[1] for line in got], lines, got)
                sent = [r.request_line.split(" ")[0] for r in receiver.requests[before:]]
                self.assertEqual(sent, [] if lines else ["POST", "GET"])


class Metrics(EventsCase):

    def metrics(self, path):
        with open(path, "rb") as f:
            return parse_metrics(f.read())

    def test_metrics_file_parses_and_holds_each_host(self):
        path = os.path.join(self.dir.path, "velmor.prom")
        self.configure({"MetricsFile": path},
                       hosts=("a.example.org", "b.example.org", "c.example.org"))
        before = time.time()
        result = self.dir.run()
        self.assertEqual(result.exit_code, 11)
        samples = self.metrics(path)
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o644 if not WINDOWS else
                         stat.S_IMODE(os.stat(path).st_mode))
        run_time = samples.pop(("velmor_last_run_timestamp_seconds", ()))
        self.assertGreaterEqual(run_time, int(before))
        self.assertGreaterEqual(samples.pop(("velmor_last_run_duration_seconds", ())), 0)
        answer_times = {labels: samples.pop((name, labels)) for name, labels in list(samples)
                        if name == "velmor_host_last_update_timestamp_seconds"}
        self.assertEqual(set(answer_times), {(("host", "a.example.org"),),
                                             (("host", "c.example.org"),)})
        h = lambda name: (("host", name),)
        self.assertEqual(samples, {
            ("velmor_last_run_exit_code", ()): 11,
            ("velmor_host_last_answer_info", (("answer", "good"), ("host", "a.example.org"))): 1,
            ("velmor_host_last_answer_info", (("answer", "badauth"), ("host", "c.example.org"))): 1,
            ("velmor_host_held", h("a.example.org")): 0,
            ("velmor_host_held", h("b.example.org")): 0,
            ("velmor_host_held", h("c.example.org")): 0,
            ("velmor_host_current", h("a.example.org")): 0,
            ("velmor_host_current", h("b.example.org")): 1,
            ("velmor_host_current", h("c.example.org")): 0,
        })
        # The next run: c is held, its answer stays the one that holds it.
        inode = os.stat(path).st_ino
        self.dir.run()
        samples = self.metrics(path)
        self.assertEqual(samples[("velmor_host_held", h("c.example.org"))], 1)
        self.assertEqual(samples[("velmor_host_last_answer_info",
                                  (("answer", "badauth"), ("host", "c.example.org")))], 1)
        if not WINDOWS:
            self.assertNotEqual(os.stat(path).st_ino, inode)  # replaced, not rewritten
        self.assertEqual(sorted(os.listdir(self.dir.path)),
                         ["velmor", "velmor.ini", "velmor.prom", "velmor.state",
                          "velmor.state.key"] if not WINDOWS
                         else sorted(os.listdir(self.dir.path)))

    def test_label_values_are_escaped(self):
        name = 'q"uo\\te.example.org'
        self.dns_table[name] = PUBLIC
        path = os.path.join(self.dir.path, "velmor.prom")
        self.configure({"MetricsFile": path}, hosts=(name,))
        self.dir.run()
        self.assertEqual(self.metrics(path)[("velmor_host_current", (("host", name),))], 1)

    def test_a_failed_write_is_one_line_and_keeps_the_old_file(self):
        folder = os.path.join(self.dir.path, "metrics")
        os.mkdir(folder)
        path = os.path.join(folder, "velmor.prom")
        with open(path, "w") as f:
            f.write("old 1\n")
        # A folder in place of the file's parent: the temporary file cannot be made.
        blocked = os.path.join(path, "velmor.prom")
        self.configure({"MetricsFile": blocked})
        result = self.dir.run()
        self.assertEqual(result.exit_code, 0)
        lines = self.stderr_lines(result)
        self.assertEqual(len(lines), 1, lines)
        self.assertTrue(lines[0].startswith("velmor: MetricsFile: Unable to write to " + blocked),
                        lines[0])
        with open(path) as f:
            self.assertEqual(f.read(), "old 1\n")
        self.assertEqual(os.listdir(folder), ["velmor.prom"])


    @unittest.skipIf(WINDOWS, "POSIX permission bits")
    def test_a_read_only_folder_keeps_the_old_file(self):
        """As root every folder is writable, so the program then runs as an
        account that owns its home but not the metrics folder."""
        folder = os.path.join(self.dir.path, "metrics")
        os.mkdir(folder)
        path = os.path.join(folder, "velmor.prom")
        with open(path, "w") as f:
            f.write("old 1\n")
        self.configure({"MetricsFile": path})
        user = None
        if os.geteuid() == 0:
            user = 65534
            for name in os.listdir(self.dir.path):
                if name != "metrics":
                    os.chown(os.path.join(self.dir.path, name), user, user)
            os.chown(self.dir.path, user, user)
        else:
            os.chmod(folder, 0o555)
        result = self.dir.run(user=user)
        os.chmod(folder, 0o755)
        self.assertEqual(result.exit_code, 0, result.stderr)
        self.assertEqual(self.stderr_lines(result), [
            "velmor: MetricsFile: Unable to write to %s: Permission denied" % path])
        with open(path) as f:
            self.assertEqual(f.read(), "old 1\n")
        self.assertEqual(os.listdir(folder), ["velmor.prom"])


class WithoutEvents(EventsCase):

    def test_every_byte_as_before_without_events_keys(self):
        """An [Events] section whose keys are empty is a run without [Events]:
        the same console, standard error, exit code and configuration file,
        no other file, and the same requests."""
        other = ProgramDir()
        self.addCleanup(other.remove)
        with_section = self.configure({"Exec": "", "PingUrl": "", "MetricsFile": ""},
                                      directory=other)
        plain = self.configure(None)
        with open(plain, "rb") as f:
            plain_text = f.read()
        results = []
        for directory in (self.dir, other):
            before = len(self.provider.requests)
            result = directory.run()
            results.append((result.exit_code, result.stdout, result.stderr,
                            [r.raw for r in self.provider.requests[before:]],
                            sorted(os.listdir(directory.path))))
        self.assertEqual(results[0], results[1])
        with open(plain, "rb") as f:
            self.assertEqual(f.read(), plain_text)
        self.assertEqual(results[0][2], b"")


if __name__ == "__main__":
    unittest.main()
