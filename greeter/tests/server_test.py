"""lumora-greet as an HTTP server: start-up, routes, page substitution, upgrade checks."""

import base64
import concurrent.futures
import hashlib
import os
import re
import socket
import subprocess
import sys
import tempfile
import time
import unittest

from support.greetd import FakeGreetd
from support.greeter import Greeter, read_stripped
from support.http1 import Connection, get
from support.ports import listening
from support.slow_clients import closed_after, half_sent_head, silent, trickled_head
from support.runner import run_tests
from support.waiting import wait_until
from support.websocket import WebSocket

PROGRAM = sys.argv.pop(1)
MARK = 'id="session-cmd"'
# One second of the request and response deadlines lasts this many milliseconds.
SECOND_MS = 50
HEAD = 30 * SECOND_MS / 1000
# How early (clocks read on either side) and how late (a loaded machine, the sanitizers) the
# deadline may be seen to pass.
EARLY, LATE = 0.2, 2.5
TCP_ESTABLISHED = 1  # <netinet/tcp.h>


def tcp_state(sock):
    """The kernel's state of the connection, which a close by the peer changes even while
    what it sent lies unread."""
    return sock.getsockopt(socket.IPPROTO_TCP, socket.TCP_INFO, 8)[0]


def session_field(body):
    text = body.decode()
    start = text.index(MARK)
    value = text[text.index("value=", start) :]
    return value.split("\n", 1)[0]


HELP = """一个用 C++ 编写的登录界面服务器。包含一个最小网页服务器和内置的登录页面。

Usage: lumora-greet [OPTIONS]

Options:
  -p, --port <PORT>                        服务器监听端口 [default: 12801]
  -s, --session-command <SESSION_COMMAND>  用户会话启动命令
  -l, --launch-command <LAUNCH_COMMAND>    启动子进程命令 (父进程退出时会自动终止子进程)
      --page <PAGE>                        自定义 HTML 页面路径
  -h, --help                               Print help
  -V, --version                            Print version
"""


def run(args, env=None):
    return subprocess.run([PROGRAM, *args], capture_output=True, text=True, timeout=10,
                          env={"PATH": os.environ["PATH"], "NO_COLOR": "1", **(env or {})})


class CommandLine(unittest.TestCase):
    def test_help_version_and_errors(self):
        cases = [
            # arguments, status, standard output, start of standard error
            (["--help"], 0, HELP, ""),
            (["-h"], 0, HELP, ""),
            (["-V"], 0, "lumora-greet 1.3.1\n", ""),
            (["--port", "70000"], 2, "",
             "error: invalid value '70000' for '--port <PORT>': 70000 is not in 0..=65535"),
            (["-p"], 2, "", "error: a value is required for '--port <PORT>' but none was supplied"),
            (["-s", "a", "-s", "b"], 2, "",
             "error: the argument '--session-command <SESSION_COMMAND>' cannot be used multiple times"),
            (["extra"], 2, "", "error: unexpected argument 'extra' found"),
        ]
        for args, status, out, err in cases:
            with self.subTest(args=args):
                result = run(args)
                self.assertEqual((result.returncode, result.stdout), (status, out))
                self.assertTrue(result.stderr.startswith(err), result.stderr)

    def test_launch_command_that_cannot_start_is_fatal(self):
        with tempfile.TemporaryDirectory() as empty:
            result = run(["--port", "0", "-l", "true"], env={"PATH": empty})
        self.assertEqual(result.returncode, 101)
        self.assertEqual(
            result.stderr,
            '启动子进程失败: Os { code: 2, kind: NotFound, message: "No such file or directory" }\n')


class StartUp(unittest.TestCase):
    def test_default_start_logs_its_steps(self):
        with Greeter(PROGRAM, env={"SESSION_COMMAND": None}) as greeter:
            port = greeter.port
            lines = greeter.log_lines()
        messages = [line.split(": ", 1)[1] for line in lines]
        self.assertEqual(
            messages,
            [
                "启动参数: Args { port: %d, session_command: None, launch_command: None, page: None }" % port,
                "使用默认会话命令: $SHELL",
                "启动服务器，监听端口: %d" % port,
                "正在绑定TCP监听端口: 127.0.0.1:%d" % port,
                "服务器启动成功，监听端口: %d" % port,
            ],
        )
        self.assertTrue(lines[0].split()[2] == "lumora_greet:", lines[0])
        self.assertTrue(lines[3].split()[2] == "lumora_greet::server:", lines[3])

    def test_without_log_filter_nothing_is_written(self):
        with Greeter(PROGRAM, env={"LUMORA_LOG": None}, wait_ready=False) as greeter:
            wait_until(lambda: get(greeter.port)[0] == 200 if listening(greeter.port) else False,
                       "the listener")
            self.assertEqual(greeter.output, "")

    def test_session_command_option_sets_the_page_and_the_child_environment(self):
        with tempfile.TemporaryDirectory() as tmp:
            seen = os.path.join(tmp, "seen")
            command = "lumora-core --command 'cage -s -- firefox'"
            launch = 'printf %s "$SESSION_COMMAND" > ' + seen
            with Greeter(PROGRAM, ["-s", command, "-l", launch]) as greeter:
                self.assertIn("设置会话命令: " + command, greeter.output)
                self.assertIn("启动子进程: " + launch, greeter.output)
                status, headers, body = get(greeter.port)
                self.assertEqual(session_field(body), 'value="%s"' % command)
                wait_until(lambda: read_stripped(seen) == command, "child")

    def test_port_in_use_exits_1_and_leaves_the_launch_child_running(self):
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen()
            port = taken.getsockname()[1]
            with tempfile.TemporaryDirectory() as tmp:
                pid_file = os.path.join(tmp, "pid")
                launch = "echo $$ > %s; exec sleep 30 >/dev/null 2>&1" % pid_file
                greeter = Greeter(PROGRAM, ["-l", launch], port=port, wait_ready=False)
                try:
                    self.assertEqual(greeter.wait_exit(), 1)
                    errors = greeter.log_lines("ERROR")
                    text = "Address already in use (os error 98)"
                    self.assertIn("无法绑定端口 %d: %s" % (port, text), errors[0])
                    self.assertIn("lumora_greet::server:", errors[0])
                    self.assertIn("服务器启动失败: 协议错误: " + text, errors[1])
                    pid = int(wait_until(lambda: read_stripped(pid_file), "the child's pid"))
                    os.kill(pid, 0)  # still running
                    os.kill(pid, 9)
                finally:
                    greeter.stop()

    def test_unreadable_page_file_falls_back_to_the_built_in_page(self):
        with tempfile.TemporaryDirectory() as tmp:
            bad = os.path.join(tmp, "bad.html")
            with open(bad, "wb") as f:
                f.write(b"<p>\xff</p>")
            for path in (os.path.join(tmp, "missing.html"), bad):
                with self.subTest(path=path), Greeter(PROGRAM, ["--page", path]) as greeter:
                    errors = greeter.log_lines("ERROR")
                    self.assertEqual(len(errors), 1)
                    self.assertTrue(errors[0].endswith("lumora_greet: 无法读取自定义HTML文件，使用默认页面"))
                    self.assertIn(b"<title>Lumora \xe7\x99\xbb\xe5\xbd\x95\xe7\xae\xa1\xe7\x90\x86\xe5\x99\xa8</title>", get(greeter.port)[2])

    def test_page_path_is_rendered_with_byte_escapes(self):
        with Greeter(PROGRAM, ["--page", "/nonexistent/中".encode() + b"\xff"]) as greeter:
            self.assertIn('page: Some("/nonexistent/中\\xFF") }', greeter.output)


class Page(unittest.TestCase):
    def test_session_command_substitution(self):
        cases = [
            (None, 'value=""'),
            ("", 'value=""'),
            ("sh -c 'a b'", "value=\"sh -c 'a b'\""),
            ('sway --config "/etc/sway/kiosk" & <x>',
             'value="sway --config &quot;/etc/sway/kiosk&quot; &amp; &lt;x&gt;"'),
        ]
        for value, field in cases:
            with self.subTest(value=value), Greeter(PROGRAM, env={"SESSION_COMMAND": value}) as greeter:
                status, headers, body = get(greeter.port, "/?x=1")
                self.assertEqual(status, 200)
                self.assertEqual(headers["content-type"], "text/html; charset=utf-8")
                self.assertTrue(session_field(body).startswith(field), session_field(body))
                self.assertNotIn(b"%SESSION_COMMAND%", body)

    def test_page_file(self):
        cases = [
            # file content, SESSION_COMMAND, expected body
            (b"none", "x", None),
            (b"none\n", "x", b"none\n"),
            (b'<a v="%SESSION_COMMAND%">%SESSION_COMMAND% %SESSION_COMMAND%</a>', "c",
             b'<a v="c">c c</a>'),
            (b'"%SESSION_COMMAND%"|%SESSION_COMMAND%', "<%SESSION_COMMAND%>",
             b'"<<%SESSION_COMMAND%>>"|<%SESSION_COMMAND%>'),
            (b"plain", "x", b"plain"),
            # A page file gets the value as it is, quotes and all.
            (b'<input value="%SESSION_COMMAND%">', 'a "b" & <c>', b'<input value="a "b" & <c>">'),
        ]
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "page.html")
            for content, value, expected in cases:
                with open(path, "wb") as f:
                    f.write(content)
                with self.subTest(content=content), Greeter(
                    PROGRAM, ["--page", path], env={"SESSION_COMMAND": value}
                ) as greeter:
                    with open(path, "wb") as f:
                        f.write(b"changed after start-up")
                    body = get(greeter.port)[2]
                    if expected is None:
                        self.assertIn(b"<title>Lumora", body)
                    else:
                        self.assertEqual(body, expected)


class Routes(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.greeter = Greeter(PROGRAM)
        cls.port = cls.greeter.port

    @classmethod
    def tearDownClass(cls):
        cls.greeter.stop()

    def test_routes(self):
        upgrade = ["Connection: keep-alive, Upgrade", "Upgrade: WebSocket"]
        key = ["Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ=="]
        cases = [
            # method, path, headers, status, body
            ("POST", "/", [], 405, b""),
            ("PUT", "/ws", upgrade + key, 405, b""),
            ("GET", "/ws/", [], 404, b""),
            ("GET", "/index.html", [], 404, b""),
            ("GET", "/ws", [], 400, b"Connection header did not include 'upgrade'"),
            ("GET", "/ws", ["Connection: upgrade", "Upgrade: h2c"], 400,
             b"`Upgrade` header did not include 'websocket'"),
            ("GET", "/ws", upgrade, 400, b"`Sec-WebSocket-Key` header missing"),
            ("GET", "/ws", upgrade + key, 400, b"`Sec-WebSocket-Version` header did not include '13'"),
            ("GET", "/ws", upgrade + key + ["Sec-WebSocket-Version: 8"], 400,
             b"`Sec-WebSocket-Version` header did not include '13'"),
            ("HEAD", "/ws", [], 405, b""),
        ]
        for method, path, headers, status, body in cases:
            with self.subTest(method=method, path=path, headers=headers):
                got_status, got_headers, got_body = get(self.port, path, method, headers)
                self.assertEqual((got_status, got_body), (status, body))
                if status == 405 and method != "HEAD":
                    self.assertEqual(got_headers["allow"], "GET,HEAD")

    def test_head_ws_announces_the_method_text_without_a_body(self):
        status, headers, body = get(self.port, "/ws", "HEAD")
        self.assertEqual(headers["content-length"], str(len("Request method must be `GET`")))
        self.assertNotIn("allow", headers)

    def test_head_of_the_page_has_no_body(self):
        status, headers, body = get(self.port, "/", "HEAD")
        self.assertEqual((status, body), (200, b""))
        self.assertGreater(int(headers["content-length"]), 1000)

    def test_keep_alive_serves_several_requests_on_one_connection(self):
        request = b"GET / HTTP/1.1\r\nHost: x\r\n\r\n"
        with socket.create_connection(("127.0.0.1", self.port), timeout=10) as s:
            s.sendall(request + request)
            data = b""
            while data.count(b"</html>") < 2:
                chunk = s.recv(65536)
                self.assertTrue(chunk, "connection closed early")
                data += chunk
        self.assertEqual(data.count(b"HTTP/1.1 200 OK"), 2)

    def test_upgrade_answers_101_with_the_accept_key_of_any_key(self):
        for key in ("dGhlIHNhbXBsZSBub25jZQ==", "a key longer than the usual twenty-four"):
            request = (
                "GET /ws HTTP/1.1\r\nHost: x\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
                "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n"
                "Sec-WebSocket-Protocol: chat\r\n\r\n" % key
            )
            digest = hashlib.sha1((key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11").encode()).digest()
            with self.subTest(key=key), socket.create_connection(("127.0.0.1", self.port), timeout=10) as s:
                s.sendall(request.encode())
                data = b""
                while b"\r\n\r\n" not in data:
                    data += s.recv(4096)
                head = data.decode()
                self.assertTrue(head.startswith("HTTP/1.1 101"), head)
                self.assertIn("Sec-WebSocket-Accept: %s\r\n" % base64.b64encode(digest).decode(), head)
                self.assertNotIn("sec-websocket-protocol", head.lower())

    def test_http2_prior_knowledge_is_not_served(self):
        with socket.create_connection(("127.0.0.1", self.port), timeout=10) as s:
            s.sendall(b"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n")
            data = s.recv(4096)
        self.assertFalse(data.startswith(b"\x00"), data)  # no HTTP/2 SETTINGS frame


class RequestDeadline(unittest.TestCase):
    """The page port's deadlines for a whole request and a whole response, shortened through
    the test-only setting."""

    @classmethod
    def setUpClass(cls):
        cls.greetd = FakeGreetd()
        cls.env = {"LUMORA_TEST_TIMEOUT_SECOND_MS": str(SECOND_MS), "GREETD_SOCK": cls.greetd.path}
        cls.greeter = Greeter(PROGRAM, env=cls.env)

    @classmethod
    def tearDownClass(cls):
        cls.greeter.stop()
        cls.greetd.close()

    def idle_after_response(self):
        """The next request has its own deadline, counted from the response."""
        connection = Connection(self.greeter.port)
        self.addCleanup(connection.close)
        status = connection.get("/").status
        return status, closed_after(connection.sock, time.monotonic())

    def requests_inside_the_deadline(self):
        """A connection that keeps sending requests is served past the first deadline."""
        connection = Connection(self.greeter.port)
        self.addCleanup(connection.close)
        start = time.monotonic()
        statuses = []
        while time.monotonic() - start < 3 * HEAD:
            statuses.append(connection.get("/").status)
            time.sleep(HEAD / 3)
        return statuses

    def pipelined_never_read(self):
        """Asks for the page many times at once and reads nothing: once the socket buffers are
        full the response being written cannot move. The seconds until the server closed, seen
        in the socket's state without reading (None if it did not within the deadline and
        then some), and how many responses came before the close."""
        requests = 3000
        with socket.create_connection(("127.0.0.1", self.greeter.port), timeout=10) as sock:
            start = time.monotonic()
            sock.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" * requests)
            closed = None
            while time.monotonic() - start < HEAD + LATE:
                if tcp_state(sock) != TCP_ESTABLISHED:
                    closed = time.monotonic() - start
                    break
                time.sleep(0.02)
            received = b""
            try:
                while chunk := sock.recv(1 << 20):
                    received += chunk
            except ConnectionResetError:
                pass
        return closed, received.count(b"HTTP/1.1 200 OK"), requests

    def slow_reader(self):
        """Takes the page a little at a time, steadily, for longer than the deadline."""
        sock = socket.socket()
        self.addCleanup(sock.close)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        sock.connect(("127.0.0.1", self.greeter.port))
        sock.settimeout(10)
        start = time.monotonic()
        sock.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
        data = b""
        while b"\r\n\r\n" not in data:
            data += sock.recv(256)
        head, body = data.split(b"\r\n\r\n", 1)
        length = int(re.search(rb"(?i)content-length: *(\d+)", head).group(1))
        pieces = length // 256 + 1
        while len(body) < length:
            time.sleep(2 * HEAD / pieces)
            chunk = sock.recv(256)
            if not chunk:
                break
            body += chunk
        return head.split(b"\r\n")[0], len(body) == length, time.monotonic() - start

    def websocket(self):
        """An upgraded connection keeps no deadline."""
        ws = WebSocket(self.greeter.port)
        self.addCleanup(ws.close)
        time.sleep(3 * HEAD)
        ws.send_json({"type": "AUTH_REQUEST", "username": "alice"})
        return ws.receive_json()["type"]

    def test_requests_and_responses_must_move_whole_in_time_and_a_websocket_has_no_deadline(self):
        port = self.greeter.port
        cases = {
            "silent": lambda: silent(port),
            "half-sent head": lambda: half_sent_head(port),
            "trickled head": lambda: trickled_head(port, HEAD / 6),
            "idle after a response": self.idle_after_response,
            "requests inside the deadline": self.requests_inside_the_deadline,
            "pipelined, never read": self.pipelined_never_read,
            "slow reader": self.slow_reader,
            "websocket": self.websocket,
        }
        with concurrent.futures.ThreadPoolExecutor(len(cases)) as pool:
            futures = {name: pool.submit(case) for name, case in cases.items()}
            results = {name: future.result() for name, future in futures.items()}
        status, results["idle after a response"] = results["idle after a response"]
        self.assertEqual(status, 200)
        for name in ("silent", "half-sent head", "trickled head", "idle after a response"):
            with self.subTest(name=name):
                self.assertGreater(results[name], HEAD - EARLY, "closed too early")
                self.assertLess(results[name], HEAD + LATE, "closed too late")
        self.assertGreater(len(results["requests inside the deadline"]), 3)
        self.assertEqual(set(results["requests inside the deadline"]), {200})
        closed, answered, asked = results["pipelined, never read"]
        self.assertIsNotNone(closed, "a client that never reads kept its connection")
        self.assertGreater(closed, HEAD - EARLY, "closed too early")
        self.assertLess(answered, asked)
        status_line, whole, seconds = results["slow reader"]
        self.assertEqual((status_line, whole), (b"HTTP/1.1 200 OK", True))
        self.assertGreater(seconds, HEAD, "the slow reader was not slow enough to tell")
        self.assertEqual(results["websocket"], "AUTH_MESSAGE")


if __name__ == "__main__":
    run_tests()
