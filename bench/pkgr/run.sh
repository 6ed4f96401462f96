#!/usr/bin/env bash
# lumora-pkgr against openssl: SHA-256 throughput on 1 GiB, and `app add .` on 10,000 files.
# Usage: bench/pkgr/run.sh <release bin dir>
set -euo pipefail

bin=$(realpath "$1")
pkgr="$bin/lumora-pkgr"
hash_bench="$bin/pkgr_hash_bench"
for program in "$pkgr" "$hash_bench"; do
  [[ -x $program ]] || { echo "missing $program" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CACHE_HOME="$work/cache"
mkdir -p "$HOME"

now() { date +%s.%N; }
# Seconds of the fastest of three runs of the command.
best_of_three() {
  local best="" start end took
  for _ in 1 2 3; do
    start=$(now)
    "$@" > /dev/null
    end=$(now)
    took=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')
    if [[ -z $best ]] || awk -v t="$took" -v b="$best" 'BEGIN { exit !(t < b) }'; then
      best=$took
    fi
  done
  echo "$best"
}

echo "== SHA-256 of a 1 GiB file"
head -c $((1024 * 1024 * 1024)) /dev/urandom > "$work/big"
cat "$work/big" > /dev/null
ours=$(best_of_three "$hash_bench" "$work/big")
peer=$(best_of_three openssl dgst -sha256 "$work/big")
[[ $("$hash_bench" "$work/big" | cut -d' ' -f1) == $(openssl dgst -sha256 -r "$work/big" | cut -d' ' -f1) ]] \
  || { echo "digests differ" >&2; exit 1; }
rm "$work/big"
echo "crypto::file_hash: ${ours}s ($(awk -v t="$ours" 'BEGIN { printf "%.0f", 1024 / t }') MiB/s)"
echo "openssl dgst:      ${peer}s ($(awk -v t="$peer" 'BEGIN { printf "%.0f", 1024 / t }') MiB/s)"
hash_ratio=$(awk -v o="$ours" -v p="$peer" 'BEGIN { printf "%.3f", p / o }')

echo "== app add . on 10,000 small files"
package="$work/pkg"
"$pkgr" app init "$package" > /dev/null
python3 - "$package" <<'PY'
import os, sys
root = sys.argv[1]
for d in range(100):
    os.makedirs(os.path.join(root, "d%03d" % d))
    for f in range(100):
        with open(os.path.join(root, "d%03d" % d, "f%03d.txt" % f), "wb") as out:
            out.write(os.urandom(512 + (d * 100 + f) % 1536))
PY
cd "$package"
add_all() { "$pkgr" app add .; }
hash_all() { find . -type f -print0 | xargs -0 openssl dgst -sha256; }
ours=$(best_of_three add_all)
peer=$(best_of_three hash_all)
echo "lumora-pkgr app add .:           ${ours}s"
echo "find | xargs openssl dgst:       ${peer}s"
add_ratio=$(awk -v o="$ours" -v p="$peer" 'BEGIN { printf "%.3f", o / p }')

echo "hash throughput ratio (ours/openssl, target >= 0.95): $hash_ratio"
echo "app add time ratio (ours/find+openssl, target <= 1.2): $add_ratio"
