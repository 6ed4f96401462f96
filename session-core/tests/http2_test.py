"""The web root over HTTP/2 with prior knowledge, as curl, h2load and a client of frames
speak it."""

import os
import re
import subprocess
import sys
import tempfile
import unittest

from support.h2_raw import DATA, DEFAULT_WINDOW, END_STREAM, MAX_WINDOW, RawH2, request_fields
from support.runner import run_tests
from support.web_root import BIG_SIZE, WebRootTestCase

BINARY = sys.argv.pop(1)


def curl(server, path, *options):
    """One request per curl run; returns (status, headers, body)."""
    with tempfile.TemporaryDirectory() as scratch:
        head = os.path.join(scratch, "head")
        body = os.path.join(scratch, "body")
        subprocess.run(
            ["curl", "-s", "--http2-prior-knowledge", "--path-as-is", "--max-time", "20",
             "-D", head, "-o", body, *options, server.url(path)],
            check=True, timeout=30)
        with open(head, "rb") as f:
            lines = f.read().decode("latin-1").split("\r\n")
        with open(body, "rb") as f:
            content = f.read()
    version, status = lines[0].split(" ")[:2]
    assert version == "HTTP/2", lines[0]
    headers = {}
    for line in lines[1:]:
        if ":" in line:
            name, value = line.split(":", 1)
            headers[name.strip().lower()] = value.strip()
    return int(status), headers, content


# A client behind a slow link: it reads this many bytes a second through a small receive
# buffer, so that what waits ahead of a response is what the server queued.
SLOW_RATE = 4_000_000
SLOW_BUFFER = 64 * 1024


class Http2Test(WebRootTestCase):
    binary = BINARY

    def test_files_statuses_and_headers(self):
        files = self.server.files
        cases = [
            ("/", 200, files["index.html"], "text/html"),
            ("/packages/notes/1.0/app.js", 200, files["packages/notes/1.0/app.js"],
             "application/javascript"),
            ("/big.bin", 200, files["big.bin"], "application/octet-stream"),
            ("/empty.txt", 200, b"", "text/plain"),
            ("/index.html/", 500, b"file open error", "text/plain; charset=utf-8"),
            ("/%2e%2e/x", 404, b"", None),
            ("/missing", 404, b"", None),
        ]
        for path, status, body, content_type in cases:
            with self.subTest(path=path):
                got_status, headers, got_body = curl(self.server, path)
                self.assertEqual(got_status, status)
                self.assertEqual(got_body, body)
                self.assertEqual(headers.get("content-type"), content_type)
                self.assertEqual(headers["content-length"], str(len(body)))
                if status == 200:
                    self.assertEqual(headers["accept-ranges"], "bytes")
                    self.assertIn("last-modified", headers)

    def test_only_get_is_served(self):
        status, headers, body = curl(self.server, "/", "-X", "POST", "-d", "x=1")
        self.assertEqual((status, body), (405, b"HTTP method not allowed"))
        # With -I curl writes the head where the body would go: nothing else may follow it.
        status, headers, body = curl(self.server, "/", "-I")
        self.assertEqual((status, headers["content-length"]), (405, "23"))
        self.assertTrue(body.endswith(b"\r\n\r\n"), body)

    def test_ranges(self):
        data = self.server.files["big.bin"]
        status, headers, body = curl(self.server, "/big.bin", "-H", "Range: bytes=10-19")
        self.assertEqual((status, body), (206, data[10:20]))
        self.assertEqual(headers["content-range"], f"bytes 10-19/{BIG_SIZE}")
        status, headers, body = curl(self.server, "/big.bin", "-H", f"Range: bytes={BIG_SIZE}-")
        self.assertEqual((status, body, headers["content-range"]), (416, b"", f"bytes */{BIG_SIZE}"))

    def test_access_log_shows_http2(self):
        curl(self.server, "/style.css?cache=no", "-A", "h2-probe", "-e", "http://ref/")
        line = self.server.wait_for_output(re.compile(
            r"INFO lumora::server: 127\.0\.0\.1:\d+ \"GET /style\.css HTTP/2\.0\" 200 "
            r"\"http://ref/\" \"h2-probe\" \S+\n"))
        self.assertIsNotNone(line, self.server.output())

    def test_a_request_sent_during_a_long_response_is_answered_between_its_frames(self):
        with open(os.path.join(self.server.root, "long.bin"), "wb") as f:
            f.truncate(64 * 1024 * 1024)
        client = RawH2(self.server.port, window=MAX_WINDOW, rate=SLOW_RATE,
                       receive_buffer=SLOW_BUFFER)
        self.addCleanup(client.close)
        client.send_window_update(0, MAX_WINDOW - DEFAULT_WINDOW)
        client.send_headers(1, request_fields("/long.bin"))
        long_received = 0
        while long_received < 1024 * 1024:
            f = client.read_frame()
            if f.kind == DATA and f.stream == 1:
                long_received += len(f.payload)
        client.send_headers(3, request_fields("/style.css"))
        # The long response's bytes that come before the late one is answered in full; past
        # the give-up point it is taken to wait for the long one's end.
        ahead, late_body, give_up = 0, b"", 8 * 1024 * 1024
        while ahead < give_up:
            f = client.read_frame()
            if f.kind == DATA and f.stream == 1:
                ahead += len(f.payload)
            if f.kind == DATA and f.stream == 3:
                late_body += f.payload
                if f.flags & END_STREAM:
                    break
        self.assertLess(ahead, 512 * 1024, "the late request waited behind %d bytes" % ahead)
        self.assertEqual(late_body, self.server.files["style.css"])

    def test_many_streams_on_few_connections(self):
        result = subprocess.run(
            ["h2load", "-n", "400", "-c", "4", "-m", "25", self.server.url("/style.css"),
             self.server.url("/big.bin")],
            capture_output=True, text=True, timeout=120)
        self.assertIn("400 succeeded, 0 failed, 0 errored", result.stdout, result.stdout)
        self.assertIn("status codes: 400 2xx", result.stdout)


if __name__ == "__main__":
    run_tests()
