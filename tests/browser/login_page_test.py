"""Runs the login page checks (login_page.mjs) in Chromium against lumora-greet and a greetd
stand-in that refuses every session start, so one greeter serves the whole table.

usage: login_page_test.py LUMORA_GREET"""

import fcntl
import json
import os
import shutil
import subprocess
import sys

from support.greetd import FakeGreetd, error
from support.greeter import Greeter
from support.runner import skip_script

HERE = os.path.dirname(os.path.abspath(__file__))
# Quotes of both kinds and the characters HTML gives meaning to: the field must hold it whole.
SESSION_COMMAND = "lumora-core --command \"cage -s -- firefox --kiosk 'http://127.0.0.1:12800/?a&b=<c>'\""
SESSION_WORDS = ["lumora-core", "--command", "cage -s -- firefox --kiosk 'http://127.0.0.1:12800/?a&b=<c>'"]


def answer(greetd):
    def reply(state, request):
        kind = request["type"]
        if kind == "start_session":
            return error("error", "refused by the test")
        if kind == "create_session" and request["username"] == "two-prompts":
            state["steps"] = ["visible"]
        elif kind == "post_auth_message_response" and state.get("steps"):
            state["steps"].pop()
            state["session"] = "auth"
            return {"type": "auth_message", "auth_message_type": "visible", "auth_message": "Code:"}
        elif kind == "post_auth_message_response" and "steps" in state:
            del state["steps"]
            state["session"] = "ready"
            return {"type": "success"}
        return greetd.pam_answer(state, request)

    return reply


def install_playwright():
    """npm ci once per checkout; parallel test runs wait for each other."""
    lock = os.open(HERE, os.O_RDONLY)
    try:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not os.path.exists(os.path.join(HERE, "node_modules", "playwright-core", "package.json")):
            subprocess.run(["npm", "ci", "--no-audit", "--no-fund"], cwd=HERE, check=True, timeout=300)
    finally:
        os.close(lock)


def main():
    program = sys.argv[1]
    for tool in ("node", "npm"):
        if not shutil.which(tool):
            skip_script("%s is not installed" % tool)
    if not os.path.exists("/usr/bin/chromium"):
        skip_script("/usr/bin/chromium is not installed")
    install_playwright()
    with FakeGreetd() as greetd:
        greetd.answer = answer(greetd)
        with Greeter(program, ["--session-command", SESSION_COMMAND], env={"GREETD_SOCK": greetd.path}) as greeter:
            result = subprocess.run(
                ["node", os.path.join(HERE, "login_page.mjs"), str(greeter.port), SESSION_COMMAND,
                 json.dumps(SESSION_WORDS)],
                timeout=240,
            )
            if result.returncode != 0:
                print(greeter.output)
                sys.exit(1)
            # The one failure is the page's leaving; the greeter still runs.
            left = "WebSocket 处理错误: 消息序列化错误: EOF while parsing a value at line 1 column 0"
            greeter.wait_for_log(left)
            errors = greeter.log_lines("ERROR")
            assert len(errors) == 1 and errors[0].endswith(left), errors
            assert greeter.process.poll() is None


if __name__ == "__main__":
    main()
