"""1,000 concurrent login conversations through lumora-greet against a greetd stand-in:
create_session -> auth_message -> response -> success, each on its own WebSocket.

usage: conversations.py LUMORA_GREET [CONVERSATIONS]"""

import asyncio
import base64
import json
import multiprocessing
import os
import resource
import struct
import subprocess
import sys
import tempfile
import time

from support.memory import status_kib
from support.ports import free_port


async def fake_greetd(reader, writer):
    """greetd's side: a secret prompt, then success for any answer."""
    try:
        while True:
            (length,) = struct.unpack("=I", await reader.readexactly(4))
            request = json.loads(await reader.readexactly(length))
            if request["type"] == "create_session":
                reply = {"type": "auth_message", "auth_message_type": "secret", "auth_message": "Password: "}
            else:
                reply = {"type": "success"}
            payload = json.dumps(reply).encode()
            writer.write(struct.pack("=I", len(payload)) + payload)
            await writer.drain()
    except (asyncio.IncompleteReadError, ConnectionError):
        pass
    finally:
        writer.close()


def serve_greetd(path):
    """Runs the greetd stand-in in a process of its own, so it does not share the
    client's event loop."""

    async def serve():
        server = await asyncio.start_unix_server(fake_greetd, path, backlog=4096)
        await server.serve_forever()

    asyncio.run(serve())


def frame(text):
    payload = text.encode()
    mask = os.urandom(4)
    masked = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
    return bytes([0x81, 0x80 | len(payload)]) + mask + masked  # payloads here are < 126 bytes


async def receive_text(reader):
    first, second = await reader.readexactly(2)
    length = second & 0x7F
    if length == 126:
        (length,) = struct.unpack("!H", await reader.readexactly(2))
    payload = await reader.readexactly(length)
    if first & 0x0F != 1:
        raise ConnectionError("opcode %d" % (first & 0x0F))
    return json.loads(payload)


async def conversation(port, index):
    reader, writer = await asyncio.open_connection("127.0.0.1", port)
    try:
        key = base64.b64encode(os.urandom(16)).decode()
        writer.write(
            ("GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
             "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n" % key).encode())
        head = await reader.readuntil(b"\r\n\r\n")
        if b" 101 " not in head.split(b"\r\n")[0]:
            raise ConnectionError("handshake refused")
        writer.write(frame(json.dumps({"type": "AUTH_REQUEST", "username": "user%d" % index})))
        prompt = await receive_text(reader)
        if prompt.get("message_type") != "SECRET":
            raise ConnectionError("unexpected %r" % prompt)
        writer.write(frame(json.dumps({"type": "AUTH_RESPONSE", "response": "secret"})))
        if await receive_text(reader) != {"type": "AUTH_SUCCESS"}:
            raise ConnectionError("no success")
        return True
    finally:
        writer.close()


async def run(port, count):
    results = await asyncio.gather(*(conversation(port, i) for i in range(count)), return_exceptions=True)
    return [r for r in results if r is not True]


def main():
    program = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, max(soft, 8 * count)), hard))

    with tempfile.TemporaryDirectory() as tmp:
        sock_path = os.path.join(tmp, "greetd.sock")
        port = free_port()

        greetd = multiprocessing.Process(target=serve_greetd, args=(sock_path,), daemon=True)
        greetd.start()

        async def bench():
            while not os.path.exists(sock_path):
                await asyncio.sleep(0.01)
            greeter = subprocess.Popen(
                [program, "--port", str(port)], env={"GREETD_SOCK": sock_path, "PATH": os.environ["PATH"]},
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                for _ in range(200):
                    try:
                        _, w = await asyncio.open_connection("127.0.0.1", port)
                        w.close()
                        break
                    except OSError:
                        await asyncio.sleep(0.05)
                started = time.monotonic()
                failures = await asyncio.wait_for(run(port, count), timeout=120)
                elapsed = time.monotonic() - started
                rss = status_kib(greeter.pid, "VmHWM")
            finally:
                greeter.kill()
                greeter.wait()
            return failures, elapsed, rss

        try:
            failures, elapsed, rss = asyncio.run(bench())
        finally:
            greetd.kill()
            greetd.join()

    answered = count - len(failures)
    print("conversations:        %d concurrent" % count)
    print("conversations/s:      %.0f" % (count / elapsed))
    print("failures:             %d" % len(failures))
    for failure in failures[:5]:
        print("  e.g. %r" % failure)
    print("greeter peak RSS:     %.1f MiB (VmHWM)" % (rss / 1024))
    print("answered / started:   %d/%d = %.2f (target 1.00)" % (answered, count, answered / count))
    return 0 if not failures else 1


if __name__ == "__main__":
    sys.exit(main())
