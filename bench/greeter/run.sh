#!/usr/bin/env bash
# lumora-greet under 1,000 concurrent WebSocket login conversations against a greetd
# stand-in: conversations/s, failures (none may be lost) and the greeter's peak RSS.
set -euo pipefail
bin=$(realpath "${1:?usage: bench/greeter/run.sh BIN_DIR}")
exec python3 "$(dirname "$0")/conversations.py" "$bin/lumora-greet" "${BENCH_CONVERSATIONS:-1000}"
