"""Runs the README's lumora-pkgr road as it stands, in a fresh HOME, so that the text cannot
rot: the block after the marker line is run with bash -e, the programs first on PATH.

Usage: readme_road_test.py <README.md> <directory of the built programs>"""

import os
import re
import signal
import subprocess
import sys
import tempfile
import unittest

from support.ports import port_is_free
from support.processes import SESSION_SETTINGS, clean_environment
from support.runner import run_tests

README = BIN = None
MARKER = "<!-- road: lumora-pkgr -->"


def road_script():
    with open(README, encoding="utf-8") as f:
        text = f.read()
    found = re.search(re.escape(MARKER) + r"\s*```sh\n(.*?)```", text, re.S)
    if found is None:
        raise AssertionError("no ```sh block after %s in %s" % (MARKER, README))
    return found.group(1)


class ReadmeRoad(unittest.TestCase):
    def setUp(self):
        self.tmp = self.enterContext(tempfile.TemporaryDirectory(prefix="readme-road-"))

    def test_the_road_runs_as_written(self):
        script = road_script()
        for port in map(int, re.findall(r"127\.0\.0\.1:(\d+)", script)):
            self.assertTrue(port_is_free(port), "port %d is taken on this machine" % port)
        home, work = os.path.join(self.tmp, "home"), os.path.join(self.tmp, "work")
        os.makedirs(home)
        os.makedirs(work)
        env = clean_environment(SESSION_SETTINGS, HOME=home,
                                PATH=BIN + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"))
        # Its own session, so that the servers it leaves in the background stop with it; files
        # for its output, which those servers hold open.
        with open(os.path.join(self.tmp, "out"), "w+b") as out, \
                open(os.path.join(self.tmp, "err"), "w+b") as err:
            process = subprocess.Popen(["bash", "-e", "-c", script], cwd=work, env=env,
                                       stdout=out, stderr=err, start_new_session=True)
            try:
                process.wait(timeout=120)
            finally:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
            out.seek(0)
            err.seek(0)
            stdout, stderr = out.read().decode(), err.read().decode()
        self.assertEqual(process.returncode, 0, stderr)
        self.assertTrue(stdout.endswith("<h1>Notes</h1>\n"), stdout)
        self.assertTrue(os.path.isfile(os.path.join(
            home, ".local/share/lumora/packages/notes/0.0.0/metadata.json")))


if __name__ == "__main__":
    README, BIN = sys.argv[1], os.path.abspath(sys.argv[2])
    del sys.argv[1:3]
    run_tests(verbosity=2)
