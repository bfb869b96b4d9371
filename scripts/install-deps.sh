#!/usr/bin/env bash
# Installs what building and testing Velmora needs on Debian 12: the Debian packages that are
# missing (apt-get) and the page's npm packages (npm ci). Quiet and quick when everything is present.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake pkg-config git
  libgtk-3-dev libwebkit2gtk-4.1-dev nlohmann-json3-dev libbrotli-dev libsimdjson-dev gperf tzdata
  libgtest-dev libgmock-dev
  clang libclang-rt-14-dev
  nodejs npm
  chromium xvfb xauth xdotool imagemagick x11-utils strace
  python3 python3-venv python3-pip-whl python3-setuptools-whl python3-wheel-whl python3-pandas
  dpkg-dev man-db desktop-file-utils
  clang-format black flake8
  redis-server libssl-dev python3-redis openssl
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  # npm and node may come from elsewhere (a newer Node.js); only ask apt for them when absent.
  filtered=()
  for p in "${missing[@]}"; do
    if [[ $p == nodejs || $p == npm ]] && command -v "${p/nodejs/node}" >/dev/null; then continue; fi
    filtered+=("$p")
  done
  if ((${#filtered[@]})); then
    echo "Installing Debian packages: ${filtered[*]}"
    sudo_cmd=()
    [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${filtered[@]}" >/dev/null
  fi
fi

# npm ci when node_modules is missing or older than the lock file.
stamp=src-frontend/node_modules/.package-lock.json
if [[ ! -f $stamp || src-frontend/package-lock.json -nt $stamp ]]; then
  echo "Installing the page's npm packages (npm ci)"
  (cd src-frontend && npm ci --no-audit --no-fund --loglevel=error)
fi
