"""The end of a run that takes too long or is told to stop: the run's own
deadline (150 s, or [Misc] RunSeconds) and SIGTERM, SIGINT and SIGHUP end the
request in progress and start no other; the run ends as an error (exit 6) and
velmor.state keeps what the hosts answered before, so that the next run backs
off where it should and sends the abandoned host again."""

import os
import signal
import subprocess
import time
import unittest

from harness import (WINDOWS, ProgramTestCase, address_table, config, response)

DNS_ADDRESS = "127.0.0.41"  # one loopback address per test file
PUBLIC = "203.0.113.7"
OLD = "198.51.100.1"
FAILED = "Finished with errors"
ABANDONED = "; the request in progress was abandoned."
# A host whose answer starts and then stops coming: the request in progress.
STALLED = (b"HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\ngood", "stall")


def host_of(request):
    target = request.raw.split(b" ", 2)[1].decode()
    return target.split("hostname=", 1)[1].split("&", 1)[0]


@unittest.skipIf(WINDOWS, "POSIX signals")
class RunEnd(ProgramTestCase):
    def setUp(self):
        super().setUp()
        self.dns(address_table({"a.example.org": OLD, "b.example.org": OLD}), DNS_ADDRESS)
        self.myip = self.http(lambda request: response(body=PUBLIC))
        self.stall_b = True
        self.provider = self.http(self.answer)

    def answer(self, request):
        if host_of(request) == "a.example.org":
            return response(body="911")
        return STALLED if self.stall_b else response(body="good " + PUBLIC)

    def hook(self):
        """A hook that records each call in hook-calls.txt; returns that path."""
        record = os.path.join(self.dir.path, "hook-calls.txt")
        self.dir.write("hook.sh", '#!/bin/sh\necho "$*" >> "%s"\n' % record, mode=0o755)
        return record

    def configure(self, extra_misc="", myip_url=None):
        hosts = [{"host": name, "user": "u", "pass": "pw",
                  "url": self.provider.url("/nic/update?hostname=%HOST%&myip=%IP%")}
                 for name in ("a.example.org", "b.example.org")]
        text = config(myip_url=myip_url or self.myip.url(), dns_server=DNS_ADDRESS, hosts=hosts,
                      update_url=self.provider.url("/"))
        if extra_misc:
            text = text.replace("[Misc]\n", "[Misc]\n" + extra_misc + "\n")
        text += "\n[Events]\nExec=%s\n" % os.path.join(self.dir.path, "hook.sh")
        self.dir.write("velmor.ini", text)
        return text

    def sent_to(self, name):
        return sum(host_of(request) == name for request in self.provider.requests)

    def assertEndedWith(self, result, error_line):
        self.assertEqual(result.lines[-2:], [FAILED, error_line], result.lines)
        self.assertEqual(result.exit_code, 6)

    def assertNextRunBacksOffAndSendsTheAbandonedHost(self):
        status = self.dir.run(["--status"])
        self.assertRegex(status.lines[0], r'^Host0 a\.example\.org: .*"911"; no request before ')
        self.assertRegex(status.lines[1], r"^Host1 b\.example\.org: nothing recorded")
        self.stall_b = False
        result = self.dir.run()
        self.assertEqual(result.lines[5], "Host1: good " + PUBLIC, result.lines)
        self.assertEqual(result.exit_code, 19)  # the back-off's code
        self.assertEqual((self.sent_to("a.example.org"), self.sent_to("b.example.org")), (1, 2))

    def test_a_stop_signal_keeps_the_state_of_the_hosts_answered_before(self):
        for signal_number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            name = signal.Signals(signal_number).name
            with self.subTest(signal=name):
                self.dir.forget_state()
                self.provider.requests.clear()
                self.stall_b = True
                record = self.hook()
                if os.path.exists(record):
                    os.remove(record)
                text = self.configure()
                process = subprocess.Popen(
                    [self.dir.program], cwd=self.dir.path, stdin=subprocess.DEVNULL,
                    stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                    env={"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8"})
                try:
                    for _ in range(200):  # until the second host's request is in
                        if self.sent_to("b.example.org") == 1:
                            break
                        time.sleep(0.05)
                    self.assertEqual(self.sent_to("b.example.org"), 1)
                    time.sleep(0.2)  # its answer has begun and stalls
                    process.send_signal(signal_number)
                    stdout, stderr = process.communicate(timeout=15)
                finally:
                    if process.poll() is None:
                        process.kill()
                        process.communicate()
                lines = stdout.decode().splitlines()
                self.assertEqual(lines[-2:], [
                    FAILED, "ERunStopped: The run was stopped (%s)%s" % (name, ABANDONED)],
                    lines)
                self.assertEqual(lines[3], "Host0: 911")
                self.assertEqual(process.returncode, 6, stderr)
                self.assertEqual(self.dir.read("velmor.ini"), text.encode())  # nothing added
                # A stopped run starts no hook.
                self.assertFalse(os.path.exists(record))
                self.assertNextRunBacksOffAndSendsTheAbandonedHost()

    def test_the_run_deadline_ends_the_run_and_keeps_the_state(self):
        record = self.hook()
        text = self.configure("RunSeconds=3")
        result = self.dir.run(timeout=25)
        self.assertEndedWith(result, "ERunDeadline: The run took longer than its 3 s "
                                     "(RunSeconds)" + ABANDONED)
        self.assertEqual(result.lines[3], "Host0: 911")
        # The run's time is used up: no hook is started after it.
        self.assertFalse(os.path.exists(record))
        self.assertEqual(self.dir.read("velmor.ini"), text.encode())
        self.assertNextRunBacksOffAndSendsTheAbandonedHost()

    def test_the_deadline_asks_no_further_address_service(self):
        silent = self.http(lambda request: (b"", "stall"))
        answering = self.http(lambda request: response(body=PUBLIC))
        self.configure("RunSeconds=2", myip_url=silent.url() + " " + answering.url())
        result = self.dir.run(timeout=25)
        self.assertEqual(result.lines, [
            FAILED, "ERunDeadline: The run took longer than its 2 s (RunSeconds)" + ABANDONED])
        self.assertEqual(result.exit_code, 6)
        self.assertEqual((len(silent.requests), len(answering.requests)), (1, 0))
        self.assertEqual(self.provider.requests, [])


if __name__ == "__main__":
    unittest.main()
