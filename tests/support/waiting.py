"""Waiting for a condition that another process or thread brings about."""

import time

TIMEOUT = 10  # seconds a test waits for anything unless it says otherwise


def eventually(condition, seconds=TIMEOUT):
    """The condition's first true value within the time, asked every 20 ms; False if none came."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.02)
    return False


def wait_until(condition, what, timeout=TIMEOUT):
    """The condition's first true value; fails the test naming `what` when none comes in time."""
    value = eventually(condition, timeout)
    if not value:
        raise AssertionError("timed out waiting for " + what)
    return value
