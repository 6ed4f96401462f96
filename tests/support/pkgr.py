"""Runs the built lumora-pkgr with a private HOME, cache and working directory."""

import os
import subprocess
import sys
import tempfile
import unittest

from support.runner import run_tests

PROGRAM = None


class Result:
    def __init__(self, completed):
        self.status = completed.returncode
        self.out = completed.stdout.decode("utf-8", "replace")
        self.err = completed.stderr.decode("utf-8", "replace")


class PkgrTestCase(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        self.root = self.enterContext(tempfile.TemporaryDirectory(prefix="pkgr-proc-"))
        self.home = os.path.join(self.root, "home")
        self.cache = os.path.join(self.root, "cache")
        self.cwd = os.path.join(self.root, "work")
        for path in (self.home, self.cache, self.cwd):
            os.makedirs(path)

    def run_pkgr(self, *args, cwd=None, env=None, timeout=60):
        environment = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,
            "XDG_CACHE_HOME": self.cache,
            "NO_COLOR": "1",
        }
        environment.update(env or {})
        words = [a if isinstance(a, bytes) else a.encode() for a in args]
        completed = subprocess.run([PROGRAM.encode()] + words, cwd=cwd or self.cwd,
                                   env=environment, capture_output=True, timeout=timeout)
        return Result(completed)

    def path(self, *parts):
        return os.path.join(self.cwd, *parts)

    def read(self, *parts):
        with open(self.path(*parts), "rb") as f:
            return f.read().decode("utf-8")

    def write(self, relative, text):
        full = self.path(relative)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(text.encode() if isinstance(text, str) else text)

    def assert_success(self, result, line):
        self.assertEqual((result.status, result.out, result.err), (0, line + "\n", ""))

    def assert_failure(self, result, report):
        self.assertEqual((result.status, result.out, result.err), (1, "", report))


def main():
    global PROGRAM
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    run_tests(verbosity=1)
