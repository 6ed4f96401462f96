"""lumora-core as a child process of a test."""

import os
import subprocess
import tempfile

from support.ports import free_port, wait_for_port
from support.processes import stop
from support.waiting import TIMEOUT, eventually


class Core:
    """lumora-core run with `args`, what it writes kept in files. `port` is where it listens
    once the starter knows it."""

    def __init__(self, program, args, env, cwd=None, preexec=None):
        self.port = None
        self.out = tempfile.TemporaryFile()
        self.err = tempfile.TemporaryFile()
        self.process = subprocess.Popen(
            [program, *args], env=env, stdout=self.out, stderr=self.err,
            stdin=subprocess.DEVNULL, preexec_fn=preexec, cwd=cwd)

    @classmethod
    def serving(cls, program, env):
        """lumora-core on a free port, once it accepts connections; it serves the web root
        below the HOME in `env`."""
        port = free_port()
        core = cls(program, ["--prot", str(port)], env)
        core.port = port
        try:
            wait_for_port(port, core.process)
        except BaseException:
            core.stop()
            raise
        return core

    def url(self, path=""):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def stdout(self):
        return self._read(self.out)

    def stderr(self):
        return self._read(self.err)

    def output(self):
        """Standard output, then standard error."""
        return self.stdout() + self.stderr()

    @staticmethod
    def _read(file):
        # Without moving the file offset, which the program shares and writes at.
        fd = file.fileno()
        return os.pread(fd, os.fstat(fd).st_size, 0).decode("utf-8", "replace")

    def wait(self, seconds=TIMEOUT):
        """The exit status."""
        return self.process.wait(seconds)

    def wait_for_output(self, pattern, seconds=TIMEOUT):
        """The first match of the regular expression in the output, or None once the time is
        up or the process has ended without writing it."""
        eventually(lambda: pattern.search(self.output()) or self.process.poll() is not None,
                   seconds)
        return pattern.search(self.output())

    def stop(self):
        """Kills it unless it has ended; returns all it wrote."""
        stop(self.process)
        output = self.output()
        self.out.close()
        self.err.close()
        return output
