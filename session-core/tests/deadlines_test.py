"""lumora-core's connection deadlines, shortened through the test-only setting: idle,
half-sent, trickled, stalled, zero-window and too slowly read connections are let go of on
time, each response given up with a line that names it, while clients that keep up and
HTTP/2 streams that wait their turn are served. The cases of each protocol run side by side."""

import concurrent.futures
import os
import re
import socket
import subprocess
import sys
import threading
import time
import unittest

from support.buffered_socket import ConnectionClosed
from support.h2_raw import (
    CANCEL, DATA, DEFAULT_WINDOW, END_STREAM, GOAWAY, HEADERS, INTERNAL_ERROR, MAX_WINDOW, NO_ERROR,
    PROTOCOL_ERROR, RST_STREAM, SETTINGS_MAX_CONCURRENT_STREAMS, SETTINGS_MAX_HEADER_LIST_SIZE, RawH2,
    headers_frames, request_fields,
)
from support.runner import run_tests
from support.slow_clients import closed_after, half_sent_head, silent, trickled_head
from support.waiting import eventually
from support.web_root import CoreServer

BINARY = sys.argv.pop(1)

# One second of the server's timeouts lasts this many milliseconds.
SECOND_MS = 50
HEAD, IDLE, STALL = (seconds * SECOND_MS / 1000 for seconds in (30, 60, 60))
# How early (clocks read on either side) and how late (a loaded machine, the sanitizers) a
# deadline may be seen to pass.
EARLY, LATE = 0.2, 2.5
HUGE = 64 * 1024 * 1024  # far more than the socket buffers hold
LONG = 32 * 1024 * 1024
# What a response must move within the stall time; readers that take a little over half of
# it and twice it fall on either side.
PROGRESS = 16 * 1024
TOO_LITTLE, ENOUGH = 9 * 1024, 2 * PROGRESS
STEADY = 96 * 1024  # the body read through a window granted in steps
# Connections read at a fixed rate through a small receive buffer, so that the server cannot
# hand its responses to the kernel much faster than they are read. At the first rate a
# connection moves far more than a stream must in a stall time, and the response ahead of a
# stream that depends on it lasts two stall times.
BEHIND_RATE = 4_000_000
AHEAD = int(BEHIND_RATE * 2 * STALL)
# Shared by as many streams as the server allows, this rate gives each stream's share less
# than a stream must move in a stall time.
SHARED_RATE = 300_000
SLOW_BUFFER = 64 * 1024


def seconds_since(start):
    return time.monotonic() - start


def open_files(pid, name):
    """How many of the process's descriptors name the file `name`."""
    count = 0
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            if os.readlink("/proc/%d/fd/%s" % (pid, fd)).endswith("/" + name):
                count += 1
        except OSError:
            pass
    return count


def peer_of(sock):
    return "127.0.0.1:%d" % sock.getsockname()[1]


def request(target):
    return ("GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" % target).encode()


def read_response(sock):
    """Status and body of one response to GET; the head alone is parsed."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(65536)
        if not chunk:
            raise ConnectionError("closed before the response")
        data += chunk
    head, body = data.split(b"\r\n\r\n", 1)
    length = int([line.split(b":")[1] for line in head.split(b"\r\n")
                  if line.lower().startswith(b"content-length:")][0])
    while len(body) < length:
        chunk = sock.recv(1 << 20)
        if not chunk:
            raise ConnectionError("closed in the body")
        body += chunk
    return int(head.split(b" ")[1]), body


class DeadlineTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = CoreServer(BINARY, env={"LUMORA_TEST_TIMEOUT_SECOND_MS": str(SECOND_MS)})
        for name, size in (("huge.bin", HUGE), ("long.bin", LONG), ("zero.txt", 7),
                           ("trickled.bin", HUGE), ("steady.bin", HUGE),
                           ("trickled-window.bin", HUGE), ("steady-window.bin", STEADY),
                           ("unread-1.bin", HUGE), ("unread-2.bin", HUGE), ("ahead.bin", AHEAD),
                           ("behind.txt", 7), ("shared.bin", HUGE)):
            with open(os.path.join(cls.server.root, name), "wb") as f:
                f.truncate(size)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def connect(self, receive_buffer=None, segment=None):
        sock = socket.socket()
        if receive_buffer:
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        if segment:
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_MAXSEG, segment)
        sock.connect(("127.0.0.1", self.server.port))
        self.addCleanup(sock.close)
        return sock

    def stalled_peers(self, path):
        """The peers named by the lines that report a response to `path` given up."""
        return re.findall(r"INFO lumora::server: response stalled: (\S+) %s\n" % re.escape(path),
                          self.server.output())

    def assert_on_time(self, seconds, expected, what):
        self.assertGreater(seconds, expected - EARLY, what + " closed too early")
        self.assertLess(seconds, expected + LATE, what + " closed too late")

    def run_side_by_side(self, cases):
        """Runs each case in a thread of its own; returns their results by name."""
        with concurrent.futures.ThreadPoolExecutor(len(cases)) as pool:
            futures = {name: pool.submit(case) for name, case in cases.items()}
            return {name: future.result() for name, future in futures.items()}

    # HTTP/1.1

    def idle_after_response(self):
        sock = self.connect()
        sock.sendall(request("/style.css"))
        status, _ = read_response(sock)
        return status, closed_after(sock, time.monotonic())

    def request_after_a_pause(self):
        """Longer than a head may take, shorter than the idle time."""
        sock = self.connect()
        sock.sendall(request("/style.css"))
        first, _ = read_response(sock)
        time.sleep((HEAD + IDLE) / 2)
        sock.sendall(request("/style.css"))
        second, _ = read_response(sock)
        return first, second

    def stalled_response(self):
        """The client never reads: once the server's buffers are full nothing moves."""
        sock = self.connect(receive_buffer=4096)
        peer = peer_of(sock)
        sock.sendall(request("/huge.bin"))
        pid = self.server.process.pid
        opened = eventually(lambda: open_files(pid, "huge.bin") == 1)
        start = time.monotonic()
        closed = eventually(lambda: open_files(pid, "huge.bin") == 0, 30)
        let_go = seconds_since(start)
        received = 0
        sock.settimeout(10)
        try:
            while chunk := sock.recv(1 << 20):
                received += len(chunk)
        except ConnectionResetError:
            pass
        return opened and closed, let_go, received, peer

    def slow_reader(self):
        """Reads in bursts with pauses shorter than the stall time; takes longer than it."""
        sock = self.connect()
        start = time.monotonic()
        sock.sendall(request("/long.bin"))
        sock.settimeout(10)
        data = b""
        while b"\r\n\r\n" not in data:
            data += sock.recv(65536)
        head, body = data.split(b"\r\n\r\n", 1)
        received = len(body)
        while received < LONG:
            time.sleep(STALL / 3)
            burst_end = min(received + LONG // 4, LONG)
            while received < burst_end:
                chunk = sock.recv(1 << 20)
                if not chunk:
                    return int(head.split(b" ")[1]), received, seconds_since(start)
                received += len(chunk)
        return int(head.split(b" ")[1]), received, seconds_since(start)

    def read_at_rate(self, name, per_stall, seconds):
        """Reads a large file at `per_stall` bytes per stall time through tiny segments and
        buffers, in which a few kilobytes taken let the server write again; the seconds until
        the server closed the file, None if it still held it after `seconds`."""
        pid = self.server.process.pid
        sock = self.connect(receive_buffer=4096, segment=88)
        sock.sendall(request("/" + name))
        eventually(lambda: open_files(pid, name) == 1)
        start = time.monotonic()
        received = 0
        sock.settimeout(1)
        while (elapsed := seconds_since(start)) < seconds:
            if open_files(pid, name) == 0:
                return elapsed
            try:
                while received < per_stall * elapsed / STALL:
                    chunk = sock.recv(int(per_stall * elapsed / STALL) - received + 1)
                    if not chunk:
                        break
                    received += len(chunk)
            except socket.timeout:
                pass
            time.sleep(0.05)
        return None

    def test_http1_connections_are_let_go_of_on_time(self):
        results = self.run_side_by_side({
            "silent": lambda: silent(self.server.port),
            "half-sent head": lambda: half_sent_head(self.server.port),
            "trickled head": lambda: trickled_head(self.server.port, HEAD / 6),
            "idle after a response": self.idle_after_response,
            "request after a pause": self.request_after_a_pause,
            "stalled response": self.stalled_response,
            "slow reader": self.slow_reader,
            "trickling reader": lambda: self.read_at_rate("trickled.bin", TOO_LITTLE, 3 * STALL),
            "steady reader": lambda: self.read_at_rate("steady.bin", ENOUGH, 3 * STALL),
        })
        for name in ("silent", "half-sent head", "trickled head"):
            self.assert_on_time(results[name], HEAD, name)
        status, idle = results["idle after a response"]
        self.assertEqual(status, 200)
        self.assert_on_time(idle, IDLE, "idle after a response")
        self.assertEqual(results["request after a pause"], (200, 200))
        let_go, seconds, received, peer = results["stalled response"]
        self.assertTrue(let_go, "the stalled response's file stayed open")
        self.assert_on_time(seconds, STALL, "stalled response")
        self.assertLess(received, HUGE)
        self.assertEqual(self.stalled_peers("/huge.bin"), [peer])
        status, received, seconds = results["slow reader"]
        self.assertEqual((status, received), (200, LONG))
        self.assertGreater(seconds, STALL, "the slow reader was not slow enough to tell")
        self.assertIsNotNone(results["trickling reader"], "the trickling reader was kept")
        self.assert_on_time(results["trickling reader"], STALL, "trickling reader")
        self.assertEqual(len(self.stalled_peers("/trickled.bin")), 1)
        self.assertIsNone(results["steady reader"], "the steady reader was let go of")
        self.assertEqual(self.stalled_peers("/long.bin") + self.stalled_peers("/steady.bin"), [])

    # HTTP/2

    def preface_only(self):
        start = time.monotonic()
        client = RawH2(self.server.port)
        self.addCleanup(client.close)
        frames = client.frames_until_closed()
        return [(f.kind, f.error_code()) for f in frames if f.kind == GOAWAY], seconds_since(start)

    def h2_idle_after_response(self):
        client = RawH2(self.server.port)
        self.addCleanup(client.close)
        client.send_headers(1, request_fields("/style.css"))
        client.wait_for(lambda f: f.stream == 1 and f.kind in (DATA, HEADERS) and f.flags & END_STREAM)
        start = time.monotonic()
        frames = client.frames_until_closed()
        return [(f.kind, f.error_code()) for f in frames if f.kind == GOAWAY], seconds_since(start)

    def streams_without_window(self, name):
        """A connection with as many streams as the server allows, each asking for the file
        `name` with no window to send it; whether the server opened the file for each."""
        client = RawH2(self.server.port, window=0)
        self.addCleanup(client.close)
        streams = list(range(1, 201, 2))
        for stream in streams:
            client.send_headers(stream, request_fields("/" + name))
        pid = self.server.process.pid
        return client, streams, eventually(lambda: open_files(pid, name) == len(streams))

    def zero_window(self):
        """As many streams as the server allows, whose responses cannot move."""
        pid = self.server.process.pid
        client, streams, held = self.streams_without_window("zero.txt")
        start = time.monotonic()
        # Meanwhile other clients are served, over both protocols.
        served = [self.curl_h2_status("/index.html"), self.http1_status("/index.html")]
        cancelled, goaway = set(), None
        try:
            while goaway is None:
                f = client.read_frame()
                if f.kind == RST_STREAM and f.error_code() == CANCEL:
                    cancelled.add(f.stream)
                    if len(cancelled) == len(streams):
                        reset = seconds_since(start)
                        files_closed = open_files(pid, "zero.txt") == 0
                if f.kind == GOAWAY:
                    goaway = (f.error_code(), seconds_since(start))
            closed = closed_after(client.sock, start)
        except Exception as error:  # reported with what was seen so far
            return {"error": repr(error), "cancelled": len(cancelled)}
        return {"held": held, "served": served,
                "cancelled": sorted(cancelled) == streams, "reset": reset,
                "files closed": files_closed, "goaway": goaway, "closed": closed,
                "peer": peer_of(client.sock)}

    def granting_window(self, client, streams, step, period):
        """Grants `step` bytes of window to each stream and the connection every `period`
        seconds until the returned event is set."""
        stop = threading.Event()

        def grant():
            while not stop.wait(period):
                for stream in [0, *streams]:
                    client.send_window_update(stream, step)

        threading.Thread(target=grant, daemon=True).start()
        self.addCleanup(stop.set)
        return stop

    def trickled_window(self):
        """As many streams as the server allows, each granted a byte of window every half stall
        time: each moves, none enough."""
        pid = self.server.process.pid
        client, streams, held = self.streams_without_window("trickled-window.bin")
        start = time.monotonic()
        trickle = self.granting_window(client, streams, 1, STALL / 2)
        cancelled, moved = set(), 0
        try:
            while len(cancelled) < len(streams) and seconds_since(start) < 2 * STALL + LATE:
                f = client.read_frame()
                if f.kind == DATA:
                    moved += len(f.payload)
                if f.kind == RST_STREAM and f.error_code() == CANCEL:
                    cancelled.add(f.stream)
        except ConnectionClosed:
            pass
        reset = seconds_since(start)
        trickle.set()
        return {"held": held, "moved": moved > 0, "cancelled": sorted(cancelled) == streams,
                "reset": reset, "peer": peer_of(client.sock),
                "files closed": eventually(lambda: open_files(pid, "trickled-window.bin") == 0, 1)}

    def steady_window(self):
        """Window granted in steps that add up to twice what a response must move in a stall
        time: the body arrives whole, over more than one stall time."""
        client = RawH2(self.server.port, window=0)
        self.addCleanup(client.close)
        start = time.monotonic()
        client.send_headers(1, request_fields("/steady-window.bin"))
        steps = self.granting_window(client, [1], ENOUGH // 3, STALL / 3)
        received = 0
        try:
            while True:
                f = client.read_frame()
                if f.kind == DATA:
                    received += len(f.payload)
                if f.kind == RST_STREAM or f.kind == DATA and f.flags & END_STREAM:
                    break
        except ConnectionClosed:
            pass
        steps.set()
        return received, seconds_since(start)

    def unread_streams(self):
        """Two responses to a client that reads nothing: once the socket has taken nothing
        for a stall time, the connection ends and both with it."""
        pid = self.server.process.pid
        client = RawH2(self.server.port, window=MAX_WINDOW, receive_buffer=4096)
        self.addCleanup(client.close)
        client.send_window_update(0, MAX_WINDOW - DEFAULT_WINDOW)
        client.sock.sendall(headers_frames(1, request_fields("/unread-1.bin")) +
                            headers_frames(3, request_fields("/unread-2.bin")))
        names = ("unread-1.bin", "unread-2.bin")
        opened = eventually(lambda: all(open_files(pid, name) == 1 for name in names))
        start = time.monotonic()
        closed = eventually(lambda: all(open_files(pid, name) == 0 for name in names), 30)
        return {"opened": opened, "closed": closed, "seconds": seconds_since(start),
                "peer": peer_of(client.sock)}

    def waiting_streams(self, requests, rate, seconds):
        """Requests sent at once, each a (stream, path, priority) triple, on a connection read
        at `rate` bytes a second with every window open, until each stream is answered or reset
        or `seconds` have passed: the streams reset, those answered in full and how many of
        their files the server holds open then."""
        client = RawH2(self.server.port, window=MAX_WINDOW, rate=rate, receive_buffer=SLOW_BUFFER)
        self.addCleanup(client.close)
        client.send_window_update(0, MAX_WINDOW - DEFAULT_WINDOW)
        client.sock.sendall(b"".join(headers_frames(stream, request_fields(path), priority=priority)
                                     for stream, path, priority in requests))
        reset, answered, start = set(), set(), time.monotonic()
        try:
            while len(reset | answered) < len(requests) and seconds_since(start) < seconds:
                f = client.read_frame()
                if f.kind == RST_STREAM:
                    reset.add(f.stream)
                if f.kind in (DATA, HEADERS) and f.flags & END_STREAM:
                    answered.add(f.stream)
        except ConnectionClosed:
            pass
        held = sum(open_files(self.server.process.pid, name)
                   for name in {path[1:] for _, path, _ in requests})
        return {"reset": reset, "answered": answered, "held": held}

    def curl_h2_status(self, path):
        result = subprocess.run(
            ["curl", "-s", "--http2-prior-knowledge", "--max-time", "10", "-o", "/dev/null",
             "-w", "%{http_code}", self.server.url(path)],
            capture_output=True, text=True, timeout=20)
        return int(result.stdout or 0)

    def http1_status(self, path):
        sock = self.connect()
        sock.sendall(request(path))
        return read_response(sock)[0]

    def test_http2_connections_are_let_go_of_on_time(self):
        results = self.run_side_by_side({
            "preface only": self.preface_only,
            "idle after a response": self.h2_idle_after_response,
            "zero window": self.zero_window,
            "trickled window": self.trickled_window,
            "steady window": self.steady_window,
            "unread": self.unread_streams,
            # Browsers make a stream depend on another; it gets nothing until that one ends.
            "behind the stream it depends on": lambda: self.waiting_streams(
                [(1, "/ahead.bin", None), (3, "/behind.txt", (1, 16))], BEHIND_RATE,
                3 * STALL + LATE),
            "among many on a slow connection": lambda: self.waiting_streams(
                [(stream, "/shared.bin", None) for stream in range(1, 201, 2)], SHARED_RATE,
                2 * STALL + LATE),
        })
        self.assertEqual(results["behind the stream it depends on"],
                         {"reset": set(), "answered": {1, 3}, "held": 0})
        self.assertEqual(results["among many on a slow connection"],
                         {"reset": set(), "answered": set(), "held": 100})
        goaways, seconds = results["preface only"]
        self.assertEqual(goaways, [(GOAWAY, NO_ERROR)])
        self.assert_on_time(seconds, HEAD, "preface only")
        goaways, seconds = results["idle after a response"]
        self.assertEqual(goaways, [(GOAWAY, NO_ERROR)])
        self.assert_on_time(seconds, IDLE, "idle after a response")
        zero = results["zero window"]
        self.assertNotIn("error", zero, zero)
        self.assertTrue(zero["held"], "the 100 streams' files were not open")
        self.assertEqual(zero["served"], [200, 200])
        self.assertTrue(zero["cancelled"], zero)
        self.assert_on_time(zero["reset"], STALL, "zero-window streams")
        self.assertTrue(zero["files closed"], "the reset streams' files stayed open")
        # With nothing left to send, the connection is idle from the resets on.
        self.assertEqual(zero["goaway"][0], NO_ERROR)
        self.assert_on_time(zero["goaway"][1], STALL + IDLE, "zero-window connection")
        self.assertLess(zero["closed"] - zero["goaway"][1], LATE)
        self.assertEqual(self.stalled_peers("/zero.txt"), [zero["peer"]] * 100)
        trickled = results["trickled window"]
        self.assertTrue(trickled["held"], "the 100 streams' files were not open")
        self.assertTrue(trickled["moved"], "no window was granted")
        self.assertTrue(trickled["cancelled"], "the trickled streams were kept")
        self.assert_on_time(trickled["reset"], STALL, "trickled streams")
        self.assertTrue(trickled["files closed"], "the reset streams' files stayed open")
        self.assertEqual(self.stalled_peers("/trickled-window.bin"), [trickled["peer"]] * 100)
        received, seconds = results["steady window"]
        self.assertEqual(received, STEADY)
        self.assertGreater(seconds, STALL, "the steady window was not slow enough to tell")
        unread = results["unread"]
        self.assertTrue(unread["opened"], "the unread responses' files were not open")
        self.assertTrue(unread["closed"], "the unread responses' files stayed open")
        self.assert_on_time(unread["seconds"], STALL, "unread responses")
        for path in ("/unread-1.bin", "/unread-2.bin"):
            self.assertEqual(self.stalled_peers(path), [unread["peer"]])
        for path in ("/steady-window.bin", "/ahead.bin", "/behind.txt", "/shared.bin"):
            self.assertEqual(self.stalled_peers(path), [], path)

    def test_http2_limits_are_the_servers_own(self):
        client = RawH2(self.server.port, window=0)
        self.addCleanup(client.close)
        advertised = client.server_settings.settings()
        self.assertEqual(advertised[SETTINGS_MAX_CONCURRENT_STREAMS], 100)
        self.assertEqual(advertised[SETTINGS_MAX_HEADER_LIST_SIZE], 64 * 1024)
        # The 101st stream open at once breaks the limit that the client acknowledged.
        for stream in range(1, 203, 2):
            client.send_headers(stream, request_fields("/zero.txt"))
        goaway = client.wait_for(lambda f: f.kind == GOAWAY)
        self.assertEqual(goaway.error_code(), PROTOCOL_ERROR)

        client = RawH2(self.server.port)
        self.addCleanup(client.close)
        # Four fields of 20,000 bytes pass the header list limit; three do not.
        cases = [(1, 4, RST_STREAM), (3, 3, HEADERS)]
        for stream, fields, answer in cases:
            with self.subTest(fields=fields):
                extra = [("x-filler-%d" % i, "a" * 20000) for i in range(fields)]
                client.send_headers(stream, request_fields("/style.css", extra))
                got = client.wait_for(lambda f: f.stream == stream and f.kind in (RST_STREAM, HEADERS))
                self.assertEqual(got.kind, answer)
                if answer == RST_STREAM:
                    self.assertEqual(got.error_code(), INTERNAL_ERROR)


if __name__ == "__main__":
    run_tests()
