"""A body that stalls past the 30-second limit of the whole exchange: the download fails
with the client's time-out, the file at the destination stays as it was and the part
received is gone. Takes 30 seconds.

Usage: net_stall_test.py <net_probe>"""

import os
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from support.processes import DOWNLOAD_SETTINGS, clean_environment
from support.runner import run_tests
from support.upstreams import ScriptedServer


class StalledBody(unittest.TestCase):
    def test_time_limit_covers_the_body(self):
        released = threading.Event()

        def stalled_body(handler):
            handler.send_response(200)
            handler.send_header("Content-Length", "100")
            handler.end_headers()
            handler.wfile.write(b"0123456789")
            handler.wfile.flush()
            released.wait(60)

        server = ScriptedServer({"/stall": stalled_body})
        try:
            with tempfile.TemporaryDirectory() as tmp:
                os.mkdir(os.path.join(tmp, "d"))
                target = os.path.join(tmp, "d", "stalled")
                with open(target, "wb") as f:
                    f.write(b"the good file")
                started = time.monotonic()
                result = subprocess.run([PROBE, "download", server.base + "/stall", target],
                                        capture_output=True, timeout=90, env=clean_environment(DOWNLOAD_SETTINGS))
                elapsed = time.monotonic() - started
                self.assertEqual(result.returncode, 1)
                self.assertIn("timed out", result.stderr.decode())
                self.assertEqual(os.listdir(os.path.join(tmp, "d")), ["stalled"])
                with open(target, "rb") as f:
                    self.assertEqual(f.read(), b"the good file")
                self.assertGreater(elapsed, 29)
        finally:
            released.set()
            server.stop()


if __name__ == "__main__":
    PROBE = sys.argv.pop(1)
    run_tests(verbosity=2)
