"""Clients that keep a server waiting for a request, for the tests of its deadlines. Each
returns the seconds from its first byte (or from connecting) until the server closed."""

import select
import socket
import time


def closed_after(sock, start, timeout=30):
    """Reads and drops what comes until the server closes; the seconds since `start`."""
    sock.settimeout(timeout)
    try:
        while sock.recv(65536):
            pass
    except ConnectionResetError:
        pass
    return time.monotonic() - start


def silent(port):
    with socket.create_connection(("127.0.0.1", port)) as sock:
        return closed_after(sock, time.monotonic())


def half_sent_head(port):
    with socket.create_connection(("127.0.0.1", port)) as sock:
        start = time.monotonic()
        sock.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n")
        return closed_after(sock, start)


def trickled_head(port, interval):
    """A byte every `interval` seconds, each well inside the deadline: the head is late all
    the same."""
    with socket.create_connection(("127.0.0.1", port)) as sock:
        start = time.monotonic()
        for byte in b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: abc\r\n":
            sock.sendall(bytes([byte]))
            if select.select([sock], [], [], interval)[0]:
                break
        return closed_after(sock, start)
