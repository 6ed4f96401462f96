#!/usr/bin/env bash
# `repo install` of a package of 1,000 small files from a local nginx, against curl fetching
# the same files one after another on a fresh connection each; and lumora-pkgr's peak RSS.
# Usage: bench/install/run.sh <release bin dir>
set -euo pipefail

bin=$(realpath "$1")
pkgr="$bin/lumora-pkgr"
[[ -x $pkgr ]] || { echo "missing $pkgr" >&2; exit 1; }

work=$(mktemp -d)
nginx_pid=""
cleanup() {
  [[ -n $nginx_pid ]] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export HOME="$work/home" XDG_CACHE_HOME="$work/cache"
unset ALL_PROXY HTTP_PROXY HTTPS_PROXY NO_PROXY all_proxy http_proxy https_proxy no_proxy
mkdir -p "$HOME"

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
base="http://127.0.0.1:$port"

# The upstream: a repository whose one package holds 1,000 files of 200 B to 4 KiB.
python3 - "$work/www" "$base" <<'PY'
import hashlib, json, os, sys
root, base = sys.argv[1], sys.argv[2]
version_dir = os.path.join(root, "packages", "bench", "1.0")
files = {}
for n in range(1000):
    key = "d%02d/f%03d.js" % (n // 100, n % 100)
    data = os.urandom(200 + n * 37 % 3900)
    os.makedirs(os.path.join(version_dir, os.path.dirname(key)), exist_ok=True)
    with open(os.path.join(version_dir, key), "wb") as f:
        f.write(data)
    files[key] = hashlib.sha256(data).hexdigest()
manifest = {"name": "bench", "id": "bench", "version": "1.0", "description": "", "icon": "",
            "author": "", "type": "webapp", "category": "utility", "permissions": [],
            "entry": "index.html", "all_files": files}
with open(os.path.join(version_dir, "metadata.json"), "w") as f:
    json.dump(manifest, f)
entry = {"id": "bench", "name": "bench", "icon": "", "author": "", "latest_version": "1.0",
         "description": "", "location": "./packages/bench/1.0"}
with open(os.path.join(root, "index.json"), "w") as f:
    json.dump({"packages": [entry], "source": []}, f)
with open(os.path.join(root, "..", "urls"), "w") as f:
    for key in sorted(files):
        f.write('url = "%s/packages/bench/1.0/%s"\noutput = "%s"\n'
                % (base, key, os.path.join(root, "..", "peer", key)))
PY

mkdir -p "$work/nginx"
cat > "$work/nginx/nginx.conf" <<EOF
daemon off;
master_process off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  client_body_temp_path $work/nginx/body; proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi; uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  server { listen 127.0.0.1:$port; root $work/www; }
}
EOF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" &
nginx_pid=$!
for _ in $(seq 100); do
  curl -sf -o /dev/null "$base/index.json" && break
  sleep 0.05
done

repo="$work/repo"
"$pkgr" repo init "$repo" > /dev/null
cat > "$repo/config.toml" <<EOF
cache_dir = "$work/cache"

[[source]]
id = "local"
name = "local nginx"
url = "$base"
enabled = true
require_https = false
EOF
"$pkgr" repo update -r "$repo" > /dev/null

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", b - a }'; }
faster() { awk -v t="$1" -v b="$2" 'BEGIN { exit !(b == "" || t < b) }'; }

install_once() {
  rm -rf "$repo/packages/bench"
  "$pkgr" repo install local:bench -r "$repo" > /dev/null 2>&1
}
# Connection: close makes nginx end each exchange, so every file gets a connection of its own.
peer_once() {
  rm -rf "$work/peer"
  curl -s -f --create-dirs -H "Connection: close" -K "$work/urls"
}

ours="" peer=""
for _ in 1 2 3 4 5; do
  start=$(now); install_once; took=$(elapsed "$start" "$(now)")
  faster "$took" "$ours" && ours=$took
  start=$(now); peer_once; took=$(elapsed "$start" "$(now)")
  faster "$took" "$peer" && peer=$took
done
[[ $(find "$repo/packages/bench/1.0" -type f | wc -l) == 1000 ]] || { echo "install incomplete" >&2; exit 1; }
[[ $(find "$work/peer" -type f | wc -l) == 1000 ]] || { echo "peer incomplete" >&2; exit 1; }

rm -rf "$repo/packages/bench"
rss_kib=$(/usr/bin/time -f "%M" "$pkgr" repo install local:bench -r "$repo" 2>&1 >/dev/null | tail -1)

echo "== repo install of 1,000 small files from a local nginx (best of 5)"
echo "lumora-pkgr repo install:            ${ours}s"
echo "curl, fresh connection per file:     ${peer}s"
echo "lumora-pkgr peak RSS:                $((rss_kib / 1024)) MiB (${rss_kib} KiB)"
echo "ratio (ours / peer, target <= 1.2):  $(awk -v o="$ours" -v p="$peer" 'BEGIN { printf "%.2f", o / p }')"
