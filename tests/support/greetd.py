"""A greetd stand-in speaking greetd's IPC protocol on a Unix socket."""

import json
import os
import socket
import struct
import tempfile
import threading

SILENT = object()


def greetd_frame(value):
    payload = value if isinstance(value, bytes) else json.dumps(value).encode()
    return struct.pack("=I", len(payload)) + payload


def error(error_type, description):
    return {"type": "error", "error_type": error_type, "description": description}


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


def _recv_exactly(conn, size):
    """The next `size` bytes, or None once the greeter has hung up."""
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
