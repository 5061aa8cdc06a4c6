#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the example site need,
# only those that are missing. With the argument "bench", also those the
# benchmarks need (wrk, nginx, curl; vipsthumbnail and ImageMagick).
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libicu-dev libpcre2-dev libxml2-dev libsqlite3-dev sqlite3
  unixodbc unixodbc-dev odbcinst libsqliteodbc tdsodbc
  libssl-dev
  libmicrohttpd-dev chromium
  chromium-driver
  fonts-wqy-microhei
  libgd-dev
  libcurl4-openssl-dev
  ca-certificates
  libjpeg-dev
)
if [ "${1:-}" = "bench" ]; then
  packages+=(wrk nginx curl)
  packages+=(libvips-tools)
  packages+=(imagemagick)
fi
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q || true
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
