"""lumora-core serving a temporary web root of known files, for the HTTP tests."""

import os
import re
import tempfile
import unittest

from support.core import Core
from support.http1 import Connection

LISTENING = re.compile(r"listening on http://127\.0\.0\.1:(\d+)")
BIG_SIZE = 3 * 1024 * 1024 + 17


def fill_web_root(root):
    """The files every test serves; names outside the root hold bait that must never be served."""
    files = {
        "index.html": b"<h1>root</h1>\n",
        "packages/index.html": b"<h1>packages</h1>\n",
        "packages/notes/1.0/app.js": b"console.log(1);\n",
        "style.css": b"body{}\n",
        "data.unknownext": b"0123456789",
        "empty.txt": b"",
        "big.bin": bytes(range(256)) * (BIG_SIZE // 256) + bytes(BIG_SIZE % 256),
        "a/..b": b"dotted segment",
        "a\\b": b"backslash",
        "nodir/readme.txt": b"no index here",
    }
    for name, content in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content)
    with open(os.path.join(root, "..", "x"), "wb") as f:
        f.write(b"outside the web root")
    return files


class CoreServer(Core):
    """lumora-core with LUMORA_LOG=info on a temporary HOME; the port is the one its log names."""

    def __init__(self, binary, port=None, preexec=None, home_mode=None, empty_home=False,
                 env=None):
        self.scratch = tempfile.TemporaryDirectory(prefix="lumora-core-test-")
        self.home = self.scratch.name
        self.root = os.path.join(self.home, ".local/share/lumora")
        os.makedirs(self.root)
        self.files = fill_web_root(self.root)
        if home_mode is not None:
            for directory in (self.home, os.path.dirname(self.root), self.root):
                os.chmod(directory, home_mode)
            os.chmod(os.path.join(self.home, ".local"), home_mode)
        # An empty HOME leaves the web root relative to the working directory.
        env = dict(os.environ, HOME="" if empty_home else self.home, NO_COLOR="1",
                   LUMORA_LOG="info", **(env or {}))
        requested = 0 if port is None else port
        super().__init__(binary, ["--prot", str(requested)], env, cwd=self.home, preexec=preexec)
        match = self.wait_for_output(LISTENING)
        if match is None:
            raise RuntimeError("no listening line:\n" + self.stop())
        self.port = int(match.group(1))

    def stop(self):
        """Stops the server; a sanitizer report in its output fails the test that ran it."""
        output = super().stop()
        self.scratch.cleanup()
        if "AddressSanitizer" in output or "runtime error:" in output:
            raise AssertionError("sanitizer report from lumora-core:\n" + output)
        return output

    def connect(self):
        return Connection(self.port)


class WebRootTestCase(unittest.TestCase):
    """Tests that share one server for the whole class; `binary` is set by the script."""

    binary = None

    @classmethod
    def setUpClass(cls):
        cls.server = CoreServer(cls.binary)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
