"""lumora-greet's memory for one AUTH_REQUEST of 63 MiB (inside the 64 MiB message limit)
against a greetd stand-in that reads the request and stays silent until told to answer:
RSS at rest, the peak while the message passes through, and RSS once greetd holds it.

usage: big_message.py LUMORA_GREET [MIB]"""

import base64
import json
import os
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

from support.memory import status_kib
from support.ports import free_port

MIB = 1024 * 1024


def masked_frame(payload):
    """One final text frame, masked as a browser masks it."""
    mask = os.urandom(4)
    repeated = (mask * (len(payload) // 4 + 1))[: len(payload)]
    masked = (int.from_bytes(payload, "little") ^ int.from_bytes(repeated, "little")).to_bytes(
        len(payload), "little")
    return bytes([0x81, 0x80 | 127]) + struct.pack("!Q", len(payload)) + mask + masked


def recv_exactly(conn, size):
    chunks = []
    while size > 0:
        chunk = conn.recv(min(size, 1 << 20))
        if not chunk:
            raise ConnectionError("greetd's peer hung up")
        chunks.append(chunk)
        size -= len(chunk)
    return b"".join(chunks)


class SilentGreetd:
    """Reads one request whole, then answers only once `answer` is set."""

    def __init__(self, path):
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(path)
        self.listener.listen(1)
        self.received = threading.Event()
        self.answer = threading.Event()
        self.request_length = 0
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        conn, _ = self.listener.accept()
        (length,) = struct.unpack("=I", recv_exactly(conn, 4))
        recv_exactly(conn, length)
        self.request_length = length
        self.received.set()
        self.answer.wait()
        reply = json.dumps({"type": "auth_message", "auth_message_type": "secret",
                            "auth_message": "Password: "}).encode()
        conn.sendall(struct.pack("=I", len(reply)) + reply)
        self.conn = conn  # kept open: the conversation goes on


def settle(pid, seconds=1.0):
    time.sleep(seconds)
    return status_kib(pid, "VmRSS")


def main():
    program = sys.argv[1]
    size = int(sys.argv[2]) * MIB if len(sys.argv) > 2 else 63 * MIB
    username = "u" * (size - len('{"type":"AUTH_REQUEST","username":""}'))
    message = json.dumps({"type": "AUTH_REQUEST", "username": username}).encode()
    frame = masked_frame(message)

    with tempfile.TemporaryDirectory() as tmp:
        sock_path = os.path.join(tmp, "greetd.sock")
        greetd = SilentGreetd(sock_path)
        port = free_port()
        greeter = subprocess.Popen(
            [program, "--port", str(port)],
            env={"GREETD_SOCK": sock_path, "PATH": os.environ["PATH"]},
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            for _ in range(200):
                try:
                    page = socket.create_connection(("127.0.0.1", port), timeout=60)
                    break
                except OSError:
                    time.sleep(0.05)
            key = base64.b64encode(os.urandom(16)).decode()
            page.sendall(("GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\n"
                          "Upgrade: websocket\r\nSec-WebSocket-Key: %s\r\n"
                          "Sec-WebSocket-Version: 13\r\n\r\n" % key).encode())
            head = b""
            while b"\r\n\r\n" not in head:
                head += page.recv(1)
            idle = settle(greeter.pid)
            page.sendall(frame)
            if not greetd.received.wait(timeout=120):
                raise SystemExit("greetd never received the request")
            held = settle(greeter.pid)
            greetd.answer.set()
            reply = page.recv(65536)
            after = settle(greeter.pid)
            peak = status_kib(greeter.pid, "VmHWM")
        finally:
            greeter.kill()
            greeter.wait()

    over = (peak - idle) / 1024
    print("message:                        %.1f MiB AUTH_REQUEST, greetd got %.1f MiB"
          % (len(message) / MIB, greetd.request_length / MIB))
    print("greeter RSS at rest:            %.1f MiB" % (idle / 1024))
    print("greeter peak RSS (VmHWM):       %.1f MiB, %.1f MiB above rest = %.2f x the message"
          " (target <= 3.00)" % (peak / 1024, over, over * MIB / len(message)))
    print("RSS while greetd is silent:     %.1f MiB" % (held / 1024))
    print("RSS after greetd answered:      %.1f MiB" % (after / 1024))
    print("page got an answer:             %s" % (b"AUTH_MESSAGE" in reply))
    return 0


if __name__ == "__main__":
    sys.exit(main())
