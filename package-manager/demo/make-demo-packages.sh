#!/usr/bin/env bash
# Builds a small demo web app with lumora-pkgr and stores it in the demo web root, where
# lumora-core serves it under /packages/hello/1.0/.
# Usage: make-demo-packages.sh <lumora-pkgr binary> <demo web root>
set -euo pipefail

if [[ $# -ne 2 ]]; then
  echo "usage: $0 <lumora-pkgr> <web root>" >&2
  exit 2
fi
pkgr=$(realpath "$1")
web_root=$(realpath -m "$2")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

"$pkgr" app new hello
sed -i 's/"name": "hello"/"name": "Hello Lumora"/; s/"version": "0.0.0"/"version": "1.0"/' \
  hello/metadata.json
cat > hello/index.html <<'HTML'
<!DOCTYPE html>
<html lang="zh-CN">
<head>
  <meta charset="utf-8">
  <title>Hello Lumora</title>
  <link rel="stylesheet" href="style.css">
</head>
<body>
  <h1>你好，Lumora</h1>
  <p>这个应用由 lumora-pkgr 打包并存入仓库。</p>
  <p id="clock"></p>
  <script src="app.js"></script>
</body>
</html>
HTML
cat > hello/style.css <<'CSS'
body { font-family: sans-serif; margin: 3em; background: #f4f6fb; color: #1d2330; }
h1 { color: #3558d6; }
CSS
cat > hello/app.js <<'JS'
const clock = document.getElementById("clock");
const tick = () => { clock.textContent = new Date().toLocaleTimeString(); };
tick();
setInterval(tick, 1000);
JS

rm hello/.gitignore
(cd hello && "$pkgr" app add .)

mkdir -p "$web_root"
if [[ ! -f "$web_root/config.toml" || ! -f "$web_root/index.json" ]]; then
  "$pkgr" repo init "$web_root"
fi
"$pkgr" repo add hello --repo "$web_root"
