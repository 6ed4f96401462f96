"""A socket read in exact sizes, for the clients that take frames apart."""

import time


class ConnectionClosed(Exception):
    """The peer ended or reset the connection."""


class Pace:
    """Reading at `rate` bytes a second, a piece of at most `piece` bytes at a time, as a
    client behind a slow link takes a response."""

    def __init__(self, rate, piece=16384):
        self.rate, self.piece = rate, piece
        self.start = time.monotonic()
        self.taken = 0

    def next_piece(self):
        """Waits until the next piece is due; its size."""
        delay = self.start + (self.taken + self.piece) / self.rate - time.monotonic()
        if delay > 0:
            time.sleep(delay)
        return self.piece

    def took(self, count):
        self.taken += count


class BufferedSocket:
    """A connected socket; what arrives beyond one read waits for the next. With a `rate`
    it is read no faster than that many bytes a second."""

    def __init__(self, sock, rate=None):
        self.sock = sock
        self.buffer = b""
        self.pace = Pace(rate) if rate else None

    def close(self):
        self.sock.close()

    def read_exactly(self, size):
        """The next `size` bytes; ConnectionClosed when the stream ends first."""
        while len(self.buffer) < size:
            wanted = self.pace.next_piece() if self.pace else 65536
            try:
                chunk = self.sock.recv(wanted)
            except ConnectionResetError:
                chunk = b""
            if not chunk:
                raise ConnectionClosed()
            if self.pace:
                self.pace.took(len(chunk))
            self.buffer += chunk
        data, self.buffer = self.buffer[:size], self.buffer[size:]
        return data
