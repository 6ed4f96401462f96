"""Helpers for the greeter's process-level tests: the program, a WebSocket client and a
greetd stand-in speaking greetd's IPC protocol on a Unix socket."""

import base64
import json
import os
import re
import signal
import socket
import struct
import subprocess
import tempfile
import threading
import time

TIMEOUT = 10


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def listening(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=1).close()
        return True
    except OSError:
        return False


def read_stripped(path):
    """The file's text without surrounding white space, or None while it cannot be read."""
    try:
        with open(path) as f:
            return f.read().strip()
    except OSError:
        return None


def wait_until(condition, what, timeout=TIMEOUT):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.02)
    raise AssertionError("timed out waiting for " + what)


class Greeter:
    """lumora-greet on a free port with INFO logging, its output collected."""

    def __init__(self, program, args=(), env=None, port=None, wait_ready=True):
        self.port = port if port is not None else free_port()
        self.home = tempfile.TemporaryDirectory()
        full_env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home.name,
            "LUMORA_LOG": "info",
            "NO_COLOR": "1",
        }
        for key in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if key in os.environ:
                full_env[key] = os.environ[key]
        full_env.update(env or {})
        full_env = {k: v for k, v in full_env.items() if v is not None}
        self.process = subprocess.Popen(
            [program, "--port", str(self.port), *args],
            env=full_env,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            start_new_session=True,
        )
        self._output = b""
        self._lock = threading.Lock()
        self._reader = threading.Thread(target=self._collect, daemon=True)
        self._reader.start()
        if wait_ready:
            self.wait_for_log("服务器启动成功")

    def _collect(self):
        for chunk in iter(lambda: self.process.stdout.read1(65536), b""):
            with self._lock:
                self._output += chunk

    @property
    def output(self):
        with self._lock:
            return self._output.decode("utf-8", "replace")

    def log_lines(self, level=None):
        lines = self.output.splitlines()
        if level:
            lines = [line for line in lines if re.match(r"\S+ +%s " % level, line)]
        return lines

    def wait_for_log(self, text, timeout=TIMEOUT):
        def seen():
            if text in self.output:
                return True
            if self.process.poll() is not None:
                self._reader.join(timeout=1)
                if text in self.output:
                    return True
                raise AssertionError(
                    "greeter exited with %s before logging %r:\n%s"
                    % (self.process.returncode, text, self.output)
                )
            return False

        wait_until(seen, repr(text), timeout)

    def wait_exit(self, timeout=TIMEOUT):
        status = self.process.wait(timeout=timeout)
        self._reader.join(timeout=2)
        return status


    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGKILL)
            self.process.wait(timeout=TIMEOUT)
        self._reader.join(timeout=2)
        errors = self.process.stderr.read().decode("utf-8", "replace")
        self.process.stdout.close()
        self.process.stderr.close()
        self.home.cleanup()
        if "Sanitizer" in errors or "runtime error:" in errors:
            raise AssertionError("the sanitizer reported:\n" + errors)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def http_request(port, raw):
    """Sends raw request bytes; returns (status, headers dict lower-cased, body bytes)
    of the first response, reading until the peer closes or the body is complete."""
    with socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT) as s:
        s.sendall(raw)
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
        head, _, body = data.partition(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        status = int(lines[0].split()[1])
        headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
        length = int(headers.get("content-length", "0"))
        if not raw.startswith(b"HEAD "):
            while len(body) < length:
                chunk = s.recv(65536)
                if not chunk:
                    break
                body += chunk
        return status, headers, body


def get(port, path="/", method="GET", headers=()):
    lines = ["%s %s HTTP/1.1" % (method, path), "Host: 127.0.0.1:%d" % port]
    if not any(h.lower().startswith("connection:") for h in headers):
        lines.append("Connection: close")
    lines += list(headers)
    return http_request(port, ("\r\n".join(lines) + "\r\n\r\n").encode())


OP_CONTINUATION, OP_TEXT, OP_BINARY, OP_CLOSE, OP_PING, OP_PONG = 0, 1, 2, 8, 9, 10


def _masked(payload, mask):
    repeated = (mask * (len(payload) // 4 + 1))[: len(payload)]
    value = int.from_bytes(payload, "little") ^ int.from_bytes(repeated, "little")
    return value.to_bytes(len(payload), "little")


class WebSocket:
    """A minimal client: masked frames out, whole frames in."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall(
            (
                "GET /ws HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nConnection: Upgrade\r\n"
                "Upgrade: websocket\r\nSec-WebSocket-Key: %s\r\n"
                "Sec-WebSocket-Version: 13\r\n\r\n" % (port, key)
            ).encode()
        )
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = self.sock.recv(1)
            if not chunk:
                raise AssertionError("connection closed during the handshake")
            data += chunk
        status_line = data.split(b"\r\n")[0]
        if b" 101 " not in status_line:
            raise AssertionError("handshake refused: %r" % data)
        self.buffer = b""

    def send_frame(self, opcode, payload, fin=True, masked=True):
        if isinstance(payload, str):
            payload = payload.encode()
        header = bytes([(0x80 if fin else 0) | opcode])
        mask_bit = 0x80 if masked else 0
        if len(payload) < 126:
            header += bytes([mask_bit | len(payload)])
        elif len(payload) < 65536:
            header += bytes([mask_bit | 126]) + struct.pack("!H", len(payload))
        else:
            header += bytes([mask_bit | 127]) + struct.pack("!Q", len(payload))
        if masked:
            mask = os.urandom(4)
            payload = _masked(payload, mask)
            header += mask
        self.sock.sendall(header + payload)

    def send_text(self, text):
        self.send_frame(OP_TEXT, text)

    def send_json(self, value):
        self.send_text(json.dumps(value, ensure_ascii=False))

    def _read_exactly(self, size):
        while len(self.buffer) < size:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise ConnectionClosed()
            self.buffer += chunk
        data, self.buffer = self.buffer[:size], self.buffer[size:]
        return data

    def receive_frame(self):
        """(opcode, payload); raises ConnectionClosed when the TCP stream ends."""
        first, second = self._read_exactly(2)
        length = second & 0x7F
        if length == 126:
            (length,) = struct.unpack("!H", self._read_exactly(2))
        elif length == 127:
            (length,) = struct.unpack("!Q", self._read_exactly(8))
        return first & 0x0F, self._read_exactly(length)

    def receive_json(self):
        while True:
            opcode, payload = self.receive_frame()
            if opcode == OP_TEXT:
                return json.loads(payload.decode())
            if opcode == OP_CLOSE:
                raise ConnectionClosed()

    def wait_closed(self):
        """Reads until the server drops the connection; returns the text messages seen."""
        texts = []
        try:
            while True:
                opcode, payload = self.receive_frame()
                if opcode == OP_TEXT:
                    texts.append(payload.decode())
        except (ConnectionClosed, ConnectionResetError):
            return texts

    def close(self):
        self.sock.close()


class ConnectionClosed(Exception):
    pass


SILENT = object()


def greetd_frame(value):
    payload = value if isinstance(value, bytes) else json.dumps(value).encode()
    return struct.pack("=I", len(payload)) + payload


class FakeGreetd:
    """greetd's IPC side with a PAM-like conversation: one secret prompt, the password
    `secret`, and greetd's refusal of a new session while a failed one is unconfigured.
    `answer` may be replaced to script other replies; it returns a dict to send, raw
    bytes to send, (bytes, "close") to send them and hang up, None to hang up, or SILENT
    to answer nothing and wait for the greeter to hang up."""

    PASSWORD = "secret"

    def __init__(self):
        self.dir = tempfile.TemporaryDirectory()
        self.path = os.path.join(self.dir.name, "greetd.sock")
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(self.path)
        self.listener.listen(2048)
        self.lock = threading.Lock()
        self.connections = []  # list of request lists, one per connection
        self.closed = 0  # connections this side has hung up or seen end
        self.answer = self.pam_answer
        self.running = True
        self.thread = threading.Thread(target=self._accept, daemon=True)
        self.thread.start()

    def pam_answer(self, state, request):
        kind = request.get("type")
        if kind == "create_session":
            if state.get("session"):
                return error("error", "a session is already being configured")
            state["session"] = "auth"
            return {"type": "auth_message", "auth_message_type": "secret", "auth_message": "Password: "}
        if kind == "post_auth_message_response":
            if request.get("response") == self.PASSWORD:
                state["session"] = "ready"
                return {"type": "success"}
            return error("auth_error", "pam_authenticate: AUTH_ERR")
        if kind == "start_session":
            return {"type": "success"} if state.get("session") == "ready" else error("error", "no session")
        if kind == "cancel_session":
            state.pop("session", None)
            return {"type": "success"}
        return error("error", "unknown request")

    def _accept(self):
        while self.running:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            requests = []
            with self.lock:
                self.connections.append(requests)
            threading.Thread(target=self._serve, args=(conn, requests), daemon=True).start()

    def _serve(self, conn, requests):
        try:
            self._converse(conn, requests)
        finally:
            conn.close()
            with self.lock:
                self.closed += 1

    def _converse(self, conn, requests):
        state = {}
        while True:
            head = _recv_exactly(conn, 4)
            if head is None:
                return
            (length,) = struct.unpack("=I", head)
            body = _recv_exactly(conn, length)
            if body is None:
                return
            request = json.loads(body)
            with self.lock:
                requests.append(request)
            reply = self.answer(state, request)
            if reply is None:
                return
            if reply is SILENT:
                while _recv_exactly(conn, 1) is not None:
                    pass
                return
            if isinstance(reply, tuple):  # (bytes, "close"): send, then hang up
                conn.sendall(reply[0])
                return
            conn.sendall(reply if isinstance(reply, bytes) else greetd_frame(reply))

    def requests(self):
        with self.lock:
            return [list(r) for r in self.connections]

    def closed_count(self):
        with self.lock:
            return self.closed

    def close(self):
        self.running = False
        self.listener.close()
        self.dir.cleanup()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def error(error_type, description):
    return {"type": "error", "error_type": error_type, "description": description}


def _recv_exactly(conn, size):
    data = b""
    while len(data) < size:
        try:
            chunk = conn.recv(size - len(data))
        except OSError:
            return None
        if not chunk:
            return None
        data += chunk
    return data
