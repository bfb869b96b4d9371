#!/usr/bin/env bash
# Sets Velmora's version everywhere it is written down: project(VERSION) in CMakeLists.txt (the one
# the build uses), the page's package.json and package-lock.json, and the Python client's __version__.
# Usage: scripts/set-version.sh 1.2.3
set -euo pipefail
cd "$(dirname "$0")/.."
version=${1:-}
if [[ ! $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]]; then
  echo "usage: scripts/set-version.sh MAJOR.MINOR.PATCH" >&2
  exit 2
fi
sed -i -E "s/^(project\(velmora VERSION )[0-9.]+/\1$version/" CMakeLists.txt
sed -i -E "s/^__version__ = \"[^\"]*\"/__version__ = \"$version\"/" clients/python/velmora/__init__.py
node - "$version" <<'JS'
const fs = require("fs");
const version = process.argv[2];
for (const file of ["src-frontend/package.json", "src-frontend/package-lock.json"]) {
  const json = JSON.parse(fs.readFileSync(file, "utf8"));
  json.version = version;
  if (json.packages && json.packages[""]) json.packages[""].version = version;
  fs.writeFileSync(file, JSON.stringify(json, null, 2) + "\n");
}
JS
grep -E "^project\(velmora VERSION $version " CMakeLists.txt >/dev/null
echo "version $version written"
