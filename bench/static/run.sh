#!/usr/bin/env bash
# lumora-core against nginx serving the same directory, alternating in one run:
# 1 KiB req/s over HTTP/1.1 keep-alive and the p99 latency of that run, 100 MiB
# throughput over 4 connections and over one connection at a time, 1 KiB req/s over h2c,
# lumora-core's peak RSS under that load, and the seconds to answer a 1 KiB h2c request sent
# during a 100 MiB response on the same connection to a client reading at a fixed rate.
set -euo pipefail

bin=$(realpath "${1:?usage: bench/static/run.sh BIN_DIR}")
seconds=${BENCH_SECONDS:-10}
rounds=${BENCH_ROUNDS:-2}
fetches=${BENCH_FETCHES:-20}
late_rate=${BENCH_LATE_RATE:-5000000}
cores=$(nproc)
here=$(realpath "$(dirname "$0")")
# The late-request client takes its HTTP/2 framing from the tests' support package.
export PYTHONPATH="$here/../../tests${PYTHONPATH:+:$PYTHONPATH}" PYTHONDONTWRITEBYTECODE=1

work=$(mktemp -d)
core_pid=""
nginx_pid=""
cleanup() {
  [ -n "$core_pid" ] && kill "$core_pid" 2>/dev/null || true
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

wait_for_port() {
  for _ in $(seq 100); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; then return 0; fi
    sleep 0.05
  done
  echo "nothing listens on port $1" >&2
  exit 1
}

root="$work/home/.local/share/lumora"
mkdir -p "$root" "$work/nginx/logs" "$work/nginx/tmp"
head -c 1024 /dev/urandom >"$root/1k.bin"
head -c $((100 * 1024 * 1024)) /dev/urandom >"$root/100m.bin"

core_port=$(free_port)
nginx_port=$(free_port)
nginx_h2_port=$(free_port)

HOME="$work/home" "$bin/lumora-core" --prot "$core_port" >"$work/core.log" 2>&1 &
core_pid=$!

nginx_user=""
[ "$(id -u)" -eq 0 ] && nginx_user="user root;"
cat >"$work/nginx/nginx.conf" <<CONF
daemon off;
worker_processes $cores;
$nginx_user
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  sendfile on;
  # Both servers keep their connections for the whole run.
  keepalive_requests 10000000;
  http2_max_requests 10000000;
  client_body_temp_path $work/nginx/tmp;
  proxy_temp_path $work/nginx/tmp;
  fastcgi_temp_path $work/nginx/tmp;
  uwsgi_temp_path $work/nginx/tmp;
  scgi_temp_path $work/nginx/tmp;
  types { application/octet-stream bin; }
  server { listen 127.0.0.1:$nginx_port; root $root; }
  server { listen 127.0.0.1:$nginx_h2_port http2; root $root; }
}
CONF
nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" >/dev/null 2>&1 &
nginx_pid=$!

wait_for_port "$core_port"
wait_for_port "$nginx_port"
wait_for_port "$nginx_h2_port"

# wrk prints "Requests/sec: N", "Transfer/sec: N.NNMB" and, with --latency, "99%  N.NNms".
wrk_requests() {
  wrk -t4 -c64 -d"${seconds}s" --latency "$1" | awk '
    /^Requests\/sec/ { requests = $2 }
    $1 == "99%" {
      v = $2; u = substr(v, length(v) - 1); n = substr(v, 1, length(v) - 2)
      if (u == "us") p99 = n / 1000; else if (u == "ms") p99 = n; else p99 = substr(v, 1, length(v) - 1) * 1000
    }
    END { print requests, p99 }'
}
wrk_throughput() {
  wrk -t4 -c4 -d"${seconds}s" "$1" | awk '/^Transfer\/sec/ {
    v = $2; u = substr(v, length(v) - 1); n = substr(v, 1, length(v) - 2)
    f = (u == "GB") ? 1024 : (u == "MB") ? 1 : (u == "KB") ? 1 / 1024 : 1 / 1048576
    printf "%.1f\n", n * f }'
}
# One curl at a time, each on a fresh connection, lumora-core and nginx in turn so that
# both see the same machine: the mean of curl's download speeds for each, in MiB/s.
single_fetches() {
  for _ in $(seq $((rounds * fetches))); do
    printf '%s %s\n' "$(curl -s -o /dev/null -w '%{speed_download}' "$1")" \
      "$(curl -s -o /dev/null -w '%{speed_download}' "$2")"
  done | awk '{ a += $1; b += $2 } END { printf "%.1f %.1f\n", a / NR / 1048576, b / NR / 1048576 }'
}
# h2load prints "finished in Ts, N req/s, ...".
h2_requests() {
  h2load -t4 -c64 -m10 -D "$seconds" "$1" | awk '/^finished in/ {print $4}'
}

late_answer() {
  python3 "$here/late_stream.py" "$1" /1k.bin "$late_rate"
}

# The best of the rounds in each column: the highest, or for a column that `lower` names
# (1-based), the lowest.
best_columns() {
  awk -v lower="$1" '{
    for (i = 1; i <= NF; i++)
      if (NR == 1 || (i == lower ? $i < best[i] : $i > best[i])) best[i] = $i
  } END { for (i = 1; i <= NF; i++) printf "%s%s", best[i], (i < NF ? " " : "\n") }'
}

# measure TOOL CORE_URL NGINX_URL LOWER NAME...: each round runs TOOL against both servers;
# TOOL prints one number per NAME, and LOWER is the column where less is better (0: none).
measure() {
  local tool=$1 core_url=$2 nginx_url=$3 lower=$4
  shift 4
  local core_results="" nginx_results=""
  for _ in $(seq "$rounds"); do
    core_results+="$($tool "$core_url")"$'\n'
    nginx_results+="$($tool "$nginx_url")"$'\n'
  done
  local core nginx
  read -ra core <<<"$(printf '%s' "$core_results" | best_columns "$lower")"
  read -ra nginx <<<"$(printf '%s' "$nginx_results" | best_columns "$lower")"
  local i=0 name
  for name in "$@"; do
    report "$name" "${core[$i]}" "${nginx[$i]}"
    i=$((i + 1))
  done
}

report() {
  printf '%-28s lumora-core %12s   nginx %12s\n' "$1" "$2" "$3"
  ratios+=("$(awk -v n="$1" -v a="$2" -v b="$3" 'BEGIN { printf "%-28s %.2f", n, a / b }')")
}

ratios=()
echo "static files: $cores cores, best of $rounds rounds of ${seconds}s each;" \
  "one connection: the mean of $((rounds * fetches)) fetches each"
measure wrk_requests "http://127.0.0.1:$core_port/1k.bin" "http://127.0.0.1:$nginx_port/1k.bin" 2 \
  "1 KiB HTTP/1.1 req/s" "1 KiB HTTP/1.1 p99 ms"
measure wrk_throughput "http://127.0.0.1:$core_port/100m.bin" \
  "http://127.0.0.1:$nginx_port/100m.bin" 0 "100 MiB MiB/s, 4 connections"
read -r core_single nginx_single <<<"$(single_fetches "http://127.0.0.1:$core_port/100m.bin" \
  "http://127.0.0.1:$nginx_port/100m.bin")"
report "100 MiB MiB/s, 1 connection" "$core_single" "$nginx_single"
measure h2_requests "http://127.0.0.1:$core_port/1k.bin" "http://127.0.0.1:$nginx_h2_port/1k.bin" 0 \
  "1 KiB h2c req/s"

peak_kib=$(awk '/^VmHWM/ {print $2}' "/proc/$core_pid/status")
measure late_answer "http://127.0.0.1:$core_port/100m.bin" \
  "http://127.0.0.1:$nginx_h2_port/100m.bin" 1 "late h2c request s, $((late_rate / 1000000)) MB/s"

echo "lumora-core peak RSS: $((peak_kib / 1024)) MiB (target <= 32 MiB)"
echo "ratio lumora-core/nginx (target: >= 1.0, for p99 and the late request <= 1.0):"
printf '  %s\n' "${ratios[@]}"
