#!/usr/bin/env bash
# lumora-greet under 1,000 concurrent WebSocket login conversations against a greetd
# stand-in: conversations/s, failures (none may be lost) and the greeter's peak RSS; then
# its memory for one 63 MiB message.
set -euo pipefail
bin=$(realpath "${1:?usage: bench/greeter/run.sh BIN_DIR}")
here=$(dirname "$0")
# The scripts take their helpers from the tests' support package.
export PYTHONPATH="$here/../../tests${PYTHONPATH:+:$PYTHONPATH}" PYTHONDONTWRITEBYTECODE=1
python3 "$here/conversations.py" "$bin/lumora-greet" "${BENCH_CONVERSATIONS:-1000}"
echo
python3 "$here/big_message.py" "$bin/lumora-greet"
