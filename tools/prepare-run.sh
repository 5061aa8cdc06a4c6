#!/usr/bin/env bash
# Lays out the copy of the example site that `make run` serves: checks
# first that the port is free (the served copy is kept when it is not),
# then copies examples/site to build/run/site and names the served address
# as the site's own (setting 02), so that links the site builds lead back
# to it.
set -euo pipefail
port="${1:?usage: prepare-run.sh PORT}"
if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
  echo "Port $port is taken on 127.0.0.1; pick another one with: make run PORT=9000" >&2
  exit 1
fi
rm -rf build/run
mkdir -p build/run
cp -r examples/site build/run/site
ini=build/run/site/common/Zelkor_CMS_common.ini
sed -i "s|^02=[^\r]*|02=http://127.0.0.1:$port/|" "$ini"
