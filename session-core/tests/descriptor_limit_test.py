"""lumora-core under a low descriptor limit: accepting pauses while the descriptors kept for
files are at stake, says so once and says when it resumes; a real accept error is reported as
such; and a server whose own descriptors take half the limit still serves. A script of its
own so that ctest shows it as skipped under the sanitizers: out of descriptors, their runtime
cannot open /proc/self/maps for its own checks and reports errors that are not there."""

import re
import resource
import socket
import sys
import time
import unittest

from support.h2_raw import RawH2, request_fields
from support.processes import built_with_sanitizers
from support.runner import run_tests
from support.web_root import CoreServer

BINARY = sys.argv.pop(1)

ACCEPT_ERROR = re.compile(
    r"ERROR lumora_core::server: accept error: Too many open files \(os error 24\)\n")
PAUSED = re.compile(r"WARN lumora_core::server: accept paused: open file descriptors near the "
                    r"limit of (\d+)\n")
RESUMED = re.compile(r"INFO lumora_core::server: accept resumed\n")


@unittest.skipIf(built_with_sanitizers(BINARY),
                 "out of descriptors, the sanitizer runtime cannot open /proc/self/maps for its "
                 "own checks and reports errors that are not there")
class DescriptorLimitTest(unittest.TestCase):
    def serve_with_limit(self, limit):
        def few_descriptors():
            resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))

        server = CoreServer(BINARY, preexec=few_descriptors)
        self.addCleanup(server.stop)
        return server

    def assert_served(self, server):
        conn = server.connect()
        self.addCleanup(conn.close)
        self.assertEqual(conn.get("/").status, 200)

    def test_a_pause_for_the_reserve_is_told_once_and_ends(self):
        server = self.serve_with_limit(24)
        # The kernel completes these handshakes; accepting them reaches the descriptors kept
        # for files.
        clients = [socket.create_connection(("127.0.0.1", server.port), timeout=10)
                   for _ in range(30)]
        try:
            paused = server.wait_for_output(PAUSED)
            self.assertIsNotNone(paused, server.output())
            self.assertEqual(paused.group(1), "24")
            # Long enough for accepting to have looked again more than once.
            time.sleep(2.5)
        finally:
            for client in clients:
                client.close()
        self.assertIsNotNone(server.wait_for_output(RESUMED), server.output())
        self.assert_served(server)
        output = server.output()
        self.assertEqual((len(PAUSED.findall(output)), len(RESUMED.findall(output))), (1, 1),
                         output)
        self.assertIsNone(ACCEPT_ERROR.search(output), output)

    def test_a_real_accept_error_is_reported(self):
        server = self.serve_with_limit(24)
        # Without a window no response can be sent, so each stream holds its file open until
        # every descriptor is taken and the rest of the streams fail.
        files = RawH2(server.port, window=0)
        for stream in range(1, 201, 2):
            files.send_headers(stream, request_fields("/style.css"))
        try:
            server.wait_for_output(re.compile(r"ERROR .*file open error"))
            late = socket.create_connection(("127.0.0.1", server.port), timeout=10)
            self.addCleanup(late.close)
            self.assertIsNotNone(server.wait_for_output(ACCEPT_ERROR), server.output())
        finally:
            files.close()
        self.assert_served(server)
        self.assertIsNone(PAUSED.search(server.output()), server.output())

    def test_a_server_whose_own_descriptors_take_half_the_limit_serves_request_after_request(self):
        # Its standard streams, the runtime's three descriptors and the listener: 7 of 14.
        server = self.serve_with_limit(14)
        for _ in range(3):
            self.assert_served(server)


if __name__ == "__main__":
    run_tests()
