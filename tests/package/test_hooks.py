"""The network hooks of the Debian package, run with a stand-in systemctl.

Each hook is run the way its dispatcher runs it, with a systemctl on PATH that
records its arguments and answers "is-enabled" as the case says. A hook must
start velmor.service without waiting when velmor.timer is enabled, ask nothing
more when it is not, stay quiet, and exit 0 in every case.
"""

import os
import shutil
import subprocess
import tempfile
import unittest

HOOKS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "dist", "hooks")

# Records every call, one line each; "is-enabled" answers from
# STANDIN_ENABLED, every other call fails when STANDIN_FAIL is set.
STANDIN = """#!/bin/sh
echo "$*" >>"$STANDIN_LOG"
case "$*" in
	*is-enabled*) [ "$STANDIN_ENABLED" = yes ] ;;
	*) echo "systemctl: failed" >&2; [ -z "$STANDIN_FAIL" ] ;;
esac
"""

ASK = "-q is-enabled velmor.timer"
START = "start --no-block velmor.service"

# (hook, arguments, extra environment, starts a run when the timer is enabled)
RUNS = [
    ("ppp-ip-up", ["ppp0", "/dev/ttyS0", "115200", "198.51.100.7", "198.51.100.1", ""], {}, True),
    ("networkmanager-dispatcher", ["eth0", "up"], {}, True),
    ("networkmanager-dispatcher", ["eth0", "dhcp4-change"], {}, True),
    ("networkmanager-dispatcher", ["wlan0", "dhcp6-change"], {}, True),
    ("networkmanager-dispatcher", ["eth0", "down"], {}, False),
    ("networkmanager-dispatcher", ["eth0", "pre-up"], {}, False),
    ("networkmanager-dispatcher", ["", "hostname"], {}, False),
    ("networkd-dispatcher", [], {"IFACE": "eth0", "STATE": "routable"}, True),
]


class HookTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="velmor-hooks-")
        self.addCleanup(shutil.rmtree, self.dir)
        standin = os.path.join(self.dir, "systemctl")
        with open(standin, "w") as f:
            f.write(STANDIN)
        os.chmod(standin, 0o755)
        self.log = os.path.join(self.dir, "calls")

    def run_hook(self, hook, args, env, enabled, fail=False):
        if os.path.exists(self.log):
            os.remove(self.log)
        environment = {"PATH": self.dir + os.pathsep + "/usr/bin:/bin", "STANDIN_LOG": self.log,
                       "STANDIN_ENABLED": "yes" if enabled else "no"}
        if fail:
            environment["STANDIN_FAIL"] = "1"
        environment.update(env)
        result = subprocess.run([os.path.join(HOOKS, hook)] + args, env=environment,
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=10)
        calls = []
        if os.path.exists(self.log):
            with open(self.log) as f:
                calls = f.read().splitlines()
        return result, calls

    def test_each_hook_starts_a_run_only_while_the_timer_is_enabled(self):
        for hook, args, env, starts in RUNS:
            for enabled in (True, False):
                with self.subTest(hook=hook, args=args, enabled=enabled):
                    result, calls = self.run_hook(hook, args, env, enabled)
                    self.assertEqual(result.returncode, 0)
                    self.assertEqual((result.stdout, result.stderr), (b"", b""))
                    if not starts:
                        self.assertEqual(calls, [])
                    elif enabled:
                        self.assertEqual(calls, [ASK, START])
                    else:
                        self.assertEqual(calls, [ASK])

    def test_a_failing_start_stays_quiet_and_exits_0(self):
        for hook, args, env, starts in RUNS:
            if not starts:
                continue
            with self.subTest(hook=hook, args=args):
                result, calls = self.run_hook(hook, args, env, enabled=True, fail=True)
                self.assertEqual(calls, [ASK, START])
                self.assertEqual(result.returncode, 0)
                self.assertEqual((result.stdout, result.stderr), (b"", b""))

    def test_without_systemctl_a_hook_stays_quiet_and_exits_0(self):
        empty = os.path.join(self.dir, "empty")
        os.mkdir(empty)
        for hook, args, env, _ in RUNS:
            with self.subTest(hook=hook, args=args):
                environment = dict(env, PATH=empty)
                result = subprocess.run([os.path.join(HOOKS, hook)] + args, env=environment,
                                        stdin=subprocess.DEVNULL, capture_output=True, timeout=10)
                self.assertEqual(result.returncode, 0)
                self.assertEqual((result.stdout, result.stderr), (b"", b""))

if __name__ == "__main__":
    unittest.main()
