"""lumora-core out of file descriptors: it reports the accept error, pauses accepting and
recovers once connections close. A script of its own so that ctest shows it as skipped under
the sanitizers: out of descriptors, their runtime cannot open /proc/self/maps for its own
checks and reports errors that are not there."""

import re
import resource
import socket
import sys
import unittest

from support.processes import built_with_sanitizers
from support.processes import built_with_sanitizers
from support.runner import run_tests
from support.web_root import CoreServer

BINARY = sys.argv.pop(1)


class AcceptErrorTest(unittest.TestCase):
    @unittest.skipIf(built_with_sanitizers(BINARY),
                     "out of descriptors, the sanitizer runtime cannot open /proc/self/maps for "
                     "its own checks and reports errors that are not there")
    def test_running_out_of_descriptors_pauses_accepting_and_recovers(self):
        def few_descriptors():
            resource.setrlimit(resource.RLIMIT_NOFILE, (24, 24))

        server = CoreServer(BINARY, preexec=few_descriptors)
        self.addCleanup(server.stop)
        # The kernel completes these handshakes; accepting them uses up the server's descriptors.
        clients = [socket.create_connection(("127.0.0.1", server.port), timeout=10)
                   for _ in range(30)]
        try:
            self.assertIsNotNone(server.wait_for_output(re.compile(
                r"ERROR lumora_core::server: accept error: Too many open files \(os error 24\)")),
                server.output())
        finally:
            for client in clients:
                client.close()
        conn = server.connect()
        self.addCleanup(conn.close)
        self.assertEqual(conn.get("/").status, 200)


if __name__ == "__main__":
    run_tests()
