"""lumora-core as a process: command line, start-up lines, the child and exit statuses."""

import os
import re
import resource
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

from support.core import Core
from support.http1 import Connection
from support.ports import free_port, listening
from support.runner import run_tests
from support.waiting import eventually

BINARY = sys.argv.pop(1)
LINE = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z ( INFO|ERROR) (\S+): (.*)$")


def process_state(pid):
    """'Z' for a zombie, None when the process is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except (FileNotFoundError, ProcessLookupError):
        return None


def start(test, args, env=None, preexec=None):
    """lumora-core with a temporary HOME holding an empty web root and no log filter unless
    `env` sets one (a value of None removes a variable); stopped when the test ends."""
    home = test.enterContext(tempfile.TemporaryDirectory())
    os.makedirs(os.path.join(home, ".local/share/lumora"))
    environment = dict(os.environ, HOME=home, NO_COLOR="1")
    environment.pop("LUMORA_LOG", None)
    for name, value in (env or {}).items():
        if value is None:
            environment.pop(name, None)
        else:
            environment[name] = value
    core = Core(BINARY, args, environment, preexec=preexec)
    test.addCleanup(core.stop)
    return core


def log(core):
    """(level, target, message) of every line written so far."""
    entries = []
    for line in core.stdout().splitlines():
        match = LINE.match(line)
        assert match, f"not a log line: {line!r}"
        entries.append((match[1].strip(), match[2], match[3]))
    return entries


def wait_for_line(core, text):
    assert eventually(lambda: text in core.stdout()), core.stdout()


def live_processes_running(command_text):
    """Pids of live (not zombie) `sh -c command_text` processes."""
    wanted = b"sh\0-c\0" + command_text.encode() + b"\0"
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                if f.read() == wanted and process_state(int(entry)) not in (None, "Z"):
                    pids.append(int(entry))
        except OSError:
            pass
    return pids


def unique_sleep():
    """A child command that no other process runs."""
    return f"sleep {30 + os.getpid() % 1000}.{time.monotonic_ns() % 1000000}"


def read_pid(path):
    assert eventually(lambda: os.path.exists(path) and os.path.getsize(path) > 0), path
    with open(path) as f:
        return int(f.read())


class StartUp(unittest.TestCase):
    def test_info_lines_in_order(self):
        port = free_port()
        marker = tempfile.mktemp()
        core = start(self, ["--prot", str(port), "-c", f"echo ran > {marker}"],
                    env={"LUMORA_LOG": "info"})
        wait_for_line(core, "listening on")
        self.assertEqual(log(core), [
            ("INFO", "lumora_core",
             f'启动参数: Args {{ prot: {port}, command: Some("echo ran > {marker}") }}'),
            ("INFO", "lumora_core", f"启动子进程: echo ran > {marker}"),
            ("INFO", "lumora_core", f"启动服务器，监听端口: {port}"),
            ("INFO", "lumora_core::server", f"启动服务器: http://127.0.0.1:{port}"),
            ("INFO", "lumora_core::server", f"listening on http://127.0.0.1:{port}"),
        ])
        self.assertTrue(eventually(lambda: os.path.exists(marker)))
        os.unlink(marker)

    def test_port_zero_shows_zero_then_the_chosen_port(self):
        core = start(self, ["-p0"], env={"LUMORA_LOG": "info"})
        wait_for_line(core, "listening on")
        lines = [message for _, _, message in log(core)]
        self.assertIn("启动服务器，监听端口: 0", lines)
        self.assertIn("启动服务器: http://127.0.0.1:0", lines)
        chosen = int(re.search(r"listening on http://127\.0\.0\.1:(\d+)", core.stdout())[1])
        self.assertNotEqual(chosen, 0)
        socket.create_connection(("127.0.0.1", chosen), timeout=5).close()

    def test_without_a_filter_a_normal_start_logs_nothing(self):
        port = free_port()
        core = start(self, ["--prot", str(port)])
        self.assertTrue(eventually(lambda: listening(port)))
        self.assertEqual(core.stdout(), "")

    def test_colours_unless_no_color_is_set(self):
        core = start(self, ["-p0"], env={"LUMORA_LOG": "info", "NO_COLOR": ""})
        wait_for_line(core, "listening on")
        self.assertIn("\x1b[32m INFO\x1b[0m \x1b[2mlumora_core\x1b[0m\x1b[2m:\x1b[0m 启动参数",
                      core.stdout())


class ChildCommand(unittest.TestCase):
    def test_exited_child_stays_unreaped_while_serving(self):
        pidfile = tempfile.mktemp()
        core = start(self, ["-p0", "--command", f"echo $$ > {pidfile}; exit 3"])
        pid = read_pid(pidfile)
        self.assertTrue(eventually(lambda: process_state(pid) == "Z"))
        time.sleep(0.3)
        self.assertEqual(process_state(pid), "Z")
        self.assertIsNone(core.process.poll())
        os.unlink(pidfile)

    def test_sigterm_ends_the_program_and_leaves_the_child_running(self):
        pidfile = tempfile.mktemp()
        core = start(self, ["-p0", "--command", f"echo $$ > {pidfile}; exec sleep 30"])
        pid = read_pid(pidfile)
        core.process.send_signal(signal.SIGTERM)
        self.assertEqual(core.wait(), -signal.SIGTERM)
        self.assertNotIn(process_state(pid), (None, "Z"))
        os.kill(pid, signal.SIGKILL)
        os.unlink(pidfile)

    def test_a_child_that_cannot_start_is_fatal(self):
        core = start(self, ["-p0", "-c", "true"], env={"PATH": "/nonexistent"})
        self.assertEqual(core.wait(), 101)
        self.assertIn('启动子进程失败: Os { code: 2, kind: NotFound, '
                      'message: "No such file or directory" }', core.stderr())

    def test_port_in_use_is_fatal_and_kills_the_child(self):
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen()
            port = taken.getsockname()[1]
            child = unique_sleep()
            core = start(self, ["--prot", str(port), "-c", child])
            self.assertEqual(core.wait(), 101)
        self.assertEqual(
            core.stderr().strip().splitlines()[-1],
            f"error binding to 127.0.0.1:{port}: error creating server listener: "
            "Address already in use (os error 98)")
        self.assertTrue(eventually(lambda: not live_processes_running(child)))

    @unittest.skipUnless(os.geteuid() == 0, "needs root to run under a user id without a home")
    def test_missing_home_is_fatal_and_kills_the_child(self):
        def become_user_without_passwd_entry():
            os.setgid(54321)
            os.setuid(54321)

        child = unique_sleep()
        core = start(self, ["-p0", "-c", child], env={"HOME": None},
                    preexec=become_user_without_passwd_entry)
        self.assertEqual(core.wait(), 101)
        self.assertEqual(core.stderr(), "无法获取用户主目录\n")
        self.assertIn("ERROR lumora_core::server: 无法获取用户主目录", core.stdout())
        self.assertTrue(eventually(lambda: not live_processes_running(child)))


class DescriptorLimit(unittest.TestCase):
    def test_the_server_raises_its_soft_limit_and_its_child_keeps_it(self):
        soft, hard = 64, 1024
        if resource.getrlimit(resource.RLIMIT_NOFILE)[1] < hard:
            self.skipTest("the hard descriptor limit here is below %d" % hard)
        marker = tempfile.mktemp()
        self.addCleanup(lambda: os.path.exists(marker) and os.unlink(marker))
        core = start(self, ["-p0", "--command", f"ulimit -Sn > {marker}"],
                     env={"LUMORA_LOG": "info"},
                     preexec=lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard)))
        wait_for_line(core, "listening on")
        port = int(re.search(r"listening on http://127\.0\.0\.1:(\d+)", core.stdout())[1])
        # Three times the soft limit, all open at once, each answered (the web root is empty).
        clients = [Connection(port) for _ in range(3 * soft)]
        for client in clients:
            self.addCleanup(client.close)
            client.send(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
        self.assertEqual([client.read_response().status for client in clients],
                         [404] * len(clients))
        self.assertTrue(eventually(lambda: os.path.exists(marker) and os.path.getsize(marker)))
        with open(marker) as f:
            self.assertEqual(f.read().strip(), str(soft))


class CommandLine(unittest.TestCase):
    def run_core(self, *args):
        result = subprocess.run([BINARY, *args], capture_output=True, text=True, timeout=10,
                                env=dict(os.environ, NO_COLOR="1"))
        return result.returncode, result.stdout, result.stderr

    def test_help_version_and_errors(self):
        self.assertEqual(self.run_core("--help"), (0, (
            "构建以浏览器为核心的 Linux 发行版的核心框架\n\n"
            "Usage: lumora-core [OPTIONS]\n\n"
            "Options:\n"
            "  -p, --prot <PROT>        服务监听端口 [default: 12800]\n"
            "  -c, --command <COMMAND>  启动子进程命令\n"
            "  -h, --help               Print help\n"
            "  -V, --version            Print version\n"), ""))
        self.assertEqual(self.run_core("-V"), (0, "lumora-core 0.3.0\n", ""))
        self.assertEqual(self.run_core("--port", "8080"), (2, "", (
            "error: unexpected argument '--port' found\n\n"
            "  tip: a similar argument exists: '--prot'\n\n"
            "Usage: lumora-core [OPTIONS]\n\n"
            "For more information, try '--help'.\n")))
        self.assertEqual(self.run_core("--prot", "70000"), (2, "", (
            "error: invalid value '70000' for '--prot <PROT>': 70000 is not in 0..=65535\n\n"
            "For more information, try '--help'.\n")))


if __name__ == "__main__":
    run_tests(verbosity=2)
