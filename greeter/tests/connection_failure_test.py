"""lumora-greet logs the exception that ends a connection and goes on serving. The exception
here is a page too large for the memory the greeter may still take. A script of its own so
that ctest shows it as skipped under the sanitizers: their runtime does not start under an
address-space limit, and it ends the program where an allocation fails instead of throwing."""

import os
import resource
import sys
import tempfile
import unittest

from support.greeter import Greeter
from support.http1 import Connection, get
from support.processes import built_with_sanitizers
from support.runner import run_tests
from support.waiting import wait_until

PROGRAM = sys.argv.pop(1)
# Room left in the greeter's address space: the page cannot be made in it.
HEADROOM = 64 * 1024 * 1024
SESSION_COMMAND = "x" * (64 * 1024)
PLACEHOLDERS = 2048  # each takes the session command: a page of 128 MiB


def address_space(pid):
    """The bytes the process has mapped."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmSize:"):
                return int(line.split()[1]) * 1024
    raise AssertionError("no VmSize for %d" % pid)


class ConnectionFailureTest(unittest.TestCase):
    @unittest.skipIf(built_with_sanitizers(PROGRAM),
                     "the sanitizer runtime does not start under an address-space limit and "
                     "ends the program where an allocation fails")
    def test_an_exception_that_ends_a_connection_is_logged_and_serving_goes_on(self):
        with tempfile.TemporaryDirectory() as tmp:
            page = os.path.join(tmp, "page.html")
            with open(page, "w") as f:
                f.write("%SESSION_COMMAND%" * PLACEHOLDERS)
            with Greeter(PROGRAM, ["--page", page],
                         env={"SESSION_COMMAND": SESSION_COMMAND}) as greeter:
                pid = greeter.process.pid
                hard = resource.prlimit(pid, resource.RLIMIT_AS)[1]
                resource.prlimit(pid, resource.RLIMIT_AS, (address_space(pid) + HEADROOM, hard))

                connection = Connection(greeter.port)
                self.addCleanup(connection.close)
                connection.send(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
                self.assertTrue(connection.is_closed_by_server(), "a response came")
                wait_until(lambda: greeter.log_lines("ERROR"), "the ERROR line")
                errors = greeter.log_lines("ERROR")
                self.assertEqual(len(errors), 1, errors)
                self.assertTrue(
                    errors[0].endswith(" lumora_greet::server: connection error: std::bad_alloc"),
                    errors[0])
                self.assertEqual(get(greeter.port, "/missing")[0], 404)


if __name__ == "__main__":
    run_tests()
