"""The whole login road through the real greetd: the greeter as greetd's greeter, a wrong
password and a retry on one page connection, the session start, and lumora-core serving
the new user's web root as that user.

usage: login_greetd_test.py LUMORA_GREET LUMORA_CORE
Needs root, a VT and greetd; ends as skipped without them."""

import os
import pwd
import secrets
import shutil
import signal
import subprocess
import sys
import tempfile

from support.http1 import get
from support.ports import free_port, listening
from support.processes import stop
from support.runner import skip_script
from support.waiting import eventually, wait_until
from support.websocket import WebSocket

VT = 9
GREETD = shutil.which("greetd") or "/usr/sbin/greetd"
MARKER = "<h1>lumora e2e marker %s</h1>" % secrets.token_hex(4)


def processes():
    """pid -> (parent pid, uid, command line)."""
    table = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/status" % name) as f:
                fields = dict(line.split(":", 1) for line in f if ":" in line)
            with open("/proc/%s/cmdline" % name, "rb") as f:
                cmdline = f.read().replace(b"\0", b" ").decode("utf-8", "replace").strip()
            table[int(name)] = (int(fields["PPid"]), int(fields["Uid"].split()[0]), cmdline)
        except (OSError, KeyError, ValueError):
            continue
    return table


def descendants(root):
    table = processes()
    found, frontier = [], [root]
    while frontier:
        parent = frontier.pop()
        for pid, (ppid, _, _) in table.items():
            if ppid == parent and pid not in found:
                found.append(pid)
                frontier.append(pid)
    return found


def kill(pid):
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


class Machine:
    """The test user, the binaries where _greetd can run them, and greetd itself."""

    def __init__(self, greet, core):
        self.scratch = tempfile.TemporaryDirectory(prefix="lumora-login-", ignore_cleanup_errors=True)
        self.root = self.scratch.name
        os.chmod(self.root, 0o755)
        self.bin = os.path.join(self.root, "bin")
        os.mkdir(self.bin, 0o755)
        self.greet = self._install(greet)
        self.core = self._install(core)
        self.user = "lumora_e2e_" + secrets.token_hex(3)
        self.password = "pw-" + secrets.token_hex(6)
        self.home = os.path.join(self.root, "home")
        self.greetd = None
        self.started = []  # every process greetd started, as seen while it ran

    def _install(self, program):
        target = os.path.join(self.bin, os.path.basename(program))
        shutil.copy(program, target)
        os.chmod(target, 0o755)
        return target

    def add_user(self):
        subprocess.run(["useradd", "-m", "-d", self.home, "-s", "/bin/sh", self.user], check=True)
        subprocess.run(["chpasswd"], input="%s:%s\n" % (self.user, self.password), text=True, check=True)
        web_root = os.path.join(self.home, ".local", "share", "lumora")
        os.makedirs(web_root)
        with open(os.path.join(web_root, "index.html"), "w") as f:
            f.write(MARKER)
        subprocess.run(["chown", "-R", "%s:%s" % (self.user, self.user), self.home], check=True)

    def start_greetd(self, greet_port):
        self.log = os.path.join(self.root, "greet.log")
        open(self.log, "w").close()
        greetd_user = pwd.getpwnam("_greetd")
        os.chown(self.log, greetd_user.pw_uid, greetd_user.pw_gid)
        # greetd execs its command, so the exit status is noted by a script of our own.
        command = os.path.join(self.bin, "greeter.sh")
        with open(command, "w") as f:
            f.write("#!/bin/sh\nLUMORA_LOG=info NO_COLOR=1 %s --port %d >>%s 2>&1\n"
                    "echo greeter-exit=$? >>%s\n" % (self.greet, greet_port, self.log, self.log))
        os.chmod(command, 0o755)
        config = os.path.join(self.root, "greetd.toml")
        with open(config, "w") as f:
            f.write(
                '[terminal]\nvt = %d\nswitch = true\n\n'
                '[general]\nsource_profile = false\nrunfile = "%s"\n\n'
                '[default_session]\ncommand = "%s"\nuser = "_greetd"\n'
                % (VT, os.path.join(self.root, "greetd.run"), command)
            )
        self.greetd_output = open(os.path.join(self.root, "greetd.out"), "wb")
        self.greetd = subprocess.Popen(
            [GREETD, "--config", config], stdout=self.greetd_output, stderr=subprocess.STDOUT,
            env={"PATH": os.environ.get("PATH", "/usr/sbin:/usr/bin:/sbin:/bin"),
                 "LUMORA_LOG": "info", "NO_COLOR": "1"},
            start_new_session=True)

    def note_started(self):
        if self.greetd:
            for pid in descendants(self.greetd.pid):
                if pid not in self.started:
                    self.started.append(pid)

    def diagnostics(self):
        text = ""
        for name in ("greet.log", "greetd.out"):
            path = os.path.join(self.root, name)
            if os.path.exists(path):
                with open(path, errors="replace") as f:
                    text += "--- %s\n%s\n" % (name, f.read())
        return text

    def clean_up(self):
        self.note_started()
        if self.greetd:
            stop(self.greetd)  # by SIGKILL: greetd ignores SIGTERM
            self.greetd_output.close()
        for pid in self.started:
            kill(pid)
        try:
            uid = pwd.getpwnam(self.user).pw_uid
            for pid, (_, owner, _) in processes().items():
                if owner == uid:
                    kill(pid)
            eventually(lambda: not any(owner == uid for _, owner, _ in processes().values()))
            subprocess.run(["userdel", "-r", self.user], stderr=subprocess.DEVNULL)
        except KeyError:
            pass
        self.scratch.cleanup()


def log_in(machine, greet_port, core_port):
    ws = WebSocket(greet_port)
    try:
        ws.send_json({"type": "AUTH_REQUEST", "username": machine.user})
        assert ws.receive_json() == {"type": "AUTH_MESSAGE", "message": "Password: ", "message_type": "SECRET"}
        ws.send_json({"type": "AUTH_RESPONSE", "response": "wrong-" + machine.password})
        refusal = ws.receive_json()
        assert refusal == {"type": "AUTH_ERROR", "reason": "pam_authenticate: AUTH_ERR"}, refusal
        # Same connection: the failed session must not block a new one.
        ws.send_json({"type": "AUTH_REQUEST", "username": machine.user})
        prompt = ws.receive_json()
        assert prompt["type"] == "AUTH_MESSAGE" and prompt["message_type"] == "SECRET", prompt
        ws.send_json({"type": "AUTH_RESPONSE", "response": machine.password})
        success = ws.receive_json()
        assert success == {"type": "AUTH_SUCCESS"}, success
        machine.note_started()
        ws.send_json({"type": "START_SESSION", "cmd": [machine.core, "--prot", str(core_port)], "env": []})
        assert ws.wait_closed() == []
    finally:
        ws.close()


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    if os.geteuid() != 0:
        skip_script("the login road through greetd needs root")
    if not os.path.exists("/dev/tty%d" % VT) or not os.path.exists("/dev/tty0"):
        skip_script("no virtual terminal /dev/tty%d for greetd" % VT)
    if not os.path.exists(GREETD):
        skip_script("greetd is not installed")
    try:
        pwd.getpwnam("_greetd")
    except KeyError:
        skip_script("greetd's user _greetd does not exist")

    machine = Machine(sys.argv[1], sys.argv[2])
    greet_port, core_port = free_port(), free_port()
    try:
        machine.add_user()
        machine.start_greetd(greet_port)
        wait_until(lambda: listening(greet_port) or machine.greetd.poll() is not None, "the greeter", 30)
        assert machine.greetd.poll() is None, "greetd ended"
        assert get(greet_port)[0] == 200
        log_in(machine, greet_port, core_port)

        def greeter_exit():
            with open(machine.log) as f:
                return [line for line in f if line.startswith("greeter-exit=")]

        assert wait_until(greeter_exit, "the greeter's exit", 30) == ["greeter-exit=0\n"]
        wait_until(lambda: listening(core_port), "lumora-core started by greetd", 30)
        machine.note_started()
        status, _, body = get(core_port)
        assert (status, body.decode()) == (200, MARKER), (status, body)
        uid = pwd.getpwnam(machine.user).pw_uid
        cores = [pid for pid, (_, owner, cmd) in processes().items() if cmd.startswith(machine.core)]
        assert cores and all(processes()[pid][1] == uid for pid in cores), cores
        print("login through greetd: ok")
    except BaseException:
        print(machine.diagnostics())
        raise
    finally:
        machine.clean_up()


if __name__ == "__main__":
    main()
