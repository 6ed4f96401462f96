"""A minimal WebSocket client: masked frames out, whole frames in."""

import base64
import json
import os
import socket
import struct

from support.buffered_socket import BufferedSocket, ConnectionClosed
from support.waiting import TIMEOUT

OP_CONTINUATION, OP_TEXT, OP_BINARY, OP_CLOSE, OP_PING, OP_PONG = 0, 1, 2, 8, 9, 10


def _masked(payload, mask):
    repeated = (mask * (len(payload) // 4 + 1))[: len(payload)]
    value = int.from_bytes(payload, "little") ^ int.from_bytes(repeated, "little")
    return value.to_bytes(len(payload), "little")


def frame(opcode, payload, fin=True, masked=True):
    """One frame's bytes, masked as a browser masks them unless told otherwise."""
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
    return header + payload


class WebSocket(BufferedSocket):
    """A connection to /ws on a loopback port, upgraded once constructed."""

    def __init__(self, port):
        super().__init__(socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT))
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

    def send_frame(self, opcode, payload, fin=True, masked=True):
        self.sock.sendall(frame(opcode, payload, fin, masked))

    def send_text(self, text):
        self.send_frame(OP_TEXT, text)

    def send_json(self, value):
        self.send_text(json.dumps(value, ensure_ascii=False))

    def receive_frame(self):
        """(opcode, payload); raises ConnectionClosed when the TCP stream ends."""
        first, second = self.read_exactly(2)
        length = second & 0x7F
        if length == 126:
            (length,) = struct.unpack("!H", self.read_exactly(2))
        elif length == 127:
            (length,) = struct.unpack("!Q", self.read_exactly(8))
        return first & 0x0F, self.read_exactly(length)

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
        except ConnectionClosed:
            return texts
