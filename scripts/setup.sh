#!/usr/bin/env bash
# Installs what the build, the program and the tests need, and nothing twice:
# Debian packages that are missing, then the web dependencies when the lock
# file changed since the last install. Safe to run again; quick when all is in.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-webengine-dev qt6-webchannel-dev qt6-webengine-dev-tools
  libqt6webenginecore6-bin libgl-dev libxkbcommon-dev
  libsqlite3-dev libbrotli-dev libsodium-dev nlohmann-json3-dev libarchive-dev libidn2-dev
  libcurl4-openssl-dev curl minisign ccache lld
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-14 libclang-rt-14-dev
  nodejs
  xvfb openbox xdotool xclip x11-utils imagemagick fonts-dejavu-core fonts-noto-color-emoji
  openssl ca-certificates
)

# One query for all of them (the edit loop runs this before every check).
installed=$(dpkg-query -W -f='${Status}\t${Package}\n' "${packages[@]}" 2>/dev/null |
  awk -F'\t' '$1 == "install ok installed" { print $2 }' || true)
missing=()
for p in "${packages[@]}"; do
  grep -qxF -- "$p" <<<"$installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Web dependencies: reinstalled only when package-lock.json changed.
stamp=web/node_modules/.nimbo-lock-stamp
want=$(sha256sum web/package-lock.json | cut -d' ' -f1)
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
  echo "setup: npm ci in web/"
  (cd web && npm ci --no-audit --no-fund --loglevel=error)
  echo "$want" > "$stamp"
fi
