"""A socket read in exact sizes, for the clients that take frames apart."""


class ConnectionClosed(Exception):
    """The peer ended or reset the connection."""


class BufferedSocket:
    """A connected socket; what arrives beyond one read waits for the next."""

    def __init__(self, sock):
        self.sock = sock
        self.buffer = b""

    def close(self):
        self.sock.close()

    def read_exactly(self, size):
        """The next `size` bytes; ConnectionClosed when the stream ends first."""
        while len(self.buffer) < size:
            try:
                chunk = self.sock.recv(65536)
            except ConnectionResetError:
                chunk = b""
            if not chunk:
                raise ConnectionClosed()
            self.buffer += chunk
        data, self.buffer = self.buffer[:size], self.buffer[size:]
        return data
