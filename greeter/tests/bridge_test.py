"""The WebSocket bridge against a greetd stand-in: what each side receives, every way a
conversation fails, and the exit after a session start."""

import os
import signal
import socket
import struct
import sys
import tempfile
import threading
import time
import unittest

from support.greetd import SILENT, FakeGreetd, error, greetd_frame
from support.greeter import Greeter, read_stripped
from support.memory import status_kib
from support.runner import run_tests
from support.waiting import wait_until
from support.websocket import (
    OP_BINARY, OP_CLOSE, OP_CONTINUATION, OP_PING, OP_PONG, OP_TEXT, WebSocket, frame,
)

PROGRAM = sys.argv.pop(1)
SERVER = "lumora_greet::server: "
MIB = 1024 * 1024
TOO_LONG = "WebSocket 处理错误: IPC 协议错误: i/o error: Message too long (os error 90)"
# How much more memory than at rest a page or greetd may make the greeter hold at its peak.
GROWTH_KIB = 16 * 1024
QUEUE_FULL = "WebSocket 处理错误: 协议错误: The WebSocket message exceeded the locally configured limit"


class Conversation(unittest.TestCase):
    def setUp(self):
        self.greetd = FakeGreetd()
        self.greeter = Greeter(PROGRAM, env={"GREETD_SOCK": self.greetd.path})

    def tearDown(self):
        self.greeter.stop()
        self.greetd.close()

    def connect(self):
        ws = WebSocket(self.greeter.port)
        self.addCleanup(ws.close)
        return ws

    def expect_failure(self, ws, line):
        self.assertEqual(ws.wait_closed(), [])
        ws.close()
        self.greeter.wait_for_log(line)
        errors = self.greeter.log_lines("ERROR")
        self.assertEqual(len(errors), 1, errors)
        self.assertTrue(errors[0].endswith(SERVER + line), errors[0])

    def test_login_road_maps_each_message_and_exits_0(self):
        # The launch child outlives the greeter's exit.
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        pid_file = os.path.join(scratch.name, "child.pid")
        self.greeter.stop()
        self.greeter = Greeter(PROGRAM, ["-l", "echo $$ > %s; exec sleep 30 >/dev/null 2>&1" % pid_file],
                               env={"GREETD_SOCK": self.greetd.path})
        child = int(wait_until(lambda: read_stripped(pid_file), "the launch child"))
        self.addCleanup(os.kill, child, signal.SIGKILL)
        ws = self.connect()
        ws.send_json({"type": "AUTH_REQUEST", "username": "alice"})
        self.assertEqual(ws.receive_json(), {"type": "AUTH_MESSAGE", "message": "Password: ", "message_type": "SECRET"})
        ws.send_json({"type": "AUTH_RESPONSE", "response": " secret "})
        self.assertEqual(ws.receive_json(), {"type": "AUTH_ERROR", "reason": "pam_authenticate: AUTH_ERR"})
        # The failed session was cancelled, so a new one can be asked for.
        ws.send_json({"type": "AUTH_REQUEST", "username": "alice"})
        self.assertEqual(ws.receive_json()["type"], "AUTH_MESSAGE")
        ws.send_json({"type": "AUTH_RESPONSE", "response": "secret"})
        self.assertEqual(ws.receive_json(), {"type": "AUTH_SUCCESS"})
        ws.send_json({"type": "START_SESSION", "cmd": ["lumora-core", "-c", "a 'b'"], "env": []})
        self.assertEqual(self.greeter.wait_exit(), 0)
        self.assertEqual(ws.wait_closed(), [])
        self.assertEqual(
            self.greetd.requests(),
            [[
                {"type": "create_session", "username": "alice"},
                {"type": "post_auth_message_response", "response": " secret "},
                {"type": "cancel_session"},
                {"type": "create_session", "username": "alice"},
                {"type": "post_auth_message_response", "response": "secret"},
                {"type": "start_session", "cmd": ["lumora-core", "-c", "a 'b'"], "env": []},
            ]],
        )
        self.assertEqual(self.greeter.log_lines("ERROR"), [])
        os.kill(child, 0)  # still running

    def test_responses_become_page_messages(self):
        replies = {
            "visible": {"type": "auth_message", "auth_message_type": "visible", "auth_message": "用户名?"},
            "info": {"type": "auth_message", "auth_message_type": "info", "auth_message": "i"},
            "error": {"type": "auth_message", "auth_message_type": "error", "auth_message": "e\u001b"},
            "success": {"type": "success"},
            "refused": error("error", "nope \"quoted\"\n"),
        }
        expected = {
            "visible": {"type": "AUTH_MESSAGE", "message": "用户名?", "message_type": "VISIBLE"},
            "info": {"type": "AUTH_MESSAGE", "message": "i", "message_type": "INFO"},
            "error": {"type": "AUTH_MESSAGE", "message": "e\u001b", "message_type": "ERROR"},
            "success": {"type": "AUTH_SUCCESS"},
            "refused": {"type": "AUTH_ERROR", "reason": "nope \"quoted\"\n"},
        }
        self.greetd.answer = lambda state, request: (
            {"type": "success"} if request["type"] == "cancel_session" else replies[request["username"]]
        )
        ws = self.connect()
        for name in replies:
            with self.subTest(name=name):
                ws.send_json({"type": "AUTH_REQUEST", "username": name})
                opcode, payload = ws.receive_frame()
                self.assertEqual(opcode, 1)
                self.assertEqual(payload.decode(), _compact(expected[name]))
        self.assertEqual(self.greeter.process.poll(), None)

    def test_requests_carry_the_fields_unchanged(self):
        self.greetd.answer = lambda state, request: error("error", "x") if request["type"] == "start_session" else {"type": "success"}
        ws = self.connect()
        messages = [
            ({"type": "AUTH_RESPONSE", "response": ""}, {"type": "post_auth_message_response", "response": ""}),
            ({"type": "START_SESSION", "cmd": [], "env": []}, {"type": "start_session", "cmd": [], "env": []}),
            ({"type": "START_SESSION", "cmd": ["a", "中"], "env": ["A=1", "B="]},
             {"type": "start_session", "cmd": ["a", "中"], "env": ["A=1", "B="]}),
        ]
        for message, _ in messages:
            ws.send_json(message)
            ws.receive_json()
        sent = [r for r in self.greetd.requests()[0] if r["type"] != "cancel_session"]
        self.assertEqual(sent, [request for _, request in messages])
        # start_session refused: the page hears why and the greeter keeps serving.
        self.assertEqual(self.greeter.process.poll(), None)

    def test_control_frames_are_read_as_messages(self):
        cases = [
            # opcode, payload, ERROR line
            (OP_CLOSE, b"", "WebSocket 处理错误: 消息序列化错误: EOF while parsing a value at line 1 column 0"),
            (OP_CLOSE, struct.pack("!H", 1000) + b"bye", "WebSocket 处理错误: 消息序列化错误: expected value at line 1 column 1"),
            (OP_PING, b"", "WebSocket 处理错误: 消息序列化错误: EOF while parsing a value at line 1 column 0"),
            (OP_PONG, b"\xff", "WebSocket 处理错误: 协议错误: UTF-8 encoding error"),
            (OP_BINARY, b"{\"type\":\"AUTH_SUCCESS\"}", "WebSocket 处理错误: 协议错误: 无效的 WebSocket 消息类型"),
        ]
        for opcode, payload, line in cases:
            with self.subTest(opcode=opcode, payload=payload):
                self.greeter.stop()
                self.greeter = Greeter(PROGRAM, env={"GREETD_SOCK": self.greetd.path})
                ws = self.connect()
                ws.send_frame(opcode, payload)
                self.expect_failure(ws, line)

    def test_ping_road_answers_the_ping_and_goes_on(self):
        ws = self.connect()
        request = b'{"type":"AUTH_REQUEST","username":"u"}'
        ws.send_frame(OP_PING, request)
        prompt = _compact({"type": "AUTH_MESSAGE", "message": "Password: ", "message_type": "SECRET"})
        # The pong and the answer may leave in either order.
        self.assertCountEqual([ws.receive_frame(), ws.receive_frame()],
                              [(OP_PONG, request), (OP_TEXT, prompt.encode())])
        ws.send_json({"type": "AUTH_RESPONSE", "response": "secret"})
        self.assertEqual(ws.receive_json(), {"type": "AUTH_SUCCESS"})
        self.assertEqual(self.greetd.requests(), [[
            {"type": "create_session", "username": "u"},
            {"type": "post_auth_message_response", "response": "secret"},
        ]])
        self.assertEqual(self.greeter.log_lines("ERROR"), [])

    def test_control_frames_are_taken_in_the_order_they_came(self):
        # greetd echoes what it was sent, so each answer names the message it answers.
        self.greetd.answer = lambda state, request: {
            "type": "auth_message", "auth_message_type": "info",
            "auth_message": request.get("username", request.get("response"))}
        ws = self.connect()
        ws.send_frame(OP_PONG, '{"type":"AUTH_REQUEST","username":"pong"}')
        # A ping between the fragments of a text message comes before that message.
        ws.send_frame(OP_TEXT, '{"type":"AUTH_RESPONSE",', fin=False)
        ws.send_frame(OP_PING, '{"type":"AUTH_REQUEST","username":"ping"}')
        ws.send_frame(OP_CONTINUATION, '"response":"fragmented"}')
        ws.send_frame(OP_BINARY, '{"type":"AUTH_RESPONSE","response":"binary"}')
        answers = [ws.receive_json()["message"] for _ in range(4)]
        self.assertEqual(answers, ["pong", "ping", "fragmented", "binary"])

    def test_a_page_far_ahead_of_the_conversation_is_answered_in_order(self):
        def slow_echo(state, request):
            time.sleep(0.005)  # the page gets well ahead
            return {"type": "auth_message", "auth_message_type": "info",
                    "auth_message": request["username"][:8]}

        self.greetd.answer = slow_echo
        ws = self.connect()
        # More than the greeter queues at once: it stops reading until it catches up.
        for index in range(40):
            ws.send_json({"type": "AUTH_REQUEST", "username": "%08d" % index + "x" * 10_000})
        answers = [ws.receive_json()["message"] for _ in range(40)]
        self.assertEqual(answers, ["%08d" % index for index in range(40)])

    def test_a_large_message_reaches_greetd_whole(self):
        username = "用户 \"quoted\"\n\u0001" * 200_000  # about 3 MiB, escapes included
        ws = self.connect()
        ws.send_json({"type": "AUTH_REQUEST", "username": username})
        self.assertEqual(ws.receive_json()["type"], "AUTH_MESSAGE")
        self.assertEqual(self.greetd.requests()[0][0]["username"], username)

    def test_pages_that_go_while_greetd_is_silent_free_both_connections(self):
        self.greetd.answer = lambda state, request: SILENT
        pid = self.greeter.process.pid
        at_rest = len(os.listdir("/proc/%d/fd" % pid))
        cases = [
            # how the page goes, the ERROR line each page leaves
            ("drops its connection", "WebSocket 处理错误: 协议错误: "),
            ("sends a close frame and stays connected",
             "WebSocket 处理错误: 消息序列化错误: EOF while parsing a value at line 1 column 0"),
        ]
        pages_per_case = 20
        for number, (how, line) in enumerate(cases, 1):
            with self.subTest(how=how):
                pages = [self.connect() for _ in range(pages_per_case)]
                for index, page in enumerate(pages):
                    page.send_json({"type": "AUTH_REQUEST", "username": "user%d" % index})
                asked = number * pages_per_case
                wait_until(lambda: sum(len(r) for r in self.greetd.requests()) == asked,
                           "greetd to hold every request")
                for page in pages:
                    if how == "drops its connection":
                        page.close()
                    else:
                        page.send_frame(OP_CLOSE, b"")
                wait_until(lambda: self.greetd.closed_count() == asked,
                           "the greeter to let go of greetd")
                wait_until(lambda: len(os.listdir("/proc/%d/fd" % pid)) == at_rest,
                           "the greeter to close the pages' sockets")
                errors = self.greeter.log_lines("ERROR")[-pages_per_case:]
                self.assertTrue(all((SERVER + line) in error for error in errors), errors)
                for page in pages:
                    page.close()

    def test_a_page_that_floods_while_greetd_thinks_cannot_grow_the_greeters_memory(self):
        self.greetd.answer = lambda state, request: SILENT
        cases = [
            # after its request the page sends: opcode, payload, how many, inside a message
            ("pings", OP_PING, b"p" * 100, 400_000, True),
            ("empty pings", OP_PING, b"", 2_000_000, True),
            ("empty text messages", OP_TEXT, b"", 1_000_000, False),
        ]
        for name, opcode, payload, count, inside_a_message in cases:
            with self.subTest(name=name):
                self.greeter.stop()
                self.greeter = Greeter(PROGRAM, env={"GREETD_SOCK": self.greetd.path})
                asked = sum(len(r) for r in self.greetd.requests()) + 1
                ws = self.connect()
                ws.send_json({"type": "AUTH_REQUEST", "username": "a"})
                wait_until(lambda: sum(len(r) for r in self.greetd.requests()) == asked,
                           "greetd to hold the request")
                if inside_a_message:
                    ws.send_frame(OP_TEXT, '{"type":"AUTH_RESPONSE",', fin=False)
                at_rest = status_kib(self.greeter.process.pid, "VmHWM")
                _flood(ws, frame(opcode, payload), count)
                self.assertLess(status_kib(self.greeter.process.pid, "VmHWM") - at_rest, GROWTH_KIB)
                if inside_a_message:
                    # Control frames come inside a read, so a full queue lets the page go.
                    self.greeter.wait_for_log(QUEUE_FULL)
                    wait_until(lambda: self.greetd.closed_count() == asked, "greetd let go of")
                else:
                    # Messages wait, unread, until the conversation catches up.
                    self.assertEqual(self.greeter.log_lines("ERROR"), [])

    def test_binary_message_is_a_request(self):
        ws = self.connect()
        ws.send_frame(OP_BINARY, '{"type":"AUTH_REQUEST","username":"bob"}')
        self.assertEqual(ws.receive_json()["type"], "AUTH_MESSAGE")

    def test_page_side_failures(self):
        cases = [
            ("text", '["AUTH_SUCCESS"', "WebSocket 处理错误: 消息序列化错误: EOF while parsing a list at line 1 column 15"),
            ("text", '{"type":"AUTH_REQUEST"}', "WebSocket 处理错误: 消息序列化错误: missing field `username`"),
            ("text", '{"type":"AUTH_ERROR","reason":"x"}', "WebSocket 处理错误: 协议错误: 无效的 WebSocket 消息类型"),
            ("text", '{"type":"AUTH_MESSAGE","message":"x","message_type":"INFO"}',
             "WebSocket 处理错误: 协议错误: 无效的 WebSocket 消息类型"),
            ("unmasked", "{}", "WebSocket 处理错误: 协议错误: "),
            ("drop", "", "WebSocket 处理错误: 协议错误: "),
        ]
        for kind, text, line in cases:
            with self.subTest(kind=kind, text=text):
                self.greeter.stop()
                self.greeter = Greeter(PROGRAM, env={"GREETD_SOCK": self.greetd.path})
                ws = self.connect()
                if kind == "text":
                    ws.send_text(text)
                    self.expect_failure(ws, line)
                else:
                    if kind == "unmasked":
                        ws.send_frame(1, text, masked=False)
                    else:
                        ws.sock.shutdown(socket.SHUT_WR)
                    ws.wait_closed()
                    ws.close()
                    self.greeter.wait_for_log(line)
                    self.assertEqual(len(self.greeter.log_lines("ERROR")), 1)
        # The messages that only the greeter sends never reach greetd.
        self.assertEqual(sum(len(r) for r in self.greetd.requests()), 0)

    def test_greetd_side_failures(self):
        cases = [
            ("close", None, "WebSocket 处理错误: IPC 协议错误: EOF"),
            ("half frame", (b"\x10\x00\x00\x00{}", "close"), "WebSocket 处理错误: IPC 协议错误: EOF"),
            ("not json", struct.pack("=I", 3) + b"abc",
             "WebSocket 处理错误: IPC 协议错误: serialization error: expected value at line 1 column 1"),
            ("unknown type", struct.pack("=I", 15) + b'{"type":"nope"}',
             "WebSocket 处理错误: IPC 协议错误: serialization error: "),
            # A length past 64 MiB is refused before anything is set aside for it.
            ("length past 64 MiB", (struct.pack("=I", 64 * MIB + 1), "close"), TOO_LONG),
            ("length of 4 GiB", (struct.pack("=I", 0xFFFFFFFF), "close"), TOO_LONG),
        ]
        for name, reply, line in cases:
            with self.subTest(name=name):
                self.greeter.stop()
                self.greeter = Greeter(PROGRAM, env={"GREETD_SOCK": self.greetd.path})
                self.greetd.answer = lambda state, request, reply=reply: reply
                ws = self.connect()
                at_rest = status_kib(self.greeter.process.pid, "VmHWM")
                ws.send_json({"type": "AUTH_REQUEST", "username": "a"})
                self.assertEqual(ws.wait_closed(), [])
                self.assertLess(status_kib(self.greeter.process.pid, "VmHWM") - at_rest, GROWTH_KIB)
                self.greeter.wait_for_log(line)
                self.assertEqual(len(self.greeter.log_lines("ERROR")), 1)

    def test_writing_to_a_closed_greetd_fails_with_an_io_error(self):
        # greetd answers the first request and hangs up; the next request cannot be written.
        self.greetd.answer = lambda state, request: (greetd_frame({"type": "success"}), "close")
        ws = self.connect()
        ws.send_json({"type": "AUTH_REQUEST", "username": "a"})
        self.assertEqual(ws.receive_json(), {"type": "AUTH_SUCCESS"})
        wait_until(lambda: self.greetd.closed_count() == 1, "greetd's hang-up")
        ws.send_json({"type": "AUTH_REQUEST", "username": "a"})
        self.expect_failure(ws, "WebSocket 处理错误: IPC 协议错误: i/o error: Broken pipe (os error 32)")

    def test_two_websockets_have_their_own_greetd_connections(self):
        first, second = self.connect(), self.connect()
        wait_until(lambda: len(self.greetd.requests()) == 2, "two greetd connections")
        first.send_json({"type": "AUTH_REQUEST", "username": "one"})
        second.send_json({"type": "AUTH_REQUEST", "username": "two"})
        self.assertEqual(first.receive_json()["type"], "AUTH_MESSAGE")
        self.assertEqual(second.receive_json()["type"], "AUTH_MESSAGE")
        second.send_json({"type": "AUTH_RESPONSE", "response": "secret"})
        self.assertEqual(second.receive_json(), {"type": "AUTH_SUCCESS"})
        first.send_json({"type": "AUTH_RESPONSE", "response": "wrong"})
        self.assertEqual(first.receive_json()["type"], "AUTH_ERROR")
        users = sorted(r[0]["username"] for r in self.greetd.requests())
        self.assertEqual(users, ["one", "two"])


class Connecting(unittest.TestCase):
    def test_greetd_unreachable(self):
        long_path = "/tmp/" + "x" * 110
        cases = [
            (None, "无法连接到 greetd: 协议错误: GREETD_SOCK 环境变量未设置"),
            ("/nonexistent/greetd.sock", "无法连接到 greetd: IPC 连接错误: No such file or directory (os error 2)"),
            (long_path, "无法连接到 greetd: IPC 连接错误: path must be shorter than SUN_LEN"),
            ("", "无法连接到 greetd: IPC 连接错误: "),
        ]
        for path, line in cases:
            with self.subTest(path=path), Greeter(PROGRAM, env={"GREETD_SOCK": path}) as greeter:
                ws = WebSocket(greeter.port)  # the upgrade succeeds all the same
                self.assertEqual(ws.wait_closed(), [])
                ws.close()
                greeter.wait_for_log(line)
                errors = greeter.log_lines("ERROR")
                self.assertEqual(len(errors), 1)
                self.assertIn(SERVER + line, errors[0])


def _flood(ws, frame_bytes, count, batch=10_000):
    """Sends the frame `count` times while the greeter's pongs are read and dropped; stops
    early once the greeter has let the page go or has not read for two seconds."""
    ws.sock.settimeout(2)
    sending = True

    def drain():
        while sending:
            try:
                if not ws.sock.recv(65536):
                    return
            except socket.timeout:
                continue
            except OSError:
                return

    reader = threading.Thread(target=drain, daemon=True)
    reader.start()
    try:
        for start in range(0, count, batch):
            ws.sock.sendall(frame_bytes * min(batch, count - start))
    except (BrokenPipeError, ConnectionResetError, socket.timeout):
        pass
    finally:
        sending = False
        reader.join()


def _compact(value):
    import json

    return json.dumps(value, ensure_ascii=False, separators=(",", ":"))


if __name__ == "__main__":
    run_tests()
