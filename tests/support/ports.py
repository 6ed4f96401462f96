"""Loopback ports: a free one, and whether or when something listens on one."""

import socket

from support.waiting import TIMEOUT, wait_until


def free_port():
    """A port that nothing listened on a moment ago."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def port_is_free(port):
    """Whether the port can be bound now."""
    with socket.socket() as s:
        try:
            s.bind(("127.0.0.1", port))
            return True
        except OSError:
            return False


def listening(port):
    """Whether something accepts connections on the port."""
    try:
        socket.create_connection(("127.0.0.1", port), timeout=1).close()
        return True
    except OSError:
        return False


def wait_for_port(port, process=None, timeout=TIMEOUT):
    """Returns once the port accepts connections; fails at once if `process` ends first."""

    def accepting():
        if process is not None and process.poll() is not None:
            raise RuntimeError("server exited with status %d" % process.returncode)
        return listening(port)

    wait_until(accepting, "a listener on port %d" % port, timeout)
