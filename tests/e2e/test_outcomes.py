"""What a run tells a scheduler and its user: the exit code when the hosts'
outcomes differ, the public address without its line end, the lines on
standard error about the configuration, and a refused login's 401 page.
Standard output is checked in full next to each of them: it stays as it was.
"""

import grp
import os
import pwd
import unittest

from harness import (WINDOWS, ProgramTestCase, address_table, config, fixed, ini, response,
                     sequence)

DNS_ADDRESS = "127.0.0.7"  # one loopback address per test file
PUBLIC = "203.0.113.7"
OLD = "198.51.100.1"


class OutcomeCase(ProgramTestCase):
    """A public-address service, a provider and a DNS server on loopback."""

    def setUp(self):
        super().setUp()
        self.myip = self.http(fixed(response(body=PUBLIC)))
        self.provider = self.http(fixed(response(body="good " + PUBLIC)))
        self.dns_table = {}
        self.dns(address_table(self.dns_table), DNS_ADDRESS)

    def hosts(self, addresses):
        """Hosts a.example.org, b.example.org, ... at the DNS addresses given."""
        hosts = []
        for number, address in enumerate(addresses):
            name = "%s.example.org" % "abc"[number]
            self.dns_table[name] = address
            hosts.append({"host": name, "url": self.provider.url("/nic/update?h=%HOST%")})
        return hosts

    def configuration(self, hosts, **kwargs):
        """A file holding every key (the hosts have their own update URLs)."""
        return config(myip_url=self.myip.url(), dns_server=DNS_ADDRESS, hosts=hosts,
                      update_url="http://127.0.0.1:1/", **kwargs)

    def stderr_lines(self, result):
        return result.stderr.decode("utf-8", errors="replace").splitlines()


def head(host_count):
    return ["Own public IP: " + PUBLIC, "Hosts to update: %d" % host_count]


def updated(number, answer, dns_address=OLD):
    return ['LocalIP: "%s" - HostIP: "%s"' % (PUBLIC, dns_address),
            "Host%d: %s" % (number, answer)]


def first_hold_line(index, host_name, answer):
    return ('velmor: Host%d (%s) is now held after "%s": later runs send nothing for it '
            'until its settings change or Force=1 is set' % (index, host_name, answer))


class ExitCodePrecedence(OutcomeCase):
    def test_host_sequences(self):
        current = "Host%d: IP = Own public IP - No update needed"
        cases = [
            # (name, DNS addresses of the hosts, provider answers, lines after the
            #  head, exit code)
            ("refusal then good", [OLD, OLD], ["badauth", "good"],
             updated(0, "badauth") + updated(1, "good"), 11),
            ("good then refusal", [OLD, OLD], ["good", "abuse"],
             updated(0, "good") + updated(1, "abuse"), 16),
            ("refusal then current", [OLD, PUBLIC], ["nohost"],
             updated(0, "nohost") + [current % 1], 14),
            ("two refusals: the last one", [OLD, OLD], ["badauth", "nohost"],
             updated(0, "badauth") + updated(1, "nohost"), 14),
            ("good then nochg: the last host", [OLD, OLD], ["good", "nochg"],
             updated(0, "good") + updated(1, "nochg"), 1),
            ("current then good: the last host", [PUBLIC, OLD], ["good"],
             [current % 0] + updated(1, "good"), 0),
        ]
        for name, addresses, answers, lines, exit_code in cases:
            with self.subTest(name):
                self.provider.handler = sequence(*[response(body=a) for a in answers])
                hosts = self.hosts(addresses)
                self.dir.write("velmor.ini", self.configuration(hosts))
                self.dir.forget_state()  # each case is a first run
                result = self.dir.run()
                self.assertEqual(result.lines,
                                 head(len(addresses)) + lines + ["Updateprozess finished"])
                self.assertEqual(result.exit_code, exit_code)
                # Each refused host is held from now on, and standard error says so.
                refused = [line.split(": ", 1) for line in lines
                           if line.split(": ", 1)[-1] in ("badauth", "abuse", "nohost")]
                self.assertEqual(self.stderr_lines(result), [
                    first_hold_line(int(host[4:]), hosts[int(host[4:])]["host"], answer)
                    for host, answer in refused])

    def test_unfinished_configuration_outlasts_the_hosts(self):
        hosts = self.hosts([PUBLIC])
        force_on = self.configuration(hosts, force=1)
        # Lacking "LogUpdates": loading stops there, so "Force" is never read.
        lacking_log_flag = ini(
            Dyndns={"UpdateUrl": "http://127.0.0.1:1/"},
            Hosts={"Passwd": "", "Count": "1", "Host0": hosts[0]["host"],
                   "Url0": hosts[0]["url"]},
            Network={"MyIPUrl": self.myip.url(), "DNSServer": DNS_ADDRESS},
            Misc={"Force": "1"})
        cases = [
            # (name, read-only file, DNS address of the host, provider answer,
            #  lines after the head, exit code, what follows on standard error)
            ("Force on, current host updated", force_on, PUBLIC, "good",
             updated(0, "good", PUBLIC), 9, "Force stays on"),
            ("Force on, current host answered nochg", force_on, PUBLIC, "nochg",
             updated(0, "nochg", PUBLIC), 9, "Force stays on"),
            ("key lacking, host updated", lacking_log_flag, OLD, "good",
             updated(0, "good"), 9, "the settings after LogUpdates were not loaded"),
            ("key lacking, host current", lacking_log_flag, PUBLIC, "good",
             ["Host0: IP = Own public IP - No update needed"], 9,
             "the settings after LogUpdates were not loaded"),
            ("key lacking, host refused", lacking_log_flag, OLD, "badauth",
             updated(0, "badauth"), 11, "the settings after LogUpdates were not loaded"),
        ]
        for name, text, dns_address, answer, lines, exit_code, consequence in cases:
            with self.subTest(name):
                self.dns_table[hosts[0]["host"]] = dns_address
                self.provider.handler = fixed(response(body=answer))
                path = self.dir.write("velmor.ini", text, mode=0o444)
                self.dir.forget_state()  # each case is a first run
                result = self.dir.run()
                self.assertEqual(result.lines, head(1) + lines + ["Updateprozess finished"])
                self.assertEqual(result.exit_code, exit_code)
                self.assertEqual(self.dir.read("velmor.ini"), text.encode())
                if not WINDOWS:
                    held = [first_hold_line(0, hosts[0]["host"], answer)] if exit_code == 11 else []
                    self.assertEqual(self.stderr_lines(result), [
                        "velmor: Unable to write to %s: the file is read-only; %s"
                        % (os.path.realpath(path), consequence)] + held)
                os.chmod(path, 0o644)

    def test_error_outranks_everything(self):
        self.provider.handler = sequence(response(body="badauth"), response(404))
        text = self.configuration(self.hosts([OLD, OLD]), force=1)
        path = self.dir.write("velmor.ini", text, mode=0o444)
        result = self.dir.run()
        self.assertEqual(result.lines, head(2) + updated(0, "badauth") + [
            'LocalIP: "%s" - HostIP: "%s"' % (PUBLIC, OLD), "Finished with errors",
            "EIdHTTPProtocolException: HTTP/1.1 404 Not Found"])
        self.assertEqual(result.exit_code, 6)
        os.chmod(path, 0o644)


class PublicAddressLineEnd(OutcomeCase):
    def test_line_ends_are_not_part_of_the_address(self):
        for ending in ("\n", "\r\n", " \t\n"):
            with self.subTest(ending=ending):
                self.myip.handler = fixed(response(body=PUBLIC + ending))
                self.dir.write("velmor.ini", self.configuration(self.hosts([PUBLIC]), log=1))
                result = self.dir.run()
                self.assertEqual(result.lines, head(1) + [
                    "Host0: IP = Own public IP - No update needed", "Updateprozess finished"])
                self.assertEqual(result.exit_code, 1)
                self.assertEqual(self.provider.requests, [])
                log = self.dir.read("log.txt")
                self.assertIn((": Own public IP: %s\r\n" % PUBLIC).encode(), log)
                os.remove(os.path.join(self.dir.path, "log.txt"))

    def test_an_answer_holding_more_than_the_address_is_refused(self):
        page = "<html>\n<p>%s</p>\n</html>\n" % PUBLIC
        self.myip.handler = fixed(response(body=page))
        self.dir.write("velmor.ini", self.configuration(self.hosts([OLD])))
        result = self.dir.run()
        self.assertEqual(result.lines, [
            "Finished with errors",
            "EInvalidPublicAddress: The address service answered no IPv4 address"])
        self.assertEqual(result.exit_code, 6)
        self.assertEqual(self.provider.requests, [])


class RefusedLogin(OutcomeCase):
    def test_every_401_answer_is_bad_auth(self):
        for body in ("<!DOCTYPE html>\n<html><title>401 Unauthorized</title></html>\n",
                     "badauth", "good " + PUBLIC):
            with self.subTest(body=body):
                self.provider.handler = fixed(response(
                    401, body=body, headers=['WWW-Authenticate: Basic realm="x"']))
                hosts = self.hosts([OLD])
                hosts[0].update({"user": "u", "pass": "wrong"})
                self.dir.write("velmor.ini", self.configuration(hosts))
                self.dir.forget_state()  # each case is a first run
                result = self.dir.run()
                self.assertEqual(result.lines, head(1) + updated(0, body.replace("\n", "")) +
                                 ["Updateprozess finished"])
                self.assertEqual(result.exit_code, 11)


@unittest.skipIf(WINDOWS, "the system's reasons and paths are worded differently on Windows")
class ConfigurationDiagnostics(ProgramTestCase):
    """Standard error names the configuration's problems; standard output and
    the exit code stay as they were. Each run ends at the missing MyIPUrl."""

    def default_path(self):
        return os.path.join(os.path.realpath(self.dir.path), "velmor.ini")

    def test_argument_naming_no_file(self):
        os.mkdir(os.path.join(self.dir.path, "folder"))
        cases = [("missing.ini", "No such file or directory"),
                 ("folder", "Is a directory"),
                 ("missing/velmor.ini", "No such file or directory")]
        self.dir.write("velmor.ini", config())
        for argument, reason in cases:
            with self.subTest(argument=argument):
                result = self.dir.run([argument])
                self.assertEqual(result.lines, ["No MyIPUrl is set. Update aborted."])
                self.assertEqual(result.exit_code, 8)
                self.assertEqual(result.stderr.decode().splitlines(), [
                    "velmor: configuration file '%s' not found (%s); using '%s'"
                    % (argument, reason, self.default_path())])

    def test_options_are_not_reported_as_files(self):
        self.dir.write("velmor.ini", config())
        for argument in ("--help", "-h", "--version", "-V"):
            with self.subTest(argument=argument):
                result = self.dir.run([argument])
                self.assertNotIn(b"not found", result.stderr)

    def test_existing_file_says_nothing(self):
        path = self.dir.write("other.ini", config())
        result = self.dir.run([path])
        self.assertEqual(result.lines, ["Use INI-File " + path,
                                        "No MyIPUrl is set. Update aborted."])
        self.assertEqual(result.stderr, b"")

    def test_unreadable_file(self):
        # As root every file is readable, so the program runs as nobody then.
        user = None
        if os.geteuid() == 0:
            user = 65534
            os.chmod(self.dir.path, 0o755)
        text = config(myip_url="http://127.0.0.1:1/")
        self.dir.write("velmor.ini", text, mode=0o000)
        result = self.dir.run(user=user)
        self.assertEqual(result.lines, ["No MyIPUrl is set. Update aborted."])
        self.assertEqual(result.exit_code, 8)
        path = self.default_path()
        cause = "velmor: cannot read configuration file '%s': Permission denied" % path
        if user is not None:
            # Not the file's owner: the line says whose it is and how to hand it over.
            account = "%s:%s" % (pwd.getpwuid(user).pw_name, grp.getgrgid(user).gr_name)
            cause += ("; it belongs to root:%s and velmor runs as %s; give it to the account: "
                      "chown %s %s" % (grp.getgrgid(os.getegid()).gr_name, account, account, path))
        self.assertEqual(result.stderr.decode().splitlines(), [
            cause,
            "velmor: Unable to write to %s: the file cannot be read; the settings after "
            "UpdateUrl were not loaded" % path])
        os.chmod(os.path.join(self.dir.path, "velmor.ini"), 0o644)
        self.assertEqual(self.dir.read("velmor.ini"), text.encode())

    def test_failed_write_names_the_key_and_the_reason(self):
        # Read-only and lacking "MyIPUrl": the hosts are read, the rest is not.
        text = ini(Dyndns={"UpdateUrl": "http://x/"},
                   Hosts={"Passwd": "secret-pass", "Count": "1", "Host0": "h.example.org"},
                   Network={"DNSServer": "127.0.0.1"}, Misc={"LogUpdates": "0", "Force": "0"})
        self.dir.write("velmor.ini", text, mode=0o444)
        result = self.dir.run()
        self.assertEqual(result.lines, ["No MyIPUrl is set. Update aborted."])
        self.assertEqual(result.exit_code, 8)
        self.assertEqual(result.stderr.decode().splitlines(), [
            "velmor: Unable to write to %s: the file is read-only; the settings after "
            "MyIPUrl were not loaded" % self.default_path()])
        self.assertNoSecrets(result, "secret-pass", "h.example.org", "http://x/")


if __name__ == "__main__":
    unittest.main()
