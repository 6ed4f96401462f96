#!/usr/bin/env bash
# Runs every benchmark against its peer; each prints its own ratios.
set -uo pipefail
bin=$(realpath "${1:?usage: bench/run.sh BIN_DIR}")
cd "$(dirname "$0")"
status=0
for script in */run.sh; do
  echo "== ${script%/run.sh}"
  bash "$script" "$bin" || status=1
  echo
done
exit $status
