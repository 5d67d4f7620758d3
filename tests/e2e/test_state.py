"""The state file velmor.state across runs in one home directory: holds after
refusals, back-off after provider errors, no repeated nochg, Force, refresh,
the User-Agent key, --status, and a first run that is byte for byte the run
without the state. Time passes by editing the times in the file."""

import datetime
import os
import re
import subprocess
import threading
import time
import unittest

from harness import (WINDOWS, ProgramDir, ProgramTestCase, address_table, config, fixed, ini,
                     response, sequence)

DNS_ADDRESS = "127.0.0.23"  # one loopback address per test file
PUBLIC = "203.0.113.7"
NEW_PUBLIC = "203.0.113.8"
OLD = "198.51.100.1"
TIME = r"\d\d\.\d\d\.\d{4} \d\d:\d\d"
ISO_TIME = re.compile(rb"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ")
DEFAULT_AGENT = "Mozilla/3.0 (compatible; Indy Library)"


def age_state(directory, seconds):
    """Moves every time in velmor.state `seconds` into the past."""
    path = os.path.join(directory.path, "velmor.state")
    with open(path, "rb") as f:
        text = f.read()

    def shift(match):
        moment = datetime.datetime.strptime(match.group().decode(), "%Y-%m-%dT%H:%M:%SZ")
        return (moment - datetime.timedelta(seconds=seconds)).strftime(
            "%Y-%m-%dT%H:%M:%SZ").encode()

    with open(path, "wb") as f:
        f.write(ISO_TIME.sub(shift, text))


class StateCase(ProgramTestCase):
    """A public-address service, a provider and a DNS server on loopback;
    host a.example.org at OLD unless a test says otherwise."""

    def setUp(self):
        super().setUp()
        self.public = PUBLIC
        self.myip = self.http(lambda request: response(body=self.public))
        self.answers = ["good " + PUBLIC]
        self.provider = self.http(
            lambda request: response(body=self.answers[min(len(self.provider.requests) - 1,
                                                           len(self.answers) - 1)]))
        self.dns_table = {"a.example.org": OLD, "b.example.org": OLD}
        self.dns(address_table(self.dns_table), DNS_ADDRESS)

    def configure(self, hosts=("a.example.org",), password="secret", misc=None, network=None,
                  force=0, log=0, directory=None, name="velmor.ini"):
        host_keys = {"Passwd": password, "Count": str(len(hosts))}
        for number, host in enumerate(hosts):
            host_keys["Host%d" % number] = host
        misc_keys = {"LogUpdates": str(log), "Force": str(force)}
        misc_keys.update(misc or {})
        network_keys = {"MyIPUrl": self.myip.url(), "DNSServer": DNS_ADDRESS}
        network_keys.update(network or {})
        text = ini(Dyndns={"UpdateUrl": self.provider.url("/nic/update?hostname=%HOST%")},
                   Hosts=host_keys, Network=network_keys, Misc=misc_keys)
        return (directory or self.dir).write(name, text)

    def run_sent(self, *args, **kwargs):
        """Runs the program; returns the result and the number of updates sent."""
        before = len(self.provider.requests)
        result = self.dir.run(*args, **kwargs)
        return result, len(self.provider.requests) - before

    def stderr_text(self, result):
        return result.stderr.decode("utf-8", errors="replace")

    def state(self):
        return self.dir.read("velmor.state")


def head(count=1, public=PUBLIC):
    return ["Own public IP: " + public, "Hosts to update: %d" % count]


def compared(public=PUBLIC, dns=OLD):
    return 'LocalIP: "%s" - HostIP: "%s"' % (public, dns)


class Rules(StateCase):
    def test_refusal_holds_the_host_until_settings_change_or_force(self):
        self.answers = ["badauth"]
        self.configure()
        result, sent = self.run_sent()
        self.assertEqual((result.lines, result.exit_code, sent),
                         (head() + [compared(), "Host0: badauth", "Updateprozess finished"], 11, 1))

        for run in range(2):  # stays held, run after run
            result, sent = self.run_sent()
            self.assertEqual(sent, 0)
            self.assertEqual(result.exit_code, 11)
            self.assertEqual(result.lines[:3], head() + [compared()])
            self.assertRegex(result.lines[3], r'^Host0 a\.example\.org: held since %s after '
                             r'"badauth"; change its settings or set Force=1 to send again$'
                             % TIME)
            self.assertEqual(result.lines[4:], ["Updateprozess finished"])

        # A current host is current as usual; the hold stays.
        self.dns_table["a.example.org"] = PUBLIC
        result, sent = self.run_sent()
        self.assertEqual((result.lines[2:], result.exit_code, sent),
                         (["Host0: IP = Own public IP - No update needed",
                           "Updateprozess finished"], 1, 0))
        self.dns_table["a.example.org"] = OLD
        self.assertEqual(self.run_sent()[1], 0)

        # The user's intervention: a new password.
        self.answers = ["good " + PUBLIC]
        self.configure(password="corrected")
        result, sent = self.run_sent()
        self.assertEqual((result.exit_code, sent), (0, 1))
        self.assertEqual(result.lines[2:], [compared(), "Host0: good " + PUBLIC,
                                            "Updateprozess finished"])
        self.assertNoSecrets(result, "corrected", "secret")
        self.assertNotIn(b"corrected", self.state())
        self.assertNotIn(b"secret", self.state())
        self.assertNotIn(b"/nic/update", self.state())

    def test_new_lines_go_to_the_log_too(self):
        self.answers = ["badauth"]
        self.configure(log=1)
        self.run_sent()
        result, sent = self.run_sent()
        self.assertEqual(sent, 0)
        log = self.dir.read("log.txt").decode("utf-8")
        self.assertIn(result.lines[3] + "\r\n", log)
        self.assertIn("held since", result.lines[3])

    def test_force_sends_held_host_and_ends_the_hold(self):
        self.answers = ["nohost"]
        self.configure()
        self.assertEqual(self.run_sent()[0].exit_code, 14)
        self.answers = ["good " + PUBLIC]
        self.configure(force=1)
        result, sent = self.run_sent()
        # Exactly the console of a forced run without the state.
        self.assertEqual((result.lines, result.exit_code, sent),
                         (head() + [compared(), "Host0: good " + PUBLIC,
                                    "Updateprozess finished"], 0, 1))
        self.answers = ["good " + NEW_PUBLIC]
        self.public = NEW_PUBLIC
        result, sent = self.run_sent()  # Force is off again, and nothing holds
        self.assertEqual((result.exit_code, sent), (0, 1))

    def test_provider_error_backs_off_for_30_minutes(self):
        for answer, code in [("911", 19), ("dnserr", 18)]:
            with self.subTest(answer=answer):
                self.dir.forget_state()
                self.answers = [answer]
                self.configure()
                self.assertEqual(self.run_sent()[0].exit_code, code)
                result, sent = self.run_sent()
                self.assertEqual((result.exit_code, sent), (code, 0))
                self.assertEqual(result.lines[:3], head() + [compared()])
                self.assertRegex(result.lines[3],
                                 r'^Host0 a\.example\.org: backing off after "%s" at '
                                 r'%s; no request before %s$' % (answer, TIME, TIME))
                age_state(self.dir, 29 * 60)
                self.assertEqual(self.run_sent()[1], 0)
                age_state(self.dir, 60)
                self.answers = ["good " + PUBLIC]
                result, sent = self.run_sent()
                self.assertEqual((result.exit_code, sent), (0, 1))

    def test_nochg_is_not_repeated_for_the_same_address(self):
        self.answers = ["nochg " + PUBLIC]
        self.configure()
        result, sent = self.run_sent()
        self.assertEqual((result.exit_code, sent), (1, 1))
        result, sent = self.run_sent()
        self.assertEqual((result.exit_code, sent), (1, 0))
        self.assertEqual(result.lines[:3], head() + [compared()])
        self.assertRegex(result.lines[3], r'^Host0 a\.example\.org: "nochg" for 203\.0\.113\.7 at '
                         r'%s though the DNS server gives 198\.51\.100\.1; not sent again '
                         r'while the public address stays 203\.0\.113\.7; the DNS server may '
                         r'answer from a stale cache or a local view: set DNSAuthoritative=1 or '
                         r'use another DNSServer$' % TIME)
        # Not once a day for ever: a day and a year later it is still not sent.
        for seconds in (24 * 3600, 365 * 24 * 3600):
            age_state(self.dir, seconds)
            result, sent = self.run_sent()
            self.assertEqual((result.exit_code, sent), (1, 0))
            self.assertIn("not sent again while", result.lines[3])
        # A record from a clock that was ahead ends the rule.
        age_state(self.dir, -2 * 365 * 24 * 3600)
        self.assertEqual(self.run_sent()[1], 1)

    def test_new_public_address_after_nochg_is_sent(self):
        self.answers = ["nochg " + PUBLIC]
        self.configure()
        self.run_sent()
        self.public = NEW_PUBLIC
        self.answers = ["good " + NEW_PUBLIC]
        result, sent = self.run_sent()
        self.assertEqual((result.exit_code, sent), (0, 1))
        self.assertEqual(result.lines[2:4], [compared(public=NEW_PUBLIC),
                                             "Host0: good " + NEW_PUBLIC])

    def test_refresh_sends_a_current_host_once_its_entry_is_old(self):
        self.dns_table["a.example.org"] = PUBLIC
        self.configure(misc={"RefreshDays": "1"})
        result, sent = self.run_sent()
        self.assertEqual((result.exit_code, sent), (1, 0))
        # Its count starts now (velmor.exe ends the lines of a new file in CR LF).
        self.assertRegex(self.state(), rb" current - - ")
        written = self.state()
        self.assertEqual(self.run_sent()[1], 0)
        self.assertEqual(self.state(), written)  # a current run writes nothing
        age_state(self.dir, 86400)
        self.answers = ["nochg " + PUBLIC]
        result, sent = self.run_sent()
        self.assertEqual(sent, 1)
        self.assertEqual(result.lines[:2], head())
        self.assertRegex(result.lines[2], r"^Host0 a\.example\.org: last update at %s is older "
                         r"than RefreshDays=1; sent once to keep the host$" % TIME)
        self.assertEqual(result.lines[3:], [compared(dns=PUBLIC), "Host0: nochg " + PUBLIC,
                                            "Updateprozess finished"])
        self.assertEqual(self.run_sent()[1], 0)

    def test_current_run_without_refresh_writes_nothing(self):
        self.dns_table["a.example.org"] = PUBLIC
        self.configure()
        self.assertEqual(self.run_sent()[1], 0)
        self.assertIsNone(self.state())
        self.assertFalse(os.path.exists(os.path.join(self.dir.path, "velmor.state.lock")))

    def test_state_0_sends_every_run_and_keeps_no_file(self):
        self.answers = ["badauth"]
        self.configure(misc={"State": "0"})
        for run in range(3):
            result, sent = self.run_sent()
            self.assertEqual((result.exit_code, sent), (11, 1))
        self.assertIsNone(self.state())
        self.assertNotIn(b"RefreshDays", self.dir.read("velmor.ini"))

    def test_error_records_only_the_hosts_handled_before_it(self):
        self.answers = ["badauth"]
        del self.dns_table["b.example.org"]  # its lookup fails: the run ends with 6
        self.configure(hosts=("a.example.org", "b.example.org"))
        result, sent = self.run_sent()
        self.assertEqual((result.exit_code, sent), (6, 1))
        state = self.state()
        self.assertIn(b"host a.example.org ", state)
        self.assertNotIn(b"b.example.org", state)
        self.dns_table["b.example.org"] = OLD
        self.answers = ["good " + PUBLIC]
        result, sent = self.run_sent()
        self.assertEqual((result.exit_code, sent), (11, 1))  # a held, b sent


class BrokenStateFile(StateCase):
    def test_unusable_file_is_reported_ignored_and_replaced(self):
        self.configure()
        self.run_sent()
        valid = self.state()
        cases = [
            ("garbage", b"\x00\xffnot a state\n", "not a velmor state file"),
            ("newer", valid.replace(b"velmor-state 2", b"velmor-state 7"),
             r"written by a newer version \(format 7\)"),
            ("oversized", valid + b"#" * (1024 * 1024), "larger than 1 MiB"),
        ]
        for name, content, reason in cases:
            with self.subTest(name):
                self.dir.write("velmor.state", content)
                result, sent = self.run_sent()
                self.assertEqual((result.exit_code, sent), (0, 1))
                self.assertEqual(result.lines, head() + [compared(), "Host0: good " + PUBLIC,
                                                         "Updateprozess finished"])
                self.assertRegex(self.stderr_text(result),
                                 r"^velmor: ignoring the state file '.*velmor\.state': %s; it is "
                                 r"replaced on the next write\r?\n$" % reason)
                self.assertTrue(self.state().startswith(b"velmor-state 2\n"))
                self.assertTrue(self.state().endswith(b"end 1\n"))

    def held_pair(self):
        """Two hosts held after badauth; returns the state file's lines."""
        self.answers = ["badauth"]
        self.configure(hosts=("a.example.org", "b.example.org"))
        self.assertEqual(self.run_sent()[1], 2)
        return self.state().split(b"\n")

    def test_a_damaged_line_ends_only_that_hosts_hold(self):
        lines = self.held_pair()
        a_line = next(line for line in lines if line.startswith(b"host a.example.org "))
        escape = a_line.replace(b" badauth ", b" %1B]0;owned%07 ")
        cases = [
            ("a line deleted", [line for line in lines if line != a_line],
             r"line 4 counts 2 entries, the file holds 1", False),
            ("an unknown answer word", [escape if line == a_line else line for line in lines],
             r"line 3 is not a valid entry", False),
            ("the end cut off", [line for line in lines if not line.startswith(b"end ")],
             r"it is cut short \(no end line\)", True),
        ]
        for name, content, reason, a_kept in cases:
            with self.subTest(name):
                self.dir.write("velmor.state", b"\n".join(content))
                status = self.dir.run(["--status"])
                self.assertEqual(status.exit_code, 0)
                self.assertEqual("held until" in status.lines[0], a_kept)
                self.assertIn("held until", status.lines[1])
                self.assertNotIn(b"\x1b", status.stdout + status.stderr)
                self.assertRegex(self.stderr_text(status),
                                 r"^velmor: the state file '.*velmor\.state': %s; those lines "
                                 r"are left out, the other entries stay\r?\n$" % reason)
                result, sent = self.run_sent()
                self.assertEqual((result.exit_code, sent), (11, 0 if a_kept else 1))
                self.assertRegex(result.lines[-2], r"^Host1 b\.example\.org: held since ")
                self.assertNotIn(b"\x1b", result.stdout + result.stderr)
                # The state file's line, and the new hold of a host sent again.
                self.assertEqual(len(result.stderr.splitlines()), 1 if a_kept else 2)
                self.dir.forget_state()
                self.assertEqual(self.run_sent()[1], 2)

    def test_forget_removes_the_entries_of_one_host(self):
        self.held_pair()
        result = self.dir.run(["--forget", "A.example.org"])
        self.assertEqual(result.exit_code, 0)
        self.assertEqual(len(result.lines), 1, result.lines)
        self.assertRegex(result.lines[0], r"^removed from .*velmor\.state: A\.example\.org, sent "
                         r"203\.0\.113\.7 at %s, answer \"badauth\"; held until its settings "
                         r"change or Force=1$" % TIME)
        self.assertNotIn(b"host a.example.org ", self.state())
        self.assertIn(b"host b.example.org ", self.state())
        result = self.dir.run(["--forget", "a.example.org"])
        self.assertEqual(result.exit_code, 1)
        self.assertRegex(result.lines[0], r"velmor\.state holds nothing for a\.example\.org$")
        result, sent = self.run_sent()
        self.assertEqual((result.exit_code, sent), (11, 1))  # a sent again, b held
        result = self.dir.run(["--forget"])
        self.assertEqual(result.exit_code, 2)


class ClockAhead(StateCase):
    def test_records_from_a_clock_that_was_ahead_hold_nothing_back(self):
        for answer, code in [("911", 19), ("nochg " + PUBLIC, 1)]:
            with self.subTest(answer=answer):
                self.dir.forget_state()
                self.answers = [answer]
                self.configure()
                self.assertEqual(self.run_sent()[0].exit_code, code)
                age_state(self.dir, -2 * 365 * 86400)  # the clock was two years ahead
                self.public = NEW_PUBLIC
                self.answers = ["good " + NEW_PUBLIC]
                result, sent = self.run_sent()
                self.assertEqual((result.exit_code, sent), (0, 1))
                self.public = PUBLIC

    def test_refresh_counts_a_record_from_the_future_as_due(self):
        self.dns_table["a.example.org"] = PUBLIC
        self.configure(misc={"RefreshDays": "30"})
        self.run_sent()
        age_state(self.dir, -2 * 365 * 86400)
        self.answers = ["good " + PUBLIC]
        result, sent = self.run_sent()
        self.assertEqual(sent, 1)
        self.assertIn("is older than RefreshDays=30", result.lines[2])


class Propagation(StateCase):
    def test_dns_showing_the_address_from_before_within_its_ttl(self):
        self.configure()
        result, sent = self.run_sent()
        self.assertEqual((result.exit_code, sent), (0, 1))
        self.assertRegex(self.state(), rb" 60 198\.51\.100\.1 - ")  # the TTL and the address
        result, sent = self.run_sent()
        self.assertEqual((result.exit_code, sent), (1, 0))
        self.assertEqual(result.lines[:3], head() + [compared()])
        self.assertRegex(result.lines[3], r"^Host0 a\.example\.org: sent 203\.0\.113\.7 at %s; "
                         r"DNS still shows the address from before \(TTL 60 s\)$" % TIME)
        age_state(self.dir, 61)
        result, sent = self.run_sent()
        self.assertEqual((result.exit_code, sent), (0, 1))
        # A third address is no propagation.
        self.dns_table["a.example.org"] = "192.0.2.9"
        self.assertEqual(self.run_sent()[1], 1)


class ForceNotReset(StateCase):
    @unittest.skipIf(WINDOWS, "the file is made read-only with POSIX mode bits")
    def test_force_that_cannot_be_reset_is_honoured_once(self):
        self.answers = ["badauth"]
        path = self.configure(force=1)
        os.chmod(path, 0o444)
        self.addCleanup(os.chmod, path, 0o644)
        result, sent = self.run_sent()
        self.assertEqual((result.exit_code, sent), (11, 1))
        self.assertIn("Force stays on", self.stderr_text(result))
        for run in range(2):
            result, sent = self.run_sent()
            self.assertEqual((result.exit_code, sent), (11, 0))
            self.assertIn("held since", result.lines[3])
            errors = self.stderr_text(result).splitlines()
            self.assertEqual(len(errors), 2, errors)
            self.assertRegex(errors[1], r"^velmor: Force=1 in '.*velmor\.ini' was honoured at %s "
                             r"and could not be reset; the file is unchanged since, so this run "
                             r"sends as without Force \(edit the file to force again\)$" % TIME)
        # Editing the file is a new Force.
        os.chmod(path, 0o644)
        self.configure(force=1, log=1)
        os.chmod(path, 0o444)
        self.assertEqual(self.run_sent()[1], 1)
        self.assertEqual(self.run_sent()[1], 0)


class StateKey(StateCase):
    def test_the_state_file_alone_cannot_test_a_password(self):
        import hashlib
        import hmac
        import struct
        self.answers = ["badauth"]
        self.configure()
        self.run_sent()
        state = self.state().decode()
        self.assertNotIn("salt", state)
        key_path = os.path.join(self.dir.path, "velmor.state.key")
        if not WINDOWS:
            self.assertEqual(os.stat(key_path).st_mode & 0o777, 0o600)
        with open(key_path, "rb") as f:
            key = bytes.fromhex(f.read().decode().strip())
        fingerprint = re.search(r"^host a\.example\.org ([0-9a-f]{64}) ", state, re.M).group(1)
        fields = [b"a.example.org", self.provider.url("/nic/update?hostname=%HOST%").encode(),
                  b"a.example.org", b"secret"]  # the user name is the host name
        message = b"".join(struct.pack("!Q", len(field)) + field for field in fields)
        # The fingerprint is keyed with the key file's key, and the file
        # holds nothing else to key it with.
        self.assertEqual(hmac.new(key, message, hashlib.sha256).hexdigest(), fingerprint)
        self.assertEqual(self.run_sent()[1], 0)
        # Without the key no entry is found; the next write starts anew.
        os.remove(key_path)
        self.assertEqual(self.run_sent()[1], 1)
        self.assertEqual(self.run_sent()[1], 0)

    def test_a_file_of_the_earlier_format_is_read_and_converted(self):
        import hashlib
        import hmac
        import struct
        self.configure()
        salt = "4f0c9a1e22b7d3856e1f0a9c7b2d4e61"
        fields = [b"a.example.org", self.provider.url("/nic/update?hostname=%HOST%").encode(),
                  b"a.example.org", b"secret"]  # the user name is the host name
        message = b"".join(struct.pack("!Q", len(field)) + field for field in fields)
        fingerprint = hmac.new(bytes.fromhex(salt), message, hashlib.sha256).hexdigest()
        other = "e" * 64
        self.dir.write("velmor.state", (
            "velmor-state 1\nsalt %s\nhost a.example.org %s %s - 2026-01-01T00:00:00Z badauth "
            "hold -\nhost z.example.org %s - - 2026-01-01T00:00:00Z badauth hold -\nend 2\n"
            % (salt, fingerprint, PUBLIC, other)).encode())
        result, sent = self.run_sent()
        self.assertEqual((result.exit_code, sent), (11, 0))
        self.assertIn("held since 01.01.2026", result.lines[3].replace("31.12.2025", "01.01.2026"))
        state = self.state().decode()
        self.assertTrue(state.startswith("velmor-state 2\nkey "), state)
        self.assertNotIn(salt, state)
        self.assertNotIn("z.example.org", state)
        self.assertEqual(self.run_sent()[1], 0)  # still held, under the key


class FirstRun(StateCase):
    def test_fresh_home_is_the_run_without_state(self):
        """Console, log, velmor.ini, wire bytes and exit code of a first run
        are those of a run with State=0."""
        outcomes = []
        for misc in ({}, {"State": "0"}):
            directory = self.dir if not misc else ProgramDir()
            if misc:
                self.addCleanup(directory.remove)
            path = self.configure(misc=misc, log=1, directory=directory)
            with open(path, "rb") as f:
                ini_before = f.read()
            before = len(self.provider.requests) + len(self.myip.requests)
            result = directory.run()
            log = directory.read("log.txt")
            outcomes.append({
                "stdout": result.stdout, "stderr": result.stderr, "exit": result.exit_code,
                "ini unchanged": directory.read("velmor.ini") == ini_before,
                "log": re.sub(rb"^[^:]*:[^:]*:[^:]*: ", b"", log, flags=re.M),
                "requests": len(self.provider.requests) + len(self.myip.requests) - before})
            outcomes[-1]["raw"] = [self.myip.requests[-1].raw, self.provider.requests[-1].raw]
        with_state, without_state = outcomes
        self.assertEqual(with_state, without_state)
        self.assertIsNotNone(self.state())  # only the state file is new


class UserAgent(StateCase):
    def test_user_agent_goes_on_every_request(self):
        self.configure(network={"UserAgent": "velmor/1.0.0 admin@example.org"})
        result, sent = self.run_sent()
        self.assertEqual((result.exit_code, sent), (0, 1))
        self.assertEqual(self.myip.requests[-1].header("User-Agent"),
                         "velmor/1.0.0 admin@example.org")
        self.assertEqual(self.provider.requests[-1].header("User-Agent"),
                         "velmor/1.0.0 admin@example.org")
        self.assertNotIn(b"UserAgent", self.dir.read("velmor.ini").split(b"[Network]")[0])

    def test_badagent_hold_ends_when_the_user_agent_changes(self):
        self.answers = ["badagent"]
        self.configure(network={"UserAgent": "velmor/1.0.0 admin@example.org"})
        self.assertEqual(self.run_sent()[0].exit_code, 17)
        self.assertEqual(self.run_sent()[1], 0)
        self.answers = ["good " + PUBLIC]
        self.configure(network={"UserAgent": "velmor/1.0.0 (admin@example.org)"})
        result, sent = self.run_sent()
        self.assertEqual((result.exit_code, sent), (0, 1))

    def test_default_user_agent_without_the_key(self):
        self.configure()
        self.run_sent()
        self.assertEqual(self.provider.requests[-1].header("User-Agent"), DEFAULT_AGENT)

    def test_unusable_user_agent_stops_before_any_request(self):
        cases = [("too long", "x" * 201, "it is longer than 200 characters"),
                 ("not ASCII", "velmor/1.0 \u00e4", "it holds a character other than printable "
                  "ASCII")]
        for name, value, reason in cases:
            with self.subTest(name):
                self.configure(network={"UserAgent": value})
                result, sent = self.run_sent()
                self.assertEqual((result.exit_code, sent, result.stdout), (9, 0, b""))
                self.assertEqual(self.myip.requests, [])
                self.assertRegex(self.stderr_text(result),
                                 r"^velmor: UserAgent in '.*velmor\.ini' cannot be sent: %s; "
                                 r"no request was sent\r?\n$" % reason)
        # 200 characters are sent.
        self.configure(network={"UserAgent": "x" * 200})
        self.assertEqual(self.run_sent()[0].exit_code, 0)


class Status(StateCase):
    def test_status_lists_hosts_without_secrets_network_or_writes(self):
        self.answers = ["badauth", "good " + PUBLIC]
        self.configure(hosts=("a.example.org", "b.example.org", "c.example.org"))
        self.dns_table["c.example.org"] = PUBLIC
        self.run_sent()
        files = {name: self.dir.read(name) for name in os.listdir(self.dir.path)}
        requests = len(self.myip.requests) + len(self.provider.requests)
        result = self.dir.run(["--status"])
        self.assertEqual(result.exit_code, 0)
        lines = result.lines
        self.assertEqual(len(lines), 3, lines)
        self.assertRegex(lines[0], r'^Host0 a\.example\.org: sent 203\.0\.113\.7 at %s, answer '
                         r'"badauth"; held until its settings change or Force=1$' % TIME)
        self.assertRegex(lines[1], r'^Host1 b\.example\.org: sent 203\.0\.113\.7 at %s, answer '
                         r'"good"$' % TIME)
        self.assertEqual(lines[2], "Host2 c.example.org: nothing recorded for its present "
                         "settings")
        self.assertEqual({name: self.dir.read(name) for name in os.listdir(self.dir.path)}, files)
        self.assertEqual(len(self.myip.requests) + len(self.provider.requests), requests)
        self.assertNoSecrets(result, "secret")

    def test_status_of_an_unreadable_state_is_exit_9(self):
        self.configure()
        self.dir.write("velmor.state", b"velmor-state 1\nsalt xyz\n")
        result = self.dir.run(["--status"])
        self.assertEqual((result.exit_code, result.stdout), (9, b""))
        self.assertRegex(self.stderr_text(result),
                         r"^velmor: cannot read the state file '.*velmor\.state': line 2 is not "
                         r"a valid salt\r?\n$")

    def test_status_with_no_host_configured(self):
        self.configure(hosts=())
        result = self.dir.run(["--status"])
        self.assertEqual(result.exit_code, 0)
        self.assertRegex(result.lines[0] if result.lines else "",
                         r"^No host is configured in .*velmor\.ini, so velmor\.state holds "
                         r"nothing for it$")

    def test_status_with_a_named_configuration(self):
        self.configure()
        other = self.configure(hosts=("b.example.org",), name="other.ini")
        result = self.dir.run(["--status", other])
        self.assertEqual((result.exit_code, result.lines),
                         (0, ["Host0 b.example.org: nothing recorded for its present settings"]))


class Concurrency(StateCase):
    def test_two_runs_at_once_keep_both_entries(self):
        self.answers = ["badauth"]
        self.configure(hosts=("a.example.org",), name="a.ini")
        self.configure(hosts=("b.example.org",), name="b.ini")
        for attempt in range(3):
            if os.path.exists(os.path.join(self.dir.path, "velmor.state")):
                os.remove(os.path.join(self.dir.path, "velmor.state"))
            results = {}
            threads = [threading.Thread(target=lambda n=n: results.__setitem__(
                n, self.dir.run([os.path.join(self.dir.path, n + ".ini")]))) for n in "ab"]
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join()
            self.assertEqual([results[n].exit_code for n in "ab"], [11, 11])
            state = self.state()
            self.assertIn(b"host a.example.org ", state)
            self.assertIn(b"host b.example.org ", state)
            self.assertEqual(len(re.findall(rb"^key ", state, re.M)), 1)
        # Both runs' fingerprints use the one key: both are held.
        for name in "ab":
            result, sent = self.run_sent([os.path.join(self.dir.path, name + ".ini")])
            self.assertEqual((result.exit_code, sent), (11, 0))

    @unittest.skipIf(WINDOWS, "the lock of velmor.exe is a lock file, not flock()")
    def test_run_waits_for_the_lock_and_keeps_what_was_written_meanwhile(self):
        import fcntl
        self.answers = ["badauth"]
        self.configure()
        self.assertEqual(self.run_sent()[1], 1)
        self.dir.forget_state()  # the key stays
        first = self.state()
        key_line = None
        directory = os.open(self.dir.path, os.O_RDONLY)
        try:
            fcntl.flock(directory, fcntl.LOCK_EX)
            process = subprocess.Popen([self.dir.program], cwd=self.dir.path,
                                       stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE,
                                       env={"PATH": os.environ.get("PATH", "/usr/bin:/bin")})
            deadline = time.monotonic() + 20
            while len(self.provider.requests) < 2 and time.monotonic() < deadline:
                time.sleep(0.05)
            time.sleep(0.3)
            self.assertIsNone(process.poll())  # waiting for the lock
            # Another run's file, written while this test holds the lock,
            # with the one key.
            with open(os.path.join(self.dir.path, "velmor.state.key"), "rb") as f:
                key = bytes.fromhex(f.read().decode().strip())
            import hashlib
            key_line = "key " + hashlib.sha256(key).hexdigest()[:16]
            other = ("velmor-state 2\n%s\nhost z.example.org %s - - 2026-01-01T00:00:00Z good "
                     "- - - - - - -\nend 1\n" % (key_line, "e" * 64))
            self.dir.write("velmor.state", other)
        finally:
            fcntl.flock(directory, fcntl.LOCK_UN)
            os.close(directory)
        process.communicate(timeout=20)
        self.assertIsNone(first)
        self.assertEqual(process.returncode, 11)
        state = self.state().decode()
        self.assertTrue(state.startswith("velmor-state 2\n%s\n" % key_line), state)
        self.assertIn("host z.example.org ", state)
        self.assertIn("host a.example.org ", state)
        self.assertEqual(self.run_sent()[1], 0)  # its record is found with that key


if __name__ == "__main__":
    unittest.main()
