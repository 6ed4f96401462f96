"""The seconds a server takes to answer a small h2c request sent while a long response is under
way on the same connection, to a client that reads at a fixed rate with its windows open.

usage: late_stream.py LONG_URL SMALL_PATH [RATE [DELAY]]
  RATE bytes a second (5,000,000), the small request DELAY seconds after the long one (2)."""

import sys
import time
import urllib.parse

from support.h2_raw import (
    DATA, DEFAULT_WINDOW, END_STREAM, HEADERS, MAX_WINDOW, RawH2, request_fields,
)

# Where a late answer is given up on: long after either server's answer.
GIVE_UP = 60


def late_answer(long_url, small_path, rate, delay):
    url = urllib.parse.urlsplit(long_url)
    client = RawH2(url.port, window=MAX_WINDOW, rate=rate)
    try:
        client.send_window_update(0, MAX_WINDOW - DEFAULT_WINDOW)
        client.send_headers(1, request_fields(url.path))
        start = time.monotonic()
        while time.monotonic() - start < delay:
            client.read_frame()
        client.send_headers(3, request_fields(small_path))
        sent = time.monotonic()
        while time.monotonic() - sent < GIVE_UP:
            f = client.read_frame()
            if f.stream == 3 and f.kind in (HEADERS, DATA) and f.flags & END_STREAM:
                break
        return time.monotonic() - sent
    finally:
        client.close()


def main():
    long_url, small_path = sys.argv[1:3]
    rate = int(sys.argv[3]) if len(sys.argv) > 3 else 5_000_000
    delay = float(sys.argv[4]) if len(sys.argv) > 4 else 2.0
    print("%.3f" % late_answer(long_url, small_path, rate, delay))


if __name__ == "__main__":
    main()
