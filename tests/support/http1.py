"""A raw HTTP/1.1 client: requests go out byte for byte as written, so odd targets and
headers arrive unmodified."""

import socket

from support.waiting import TIMEOUT


class Response:
    def __init__(self, status, headers, body):
        self.status = status
        self.headers = headers  # lower-case names
        self.body = body


class Connection:
    """One TCP connection to a loopback port."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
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


def get(port, path="/", method="GET", headers=()):
    """One request on a connection of its own, closed after the response unless `headers`
    (lines "Name: value") say otherwise: (status, headers with lower-case names, body). The
    body is all that came after the head, so bytes beyond the announced length show."""
    lines = ["%s %s HTTP/1.1" % (method, path), "Host: 127.0.0.1:%d" % port]
    if not any(h.lower().startswith("connection:") for h in headers):
        lines.append("Connection: close")
    lines += list(headers)
    connection = Connection(port)
    try:
        connection.send(("\r\n".join(lines) + "\r\n\r\n").encode())
        response = connection.read_response(head_only=method == "HEAD")
    finally:
        connection.close()
    return response.status, response.headers, response.body + connection.buffer
