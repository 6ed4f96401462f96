"""A raw HTTP/2 client for tests: frames written byte by byte, so a test can hold a window
at zero, stop halfway through a header block or send more than a server allows. Server
header blocks are not decoded; tests look at frame types, streams and error codes."""

import socket
import struct

from support.buffered_socket import BufferedSocket, ConnectionClosed

PREFACE = b"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"
DATA, HEADERS, RST_STREAM, SETTINGS, PING, GOAWAY, WINDOW_UPDATE, CONTINUATION = 0, 1, 3, 4, 6, 7, 8, 9
END_STREAM, ACK, END_HEADERS, PRIORITY = 0x1, 0x1, 0x4, 0x20
SETTINGS_HEADER_TABLE_SIZE, SETTINGS_MAX_CONCURRENT_STREAMS = 0x1, 0x3
SETTINGS_INITIAL_WINDOW_SIZE, SETTINGS_MAX_HEADER_LIST_SIZE = 0x4, 0x6
NO_ERROR, PROTOCOL_ERROR, INTERNAL_ERROR, CANCEL = 0x0, 0x1, 0x2, 0x8
MAX_FRAME_PAYLOAD = 16384
MAX_WINDOW = 2**31 - 1
DEFAULT_WINDOW = 65535


def frame(kind, flags, stream, payload=b""):
    return struct.pack("!I", len(payload))[1:] + bytes([kind, flags]) + struct.pack("!I", stream) + payload


def settings(values):
    return frame(SETTINGS, 0, 0, b"".join(struct.pack("!HI", k, v) for k, v in values.items()))


def _integer(value, prefix_bits):
    """HPACK's integer with a prefix of `prefix_bits` bits, the pattern bits left at zero."""
    limit = (1 << prefix_bits) - 1
    if value < limit:
        return bytes([value])
    out = [limit]
    value -= limit
    while value >= 128:
        out.append(value % 128 + 128)
        value //= 128
    out.append(value)
    return bytes(out)


def header_block(fields):
    """Literal fields without indexing and without Huffman coding."""
    block = b""
    for name, value in fields:
        name, value = name.encode(), value.encode()
        block += b"\x00" + _integer(len(name), 7) + name + _integer(len(value), 7) + value
    return block


def request_fields(path, extra=()):
    return [(":method", "GET"), (":scheme", "http"), (":authority", "127.0.0.1"),
            (":path", path), *extra]


def headers_frames(stream, fields, end_stream=True, priority=None):
    """The header block in a HEADERS frame and as many CONTINUATION frames as it needs;
    `priority` is a (dependency, weight) pair that the HEADERS frame carries."""
    block = header_block(fields)
    fragments = [block[i:i + MAX_FRAME_PAYLOAD] for i in range(0, len(block), MAX_FRAME_PAYLOAD)]
    frames = b""
    for index, fragment in enumerate(fragments):
        flags = END_HEADERS if index == len(fragments) - 1 else 0
        if index == 0:
            flags |= END_STREAM if end_stream else 0
            if priority:
                dependency, weight = priority
                flags |= PRIORITY
                fragment = struct.pack("!IB", dependency, weight - 1) + fragment
            frames += frame(HEADERS, flags, stream, fragment)
        else:
            frames += frame(CONTINUATION, flags, stream, fragment)
    return frames


class Frame:
    def __init__(self, kind, flags, stream, payload):
        self.kind, self.flags, self.stream, self.payload = kind, flags, stream, payload

    def error_code(self):
        """Of RST_STREAM and GOAWAY."""
        offset = 4 if self.kind == GOAWAY else 0
        return struct.unpack("!I", self.payload[offset:offset + 4])[0]

    def settings(self):
        return dict(struct.unpack("!HI", self.payload[i:i + 6]) for i in range(0, len(self.payload), 6))


class RawH2(BufferedSocket):
    """One connection; `window` is the client's initial stream window. With a `rate` the
    client reads no faster than that many bytes a second, through a receive buffer of
    `receive_buffer` bytes when one is given."""

    def __init__(self, port, window=DEFAULT_WINDOW, preface=True, rate=None, receive_buffer=None):
        sock = socket.socket()
        if receive_buffer:
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        sock.settimeout(20)
        sock.connect(("127.0.0.1", port))
        super().__init__(sock, rate)
        self.server_settings = None
        if preface:
            self.sock.sendall(PREFACE + settings({SETTINGS_INITIAL_WINDOW_SIZE: window}))
            self.server_settings = self.wait_for(lambda f: f.kind == SETTINGS and not f.flags & ACK)
            self.sock.sendall(frame(SETTINGS, ACK, 0))

    def send_headers(self, stream, fields, end_stream=True):
        self.sock.sendall(headers_frames(stream, fields, end_stream))

    def send_window_update(self, stream, increment):
        """Stream 0 is the connection's window."""
        self.sock.sendall(frame(WINDOW_UPDATE, 0, stream, struct.pack("!I", increment)))

    def read_frame(self):
        head = self.read_exactly(9)
        length = struct.unpack("!I", b"\x00" + head[:3])[0]
        stream = struct.unpack("!I", head[5:9])[0] & 0x7FFFFFFF
        return Frame(head[3], head[4], stream, self.read_exactly(length))

    def wait_for(self, wanted):
        """Reads frames until one matches; returns it."""
        while True:
            received = self.read_frame()
            if wanted(received):
                return received

    def frames_until_closed(self):
        """Every frame until the server closes the connection."""
        frames = []
        try:
            while True:
                frames.append(self.read_frame())
        except ConnectionClosed:
            return frames
