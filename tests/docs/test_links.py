"""Every relative link of README.md and docs/*.md leads to a file that exists
and, with a #fragment, to a heading of that file.

The pages are edited by many hands and refer to each other instead of
repeating a fact; a page or heading that is renamed must not leave links
into nothing behind.
"""

import glob
import os
import re
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")

LINK = re.compile(r"\[[^\]]*\]\(([^)\s]+)\)")
FENCE = re.compile(r"^(    |\t)")


def anchor(heading):
    """The fragment a Markdown renderer gives a heading (GitHub's rule)."""
    text = re.sub(r"[^\w\- ]", "", heading.strip().lower())
    return text.replace(" ", "-")


def pages():
    return [os.path.join(ROOT, "README.md")] + sorted(glob.glob(os.path.join(ROOT, "docs", "*.md")))


def headings(path):
    with open(path, encoding="utf-8") as f:
        return {anchor(line.lstrip("#")) for line in f.read().splitlines() if line.startswith("#")}


def links(path):
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f.read().splitlines(), 1):
            if FENCE.match(line):
                continue
            for target in LINK.findall(line):
                if not re.match(r"^[a-z]+:", target):
                    yield number, target


class LinksTest(unittest.TestCase):
    def test_anchor_rule(self):
        cases = [("Home directory", "home-directory"), ("What systemctl status shows", "what-systemctl-status-shows"),
                 ("The task in the zip", "the-task-in-the-zip"), ("Exit codes and the job's outcome",
                                                                   "exit-codes-and-the-jobs-outcome"),
                 ("`--status`", "--status")]
        for heading, expected in cases:
            self.assertEqual(anchor(heading), expected)

    def test_every_relative_link_resolves(self):
        broken = []
        for page in pages():
            for number, target in links(page):
                path, _, fragment = target.partition("#")
                file = os.path.normpath(os.path.join(os.path.dirname(page), path)) if path else page
                where = "%s:%d: %s" % (os.path.relpath(page, ROOT), number, target)
                if not os.path.exists(file):
                    broken.append(where + " (no such file)")
                elif fragment and file.endswith(".md") and fragment not in headings(file):
                    broken.append(where + " (no such heading)")
        self.assertEqual(broken, [])

    def test_the_readme_links_every_page(self):
        with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
            readme = f.read()
        missing = [os.path.basename(page) for page in pages()[1:]
                   if "(docs/%s" % os.path.basename(page) not in readme]
        self.assertEqual(missing, [])


if __name__ == "__main__":
    unittest.main()
