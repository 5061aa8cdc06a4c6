#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the example site need,
# only those that are missing. With the argument "bench", also those the
# benchmarks need (wrk, nginx, curl; vipsthumbnail and ImageMagick); with
# "fuzz", clang and the libFuzzer runtime that `make fuzz` builds with.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libicu-dev libpcre2-dev libxml2-dev libsqlite3-dev sqlite3
  unixodbc unixodbc-dev odbcinst libsqliteodbc tdsodbc
  libssl-dev libcurl4-openssl-dev ca-certificates
  libboost1.81-dev
  libgd-dev libjpeg-dev libfontconfig-dev fonts-dejavu-core fonts-wqy-microhei
  chromium chromium-driver
)
if [ "${1:-}" = "bench" ]; then
  packages+=(wrk nginx curl)
  packages+=(libvips-tools)
  packages+=(imagemagick)
fi
if [ "${1:-}" = "fuzz" ]; then
  packages+=(clang-14 libclang-rt-14-dev)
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
