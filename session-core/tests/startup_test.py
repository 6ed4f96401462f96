"""lumora-core as a process: command line, start-up lines, the child and exit statuses."""

import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

from core_server import eventually, written_so_far

BINARY = sys.argv.pop(1)
LINE = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z ( INFO|ERROR) (\S+): (.*)$")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def process_state(pid):
    """'Z' for a zombie, None when the process is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except (FileNotFoundError, ProcessLookupError):
        return None


class Core:
    """lumora-core started with a temporary HOME; stopped by pid at the end."""

    def __init__(self, test, args, env=None, preexec=None):
        self.home = tempfile.mkdtemp()
        os.makedirs(os.path.join(self.home, ".local/share/lumora"))
        environment = dict(os.environ, HOME=self.home, NO_COLOR="1")
        environment.pop("LUMORA_LOG", None)
        for name, value in (env or {}).items():
            if value is None:
                environment.pop(name, None)
            else:
                environment[name] = value
        self.out = tempfile.TemporaryFile()
        self.err = tempfile.TemporaryFile()
        self.process = subprocess.Popen(
            [BINARY, *args], env=environment, stdout=self.out, stderr=self.err,
            stdin=subprocess.DEVNULL, preexec_fn=preexec)
        test.addCleanup(self.stop)

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait(10)
        self.out.close()
        self.err.close()

    def wait(self, seconds=10):
        return self.process.wait(seconds)

    def stdout(self):
        return written_so_far(self.out)

    def stderr(self):
        return written_so_far(self.err)

    def log(self):
        """(level, target, message) of every line written so far."""
        entries = []
        for line in self.stdout().splitlines():
            match = LINE.match(line)
            assert match, f"not a log line: {line!r}"
            entries.append((match[1].strip(), match[2], match[3]))
        return entries

    def wait_for_line(self, text):
        assert eventually(lambda: text in self.stdout()), self.stdout()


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
        core = Core(self, ["--prot", str(port), "-c", f"echo ran > {marker}"],
                    env={"LUMORA_LOG": "info"})
        core.wait_for_line("listening on")
        self.assertEqual(core.log(), [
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
        core = Core(self, ["-p0"], env={"LUMORA_LOG": "info"})
        core.wait_for_line("listening on")
        lines = [message for _, _, message in core.log()]
        self.assertIn("启动服务器，监听端口: 0", lines)
        self.assertIn("启动服务器: http://127.0.0.1:0", lines)
        chosen = int(re.search(r"listening on http://127\.0\.0\.1:(\d+)", core.stdout())[1])
        self.assertNotEqual(chosen, 0)
        socket.create_connection(("127.0.0.1", chosen), timeout=5).close()

    def test_without_a_filter_a_normal_start_logs_nothing(self):
        port = free_port()
        core = Core(self, ["--prot", str(port)])
        self.assertTrue(eventually(lambda: self._accepts(port)))
        self.assertEqual(core.stdout(), "")

    def test_colours_unless_no_color_is_set(self):
        core = Core(self, ["-p0"], env={"LUMORA_LOG": "info", "NO_COLOR": ""})
        core.wait_for_line("listening on")
        self.assertIn("\x1b[32m INFO\x1b[0m \x1b[2mlumora_core\x1b[0m\x1b[2m:\x1b[0m 启动参数",
                      core.stdout())

    @staticmethod
    def _accepts(port):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return True
        except OSError:
            return False


class ChildCommand(unittest.TestCase):
    def test_exited_child_stays_unreaped_while_serving(self):
        pidfile = tempfile.mktemp()
        core = Core(self, ["-p0", "--command", f"echo $$ > {pidfile}; exit 3"])
        pid = read_pid(pidfile)
        self.assertTrue(eventually(lambda: process_state(pid) == "Z"))
        time.sleep(0.3)
        self.assertEqual(process_state(pid), "Z")
        self.assertIsNone(core.process.poll())
        os.unlink(pidfile)

    def test_sigterm_ends_the_program_and_leaves_the_child_running(self):
        pidfile = tempfile.mktemp()
        core = Core(self, ["-p0", "--command", f"echo $$ > {pidfile}; exec sleep 30"])
        pid = read_pid(pidfile)
        core.process.send_signal(signal.SIGTERM)
        self.assertEqual(core.wait(), -signal.SIGTERM)
        self.assertNotIn(process_state(pid), (None, "Z"))
        os.kill(pid, signal.SIGKILL)
        os.unlink(pidfile)

    def test_a_child_that_cannot_start_is_fatal(self):
        core = Core(self, ["-p0", "-c", "true"], env={"PATH": "/nonexistent"})
        self.assertEqual(core.wait(), 101)
        self.assertIn('启动子进程失败: Os { code: 2, kind: NotFound, '
                      'message: "No such file or directory" }', core.stderr())

    def test_port_in_use_is_fatal_and_kills_the_child(self):
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen()
            port = taken.getsockname()[1]
            child = unique_sleep()
            core = Core(self, ["--prot", str(port), "-c", child])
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
        core = Core(self, ["-p0", "-c", child], env={"HOME": None},
                    preexec=become_user_without_passwd_entry)
        self.assertEqual(core.wait(), 101)
        self.assertEqual(core.stderr(), "无法获取用户主目录\n")
        self.assertIn("ERROR lumora_core::server: 无法获取用户主目录", core.stdout())
        self.assertTrue(eventually(lambda: not live_processes_running(child)))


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
    unittest.main(verbosity=2)
