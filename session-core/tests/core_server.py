"""Starts lumora-core on a temporary web root and speaks raw HTTP/1.1 to it."""

import os
import re
import shutil
import socket
import subprocess
import tempfile
import time
import unittest

LISTENING = re.compile(r"listening on http://127\.0\.0\.1:(\d+)")
BIG_SIZE = 3 * 1024 * 1024 + 17


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def eventually(condition, seconds=10.0):
    """Whether the condition holds within the time, asked every 20 ms."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.02)
    return False


def written_so_far(file):
    """What the program wrote to `file`, its standard output or error. Read without moving
    the file offset, which the program shares and writes at."""
    fd = file.fileno()
    return os.pread(fd, os.fstat(fd).st_size, 0).decode("utf-8", "replace")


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


class CoreServer:
    """lumora-core with LUMORA_LOG=info on a temporary HOME; stopped by pid."""

    def __init__(self, binary, port=None, preexec=None, home_mode=None, empty_home=False,
                 env=None):
        self.home = tempfile.mkdtemp(prefix="lumora-core-test-")
        self.root = os.path.join(self.home, ".local/share/lumora")
        os.makedirs(self.root)
        self.files = fill_web_root(self.root)
        if home_mode is not None:
            for directory in (self.home, os.path.dirname(self.root), self.root):
                os.chmod(directory, home_mode)
            os.chmod(os.path.join(self.home, ".local"), home_mode)
        self.log = tempfile.TemporaryFile()
        # An empty HOME leaves the web root relative to the working directory.
        env = dict(os.environ, HOME="" if empty_home else self.home, NO_COLOR="1",
                   LUMORA_LOG="info", **(env or {}))
        requested = 0 if port is None else port
        self.process = subprocess.Popen(
            [binary, "--prot", str(requested)], env=env, stdout=self.log,
            stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, preexec_fn=preexec, cwd=self.home)
        match = self.wait_for_log(LISTENING)
        if match is None:
            self.stop()
            raise RuntimeError("no listening line:\n" + self.output())
        self.port = int(match.group(1))

    def output(self):
        return written_so_far(self.log)

    def wait_for_log(self, pattern, seconds=10.0):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            match = pattern.search(self.output())
            if match:
                return match
            if self.process.poll() is not None:
                return pattern.search(self.output())
            time.sleep(0.02)
        return None

    def stop(self):
        """Stops the server; a sanitizer report in its output fails the test that ran it."""
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(timeout=10)
        output = self.output()
        self.log.close()
        shutil.rmtree(self.home, ignore_errors=True)
        if "AddressSanitizer" in output or "runtime error:" in output:
            raise AssertionError("sanitizer report from lumora-core:\n" + output)

    def url(self, path):
        return f"http://127.0.0.1:{self.port}{path}"

    def connect(self):
        return Connection(self.port)


class Response:
    def __init__(self, status, headers, body):
        self.status = status
        self.headers = headers  # lower-case names
        self.body = body


class Connection:
    """One raw TCP connection; requests go out byte for byte as written."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.buffer = b""

    def close(self):
        self.sock.close()

    def send(self, data):
        self.sock.sendall(data)

    def get(self, target, headers=None, method="GET"):
        lines = [f"{method} {target} HTTP/1.1", "Host: 127.0.0.1"]
        lines += [f"{name}: {value}" for name, value in (headers or {}).items()]
        self.send(("\r\n".join(lines) + "\r\n\r\n").encode("latin-1"))
        return self.read_response(head_only=method == "HEAD")

    def _fill(self):
        chunk = self.sock.recv(65536)
        if not chunk:
            raise ConnectionError("closed by the server")
        self.buffer += chunk

    def read_response(self, head_only=False):
        while b"\r\n\r\n" not in self.buffer:
            self._fill()
        head, self.buffer = self.buffer.split(b"\r\n\r\n", 1)
        status_line, *header_lines = head.decode("latin-1").split("\r\n")
        status = int(status_line.split(" ")[1])
        headers = {}
        for line in header_lines:
            name, value = line.split(":", 1)
            headers[name.strip().lower()] = value.strip()
        length = 0 if head_only or status == 304 else int(headers.get("content-length", "0"))
        while len(self.buffer) < length:
            self._fill()
        body, self.buffer = self.buffer[:length], self.buffer[length:]
        return Response(status, headers, body)

    def is_closed_by_server(self):
        """True when the server closes its side with nothing more to read."""
        try:
            return self.sock.recv(1) == b""
        except ConnectionResetError:
            return True


class WebRootTestCase(unittest.TestCase):
    """Tests that share one server for the whole class; `binary` is set by the script."""

    binary = None

    @classmethod
    def setUpClass(cls):
        cls.server = CoreServer(cls.binary)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
