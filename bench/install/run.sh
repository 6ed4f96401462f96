#!/usr/bin/env bash
# `repo install` from a local nginx against curl fetching the same files one after another,
# and lumora-pkgr's peak RSS, for two packages: 1,000 small files (a fresh connection per
# file for both), and 4 files of 200 MiB.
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

# The upstream: a repository of two packages, and for each a curl config naming its files.
python3 - "$work" "$base" <<'PY'
import hashlib, json, os, sys
work, base = sys.argv[1], sys.argv[2]
root = os.path.join(work, "www")
small = {"d%02d/f%03d.js" % (n // 100, n % 100): 200 + n * 37 % 3900 for n in range(1000)}
large = {"big%d.bin" % n: 200 << 20 for n in range(4)}
entries = []
for id, sizes in (("small", small), ("large", large)):
    version_dir = os.path.join(root, "packages", id, "1.0")
    files = {}
    for key, size in sizes.items():
        os.makedirs(os.path.join(version_dir, os.path.dirname(key)), exist_ok=True)
        digest = hashlib.sha256()
        with open(os.path.join(version_dir, key), "wb") as f:
            for offset in range(0, size, 1 << 20):
                block = os.urandom(min(1 << 20, size - offset))
                digest.update(block)
                f.write(block)
        files[key] = digest.hexdigest()
    manifest = {"name": id, "id": id, "version": "1.0", "description": "", "icon": "",
                "author": "", "type": "webapp", "category": "utility", "permissions": [],
                "entry": "index.html", "all_files": files}
    with open(os.path.join(version_dir, "metadata.json"), "w") as f:
        json.dump(manifest, f)
    entries.append({"id": id, "name": id, "icon": "", "author": "", "latest_version": "1.0",
                    "description": "", "location": "./packages/%s/1.0" % id})
    with open(os.path.join(work, id + ".urls"), "w") as f:
        for key in sorted(files):
            f.write('url = "%s/packages/%s/1.0/%s"\noutput = "%s"\n'
                    % (base, id, key, os.path.join(work, "peer", key)))
with open(os.path.join(root, "index.json"), "w") as f:
    json.dump({"packages": entries, "source": []}, f)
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
  rm -rf "$repo/packages/$1"
  "$pkgr" repo install "local:$1" -r "$repo" > /dev/null 2>&1
}
# Connection: close makes nginx end each exchange, so every file gets a connection of its own.
peer_once() {
  rm -rf "$work/peer"
  curl -s -f --create-dirs -H "Connection: close" -K "$work/$1.urls"
}

# Best of `runs` for both, the installed files counted, then one more install for its RSS.
compare() {
  local id=$1 runs=$2 title=$3 target=$4 files=$5
  local ours="" peer="" took start rss_kib
  for _ in $(seq "$runs"); do
    start=$(now); install_once "$id"; took=$(elapsed "$start" "$(now)")
    faster "$took" "$ours" && ours=$took
    start=$(now); peer_once "$id"; took=$(elapsed "$start" "$(now)")
    faster "$took" "$peer" && peer=$took
  done
  # The installed version also holds its manifest.
  [[ $(find "$repo/packages/$id/1.0" -type f | wc -l) == $((files + 1)) ]] ||
    { echo "install of $id incomplete" >&2; exit 1; }
  [[ $(find "$work/peer" -type f | wc -l) == "$files" ]] || { echo "peer incomplete" >&2; exit 1; }
  rm -rf "$repo/packages/$id"
  rss_kib=$(/usr/bin/time -f "%M" "$pkgr" repo install "local:$id" -r "$repo" 2>&1 >/dev/null |
    tail -1)

  echo "== repo install of $title from a local nginx (best of $runs)"
  echo "lumora-pkgr repo install:                 ${ours}s"
  echo "curl, the same files one after another:  ${peer}s"
  echo "lumora-pkgr peak RSS:                     $((rss_kib / 1024)) MiB (${rss_kib} KiB)"
  echo "ratio (ours / peer, target <= $target):      $(awk -v o="$ours" -v p="$peer" \
    'BEGIN { printf "%.2f", o / p }')"
}

compare small 5 "1,000 small files" 1.2 1000
echo
compare large 5 "4 files of 200 MiB" 1.1 4
