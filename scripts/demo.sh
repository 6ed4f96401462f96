#!/usr/bin/env bash
# Lays out a fresh demo home under build/ and serves its web root with lumora-core.
set -euo pipefail
bin=$(realpath "${1:?usage: demo.sh BIN_DIR DEMO_HOME PORT}")
home=${2:?}
port=${3:?}
here=$(dirname "$(realpath "$0")")
root="$home/.local/share/lumora"

rm -rf "$home"
mkdir -p "$root"
cp -R "$here/demo-root/." "$root/"
packages="$here/../package-manager/demo/make-demo-packages.sh"
if [ -x "$bin/lumora-pkgr" ] && [ -f "$packages" ]; then
  bash "$packages" "$bin/lumora-pkgr" "$root"
fi

echo
echo "Lumora demo: open http://127.0.0.1:$port/ (Ctrl-C stops it)"
echo
HOME="$home" LUMORA_LOG="${LUMORA_LOG:-info}" exec "$bin/lumora-core" --prot "$port"
