"""The web root over HTTP/1.1, spoken over raw sockets so odd paths arrive unmodified."""

import email.utils
import os
import pwd
import re
import resource
import select
import shutil
import socket
import sys
import tempfile
import time
import unittest

from support.runner import run_tests
from support.waiting import eventually
from support.web_root import BIG_SIZE, CoreServer, WebRootTestCase

BINARY = sys.argv.pop(1)
PLAIN = "text/plain; charset=utf-8"


class Http1Test(WebRootTestCase):
    binary = BINARY

    def setUp(self):
        self.conn = self.server.connect()
        self.addCleanup(self.conn.close)

    def test_serves_files_with_their_headers(self):
        cases = [
            ("/", "index.html", "text/html"),
            ("/index.html", "index.html", "text/html"),
            ("/packages/", "packages/index.html", "text/html"),
            ("/packages", "packages/index.html", "text/html"),
            ("http://127.0.0.1/packages/index.html", "packages/index.html", "text/html"),
            ("/packages/notes/1.0/app.js", "packages/notes/1.0/app.js", "application/javascript"),
            ("/style.css", "style.css", "text/css"),
            ("/data.unknownext", "data.unknownext", "application/octet-stream"),
            ("/empty.txt", "empty.txt", "text/plain"),
            ("/big.bin", "big.bin", "application/octet-stream"),
        ]
        for target, name, content_type in cases:
            with self.subTest(target=target):
                response = self.conn.get(target)
                self.assertEqual(response.status, 200)
                self.assertEqual(response.body, self.server.files[name])
                self.assertEqual(response.headers["content-type"], content_type)
                self.assertEqual(response.headers["content-length"], str(len(response.body)))
                self.assertEqual(response.headers["accept-ranges"], "bytes")
                mtime = os.stat(os.path.join(self.server.root, name)).st_mtime
                self.assertEqual(response.headers["last-modified"],
                                 email.utils.formatdate(int(mtime), usegmt=True))
                self.assertNotIn("etag", response.headers)

    def test_paths_that_must_not_reach_a_file(self):
        # Each of these names a file that exists (or would above the root) for a careless server.
        for target in ["/../x", "/%2e%2e/x", "/%2E%2E/x", "/a/..b", "/a%5Cb", "/a%5cb", "/a\\b",
                       "/packages/..%2F..%2Fx", "/missing.html", "/nodir/", "/%FF"]:
            with self.subTest(target=target):
                response = self.conn.get(target)
                self.assertEqual(response.status, 404)
                self.assertEqual(response.body, b"")

    def test_file_name_with_trailing_slash_is_an_open_error(self):
        response = self.conn.get("/index.html/")
        self.assertEqual((response.status, response.body), (500, b"file open error"))
        self.assertEqual(response.headers["content-type"], PLAIN)
        self.assertIsNotNone(self.server.wait_for_output(
            re.compile(r"ERROR lumora_core::server: file open error \(path=.*index\.html/")))

    def test_only_get_is_served(self):
        for method in ["HEAD", "POST", "PUT", "DELETE", "OPTIONS"]:
            with self.subTest(method=method):
                response = self.conn.get("/", method=method)
                self.assertEqual(response.status, 405)
                self.assertEqual(response.headers["content-type"], PLAIN)
                self.assertEqual(response.headers["content-length"], "23")
                expected = b"" if method == "HEAD" else b"HTTP method not allowed"
                self.assertEqual(response.body, expected)
        # The connection is still in step after the bodiless HEAD answer.
        self.assertEqual(self.conn.get("/").status, 200)

    def test_query_is_ignored_and_the_access_log_shows_the_path(self):
        response = self.conn.get("/index.html?v=1&x=/../y",
                                 {"Referer": "http://r.example/", "User-Agent": "probe/1.0"})
        self.assertEqual(response.status, 200)
        line = self.server.wait_for_output(re.compile(
            r" INFO lumora::server: 127\.0\.0\.1:\d+ \"GET /index\.html HTTP/1\.1\" 200 "
            r"\"http://r\.example/\" \"probe/1\.0\" \d+(\.\d+)?(ns|µs|ms|s)\n"))
        self.assertIsNotNone(line, self.server.output())

    def test_keep_alive_and_pipelining(self):
        first = self.conn.get("/style.css")
        second = self.conn.get("/index.html")
        self.assertEqual((first.status, second.status), (200, 200))
        self.conn.send(b"GET /style.css HTTP/1.1\r\nHost: x\r\n\r\n"
                       b"GET /empty.txt HTTP/1.1\r\nHost: x\r\n\r\n")
        self.assertEqual(self.conn.read_response().body, b"body{}\n")
        self.assertEqual(self.conn.read_response().body, b"")

    def test_connection_close_is_honoured(self):
        response = self.conn.get("/", {"Connection": "close"})
        self.assertEqual(response.status, 200)
        self.assertTrue(self.conn.is_closed_by_server())

    def test_request_body_is_not_read_so_the_connection_closes(self):
        self.conn.send(b"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello")
        response = self.conn.read_response()
        self.assertEqual((response.status, response.headers.get("connection")), (405, "close"))
        self.assertTrue(self.conn.is_closed_by_server())

    def test_malformed_request_gets_400_and_the_connection_closes(self):
        for request in [b"NOT HTTP AT ALL\r\n\r\n", b"GET / HTTP/1.1\r\nBad Header\r\n\r\n",
                        b"GET / HTTP/9.9\r\n\r\n"]:
            with self.subTest(request=request):
                conn = self.server.connect()
                self.addCleanup(conn.close)
                conn.send(request)
                self.assertEqual(conn.read_response().status, 400)
                self.assertTrue(conn.is_closed_by_server())

    def test_ranges(self):
        size = BIG_SIZE
        data = self.server.files["big.bin"]
        cases = [
            ("bytes=0-0", 206, data[:1], f"bytes 0-0/{size}"),
            ("bytes=100-199", 206, data[100:200], f"bytes 100-199/{size}"),
            ("bytes=-10", 206, data[-10:], f"bytes {size - 10}-{size - 1}/{size}"),
            ("bytes=5-9, 20-30", 206, data[5:10], f"bytes 5-9/{size}"),
            (f"bytes=1000-{size + 50}", 206, data[1000:], f"bytes 1000-{size - 1}/{size}"),
            ("bytes=0-", 200, data, None),
            (f"bytes={size}-", 416, b"", f"bytes */{size}"),
            ("bytes=9-3", 200, data, None),
            ("lines=1-2", 200, data, None),
        ]
        for header, status, body, content_range in cases:
            with self.subTest(range=header):
                response = self.conn.get("/big.bin", {"Range": header})
                self.assertEqual(response.status, status)
                self.assertEqual(response.body, body)
                self.assertEqual(response.headers.get("content-range"), content_range)
        empty = self.conn.get("/empty.txt", {"Range": "bytes=0-0"})
        self.assertEqual((empty.status, empty.headers.get("content-range")), (416, "bytes */0"))

    def test_conditional_requests(self):
        modified = self.conn.get("/style.css").headers["last-modified"]
        mtime = email.utils.parsedate_to_datetime(modified).timestamp()
        before = email.utils.formatdate(mtime - 60, usegmt=True)
        after = email.utils.formatdate(mtime + 60, usegmt=True)
        cases = [
            ({"If-Modified-Since": modified}, 304, b"", None),
            ({"If-Modified-Since": after}, 304, b"", None),
            ({"If-Modified-Since": before}, 200, b"body{}\n", None),
            ({"If-Unmodified-Since": before}, 412, b"", None),
            ({"If-Unmodified-Since": modified}, 200, b"body{}\n", None),
            ({"If-Unmodified-Since": before, "If-Modified-Since": after}, 412, b"", None),
            ({"If-Modified-Since": "not a date"}, 200, b"body{}\n", None),
            ({"Range": "bytes=0-3", "If-Range": modified}, 206, b"body", "bytes 0-3/7"),
            ({"Range": "bytes=0-3", "If-Range": before}, 200, b"body{}\n", None),
            ({"Range": "bytes=0-3", "If-Range": '"some-etag"'}, 200, b"body{}\n", None),
        ]
        for headers, status, body, content_range in cases:
            with self.subTest(headers=headers):
                response = self.conn.get("/style.css", headers)
                self.assertEqual(response.status, status)
                self.assertEqual(response.body, body)
                self.assertEqual(response.headers.get("content-range"), content_range)


class ListeningTest(unittest.TestCase):
    def test_port_zero_logs_the_chosen_port(self):
        server = CoreServer(BINARY, port=0)
        self.addCleanup(server.stop)
        self.assertNotEqual(server.port, 0)
        self.assertIn("INFO lumora_core::server: 启动服务器: http://127.0.0.1:0\n", server.output())
        conn = server.connect()
        self.addCleanup(conn.close)
        self.assertEqual(conn.get("/").status, 200)


class EmptyHomeTest(unittest.TestCase):
    def test_empty_home_serves_relative_to_the_working_directory(self):
        server = CoreServer(BINARY, empty_home=True)
        self.addCleanup(server.stop)
        conn = server.connect()
        self.addCleanup(conn.close)
        self.assertEqual(conn.get("/style.css").body, b"body{}\n")


class HardLimitTest(unittest.TestCase):
    """With the reserve of descriptors kept, the server never runs out: what it accepted is
    served, the rest wait in the backlog."""

    def test_at_the_hard_limit_accepted_connections_are_served_and_the_rest_wait(self):
        limit = 128
        server = CoreServer(BINARY, preexec=lambda: resource.setrlimit(
            resource.RLIMIT_NOFILE, (limit, limit)))
        self.addCleanup(server.stop)
        clients = [socket.create_connection(("127.0.0.1", server.port), timeout=10)
                   for _ in range(limit)]
        for client in clients:
            self.addCleanup(client.close)
            client.sendall(b"GET /style.css HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
        cpu_before, start = cpu_seconds(server.process.pid), time.monotonic()
        # What the accepted ones answer within a few seconds; the others stay in the backlog.
        statuses, waiting = [], list(clients)
        while waiting and time.monotonic() < start + 3:
            for client in select.select(waiting, [], [], 0.1)[0]:
                statuses.append(int(client.recv(65536).split(b" ")[1]))
                waiting.remove(client)
        held = time.monotonic() - start
        cpu = cpu_seconds(server.process.pid) - cpu_before
        self.assertGreater(len(statuses), limit // 4)
        self.assertLess(len(statuses), limit)
        self.assertEqual(set(statuses), {200})
        # Accepting pauses a second at a time; it neither spins nor writes a line per attempt.
        errors = [line for line in server.output().splitlines() if " ERROR " in line]
        self.assertTrue(all("accept error: Too many open files (os error 24)" in line
                            for line in errors), errors)
        self.assertLessEqual(len(errors), held + 2)
        self.assertLess(cpu, 1.0)
        for client in clients:
            if client not in waiting:
                client.close()
        self.assertTrue(eventually(lambda: select.select(waiting, [], [], 0)[0]),
                        "the waiting connections were not served once others closed")


def cpu_seconds(pid):
    """User and system time the process has used."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class PermissionTest(unittest.TestCase):
    def test_unreadable_file_gets_403(self):
        # root reads any file, so as root the server runs as an unprivileged user instead.
        preexec, binary = None, BINARY
        if os.geteuid() == 0:
            try:
                nobody = pwd.getpwnam("nobody")
            except KeyError:
                self.skipTest("running as root and there is no 'nobody' user to drop to")
            # The build may lie below a directory that only root may enter; a copy does not.
            scratch = self.enterContext(tempfile.TemporaryDirectory(prefix="lumora-core-bin-"))
            os.chmod(scratch, 0o755)
            binary = shutil.copy(BINARY, scratch)

            def preexec():
                os.setgroups([])
                os.setgid(nobody.pw_gid)
                os.setuid(nobody.pw_uid)

        server = CoreServer(binary, preexec=preexec, home_mode=0o755)
        self.addCleanup(server.stop)
        secret = os.path.join(server.root, "secret.txt")
        with open(secret, "w") as f:
            f.write("secret")
        os.chmod(secret, 0)
        conn = server.connect()
        self.addCleanup(conn.close)
        response = conn.get("/secret.txt")
        self.assertEqual((response.status, response.body), (403, b"file perimission error"))
        self.assertEqual(response.headers["content-type"], PLAIN)


if __name__ == "__main__":
    run_tests()
