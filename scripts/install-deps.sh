#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need, and only those that are
# missing. Runs apt-get as root, through sudo otherwise. Safe to run again.
set -euo pipefail

packages=(build-essential cmake qt6-base-dev libgtest-dev libbenchmark-dev fonts-liberation2
          ccache clang-format clang-tidy python3 python3-dbfread python3-dbf clang libclang-rt-14-dev
          dpkg-dev file desktop-file-utils xvfb x11-utils openbox xdotool gdal-bin libsodium-dev
          cmark postgresql libpq-dev poppler-utils)

missing=()
for pkg in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null || true)
    [ "$status" = installed ] || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
    as_root=()
elif command -v sudo >/dev/null 2>&1; then
    as_root=(sudo)
else
    echo "These packages are missing and neither root nor sudo is at hand: ${missing[*]}" >&2
    exit 1
fi
"${as_root[@]}" apt-get update
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
    "${missing[@]}"
