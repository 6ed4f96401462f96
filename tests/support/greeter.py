"""lumora-greet as a child process of a test, its output collected as it comes."""

import os
import re
import resource
import subprocess
import tempfile
import threading

from support.ports import free_port
from support.processes import stop
from support.waiting import TIMEOUT, wait_until


def read_stripped(path):
    """The file's text without surrounding white space, or None while it cannot be read."""
    try:
        with open(path) as f:
            return f.read().strip()
    except OSError:
        return None


class Greeter:
    """lumora-greet on a free port with INFO logging, its output collected."""

    def __init__(self, program, args=(), env=None, port=None, wait_ready=True, open_files=None):
        """`open_files`: a limit on the greeter's descriptors, soft and hard alike."""
        self.port = port if port is not None else free_port()
        self.home = tempfile.TemporaryDirectory()
        full_env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home.name,
            "LUMORA_LOG": "info",
            "NO_COLOR": "1",
        }
        for key in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if key in os.environ:
                full_env[key] = os.environ[key]
        full_env.update(env or {})
        full_env = {k: v for k, v in full_env.items() if v is not None}
        self.process = subprocess.Popen(
            [program, "--port", str(self.port), *args],
            env=full_env,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            start_new_session=True,
            preexec_fn=None if open_files is None else lambda: resource.setrlimit(
                resource.RLIMIT_NOFILE, (open_files, open_files)),
        )
        self._output = b""
        self._lock = threading.Lock()
        self._reader = threading.Thread(target=self._collect, daemon=True)
        self._reader.start()
        if wait_ready:
            self.wait_for_log("服务器启动成功")

    def _collect(self):
        for chunk in iter(lambda: self.process.stdout.read1(65536), b""):
            with self._lock:
                self._output += chunk

    @property
    def output(self):
        with self._lock:
            return self._output.decode("utf-8", "replace")

    def log_lines(self, level=None):
        lines = self.output.splitlines()
        if level:
            lines = [line for line in lines if re.match(r"\S+ +%s " % level, line)]
        return lines

    def wait_for_log(self, text, timeout=TIMEOUT):
        def seen():
            if text in self.output:
                return True
            if self.process.poll() is not None:
                self._reader.join(timeout=1)
                if text in self.output:
                    return True
                raise AssertionError(
                    "greeter exited with %s before logging %r:\n%s"
                    % (self.process.returncode, text, self.output)
                )
            return False

        wait_until(seen, repr(text), timeout)

    def wait_exit(self, timeout=TIMEOUT):
        status = self.process.wait(timeout=timeout)
        self._reader.join(timeout=2)
        return status

    def stop(self):
        stop(self.process, TIMEOUT)
        self._reader.join(timeout=2)
        errors = self.process.stderr.read().decode("utf-8", "replace")
        self.process.stdout.close()
        self.process.stderr.close()
        self.home.cleanup()
        if "Sanitizer" in errors or "runtime error:" in errors:
            raise AssertionError("the sanitizer reported:\n" + errors)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
