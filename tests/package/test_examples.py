"""The provider examples of the Debian package (debian/examples/).

There is one for each provider in the table of docs/providers.md, with that
provider's UpdateUrl, and others that name a provider profile (a Provider key:
a built-in profile or a [Provider:NAME] section of their own); each holds every
key, so that the program adds none when it loads it, and placeholders in place
of the host and the credentials.
"""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
EXAMPLES = os.path.join(ROOT, "debian", "examples")
PROGRAM = os.environ.get("VELMOR_PROGRAM") or os.path.join(ROOT, "build", "velmor")


def readme_update_urls():
    """UpdateUrl of each row of the providers' table in docs/providers.md."""
    with open(os.path.join(ROOT, "docs", "providers.md"), encoding="utf-8") as f:
        text = f.read()
    table = text.split("| Provider | UpdateUrl |", 1)[1].split("\n\n", 1)[0]
    return sorted(re.findall(r"^\| [^|]+ \| `([^`]+)` \|", table, re.MULTILINE))


def keys(path):
    with open(path, encoding="utf-8") as f:
        return dict(line.split("=", 1) for line in f.read().splitlines()
                    if "=" in line and not line.startswith(";"))


def examples():
    return sorted(os.path.join(EXAMPLES, name) for name in os.listdir(EXAMPLES))


def update_url_examples():
    """The examples without a provider profile: their UpdateUrl makes the request."""
    return [path for path in examples() if "Provider" not in keys(path)]


class ExamplesTest(unittest.TestCase):
    def test_one_example_per_provider_of_the_table(self):
        urls = readme_update_urls()
        self.assertGreaterEqual(len(urls), 6)
        self.assertEqual(sorted(keys(path)["UpdateUrl"] for path in update_url_examples()), urls)

    def test_profile_examples_name_a_known_profile(self):
        if not os.path.exists(PROGRAM):
            self.skipTest("no program at %s" % PROGRAM)
        listed = subprocess.run([PROGRAM, "--providers"], capture_output=True, timeout=30,
                                check=True).stdout.decode().split()
        profiles = [path for path in examples() if path not in update_url_examples()]
        self.assertGreaterEqual(len(profiles), 3)
        for path in profiles:
            with self.subTest(example=os.path.basename(path)):
                name = keys(path)["Provider"]
                with open(path, encoding="utf-8") as f:
                    own = "[Provider:%s]" % name in f.read().splitlines()
                self.assertTrue(name in listed or own, name)

    def test_host_and_credentials_are_placeholders(self):
        for path in examples():
            with self.subTest(example=os.path.basename(path)):
                values = keys(path)
                self.assertEqual((values["Host0"], values["User0"], values["Pass0"], values["Passwd"]),
                                 ("HOST.EXAMPLE.ORG", "USER-NAME", "PASSWORD", ""))

    def test_user_agent_names_the_program_its_version_and_a_placeholder(self):
        with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
            version = re.search(r"project\(velmor VERSION (\S+)", f.read()).group(1)
        for path in examples():
            with self.subTest(example=os.path.basename(path)):
                agent = keys(path).get("UserAgent", "")
                self.assertIn("velmor", agent)
                self.assertIn(version, agent)
                # The contact or company is the user's: a placeholder in capitals.
                self.assertRegex(agent, r"\b[A-Z]{2,}[A-Z.@-]*\b")

    def test_the_program_adds_no_key_to_an_example(self):
        if not os.path.exists(PROGRAM):
            self.skipTest("no program at %s" % PROGRAM)
        for path in examples():
            with self.subTest(example=os.path.basename(path)):
                home = tempfile.mkdtemp(prefix="velmor-example-")
                self.addCleanup(shutil.rmtree, home)
                # Without MyIPUrl the run stops before it sends anything, once
                # every key has been read.
                with open(path, encoding="utf-8") as f:
                    text = re.sub(r"^MyIPUrl=.*$", "MyIPUrl=", f.read(), flags=re.MULTILINE)
                ini = os.path.join(home, "velmor.ini")
                with open(ini, "w", encoding="utf-8") as f:
                    f.write(text)
                result = subprocess.run([PROGRAM], env={"VELMOR_HOME": home, "PATH": "/usr/bin:/bin"},
                                        stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
                self.assertEqual((result.returncode, result.stdout, result.stderr),
                                 (8, b"No MyIPUrl is set. Update aborted.\n", b""))
                with open(ini, encoding="utf-8") as f:
                    self.assertEqual(f.read(), text)


if __name__ == "__main__":
    unittest.main()
