"""lumora-greet with few descriptors: half-sent requests cannot hold them all. A script of its
own so that ctest shows it as skipped under the sanitizers: out of descriptors, their runtime
cannot open /proc/self/maps for its own checks and reports errors that are not there."""

import socket
import sys
import time
import unittest

from support.greetd import FakeGreetd
from support.greeter import Greeter
from support.http1 import Connection
from support.processes import built_with_sanitizers
from support.runner import run_tests
from support.slow_clients import closed_after

PROGRAM = sys.argv.pop(1)
# One second of the request deadline lasts this many milliseconds.
SECOND_MS = 50


class DescriptorLimitTest(unittest.TestCase):
    def setUp(self):
        greetd = FakeGreetd()
        self.addCleanup(greetd.close)
        self.env = {"LUMORA_TEST_TIMEOUT_SECOND_MS": str(SECOND_MS), "GREETD_SOCK": greetd.path}

    @unittest.skipIf(built_with_sanitizers(PROGRAM),
                     "out of descriptors, the sanitizer runtime cannot read /proc/self/maps for "
                     "its own checks and reports errors that are not there")
    def test_half_sent_requests_cannot_hold_every_descriptor(self):
        open_files = 64
        with Greeter(PROGRAM, env=self.env, open_files=open_files) as greeter:
            held = []
            for _ in range(2 * open_files):
                sock = socket.create_connection(("127.0.0.1", greeter.port))
                self.addCleanup(sock.close)
                sock.sendall(b"GET / HTTP/1.1\r\n")
                held.append(sock)
            # Queued behind them all: answered once the deadline has let them go.
            connection = Connection(greeter.port)
            self.addCleanup(connection.close)
            self.assertEqual(connection.get("/").status, 200)
            for sock in held:
                self.assertLess(closed_after(sock, time.monotonic(), timeout=10), 10)



if __name__ == "__main__":
    run_tests()
