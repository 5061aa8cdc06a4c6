#!/usr/bin/env bash
# Requests per second of the example site's front page served by the engine
# (zelkor-server with one worker, application-store caches warm, a returning
# visitor's cookies) and of the same bytes served as a static file by nginx
# (one worker process), both measured with wrk on loopback in the same run.
# The two servers run side by side and are measured in turn, BENCH_ROUNDS
# times; the best round of each counts, so that a burst of other work on the
# machine does not decide the figure.
#
#   bench/http_bench.sh [BUILD_DIR]      # default: build/release
#
# BENCH_SECONDS (default 5), BENCH_THREADS (2), BENCH_CONNECTIONS (8) and
# BENCH_ROUNDS (3) set the wrk runs, the same for both servers;
# BENCH_WORKERS (1) the engine's request threads. Needs wrk, nginx and curl.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
server=$build/tools/zelkor-server
site=$root/examples/site
seconds=${BENCH_SECONDS:-5}
rounds=${BENCH_ROUNDS:-3}
workers=${BENCH_WORKERS:-1}
threads=${BENCH_THREADS:-2}
connections=${BENCH_CONNECTIONS:-8}

for tool in wrk nginx curl; do
  if ! command -v "$tool" >/dev/null && [ ! -x "/usr/sbin/$tool" ]; then
    echo "http_bench: $tool is not installed (tools/install-deps.sh installs it)" >&2
    exit 1
  fi
done
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
if [ ! -x "$server" ]; then
  echo "http_bench: $server is not built" >&2
  exit 1
fi

tmp=$(mktemp -d /tmp/zelkor-http-bench-XXXXXX)
# The engine serves a copy of the site: pages write to its database.
cp -r "$site" "$tmp/site"
site=$tmp/site
server_pid=""
nginx_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  if [ -n "$nginx_pid" ]; then kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT

# wrk's requests per second; fails on any error wrk reports.
measure() {
  local name=$1 url=$2
  shift 2
  local out
  out=$(wrk -t"$threads" -c"$connections" -d"${seconds}s" "$@" "$url")
  if grep -qE "Non-2xx|Socket errors" <<<"$out"; then
    echo "http_bench: $name had errors:" >&2
    echo "$out" >&2
    exit 1
  fi
  awk '/^Requests\/sec:/ { print $2 }' <<<"$out"
}

# The engine.
"$server" --workers "$workers" "$site" 0 >"$tmp/server.out" 2>"$tmp/server.err" &
server_pid=$!
for _ in $(seq 100); do
  grep -q "http://" "$tmp/server.out" 2>/dev/null && break
  sleep 0.1
done
engine_url=$(grep -o 'http://[^ ]*' "$tmp/server.out" || true)
if [ -z "$engine_url" ]; then
  echo "http_bench: zelkor-server did not start:" >&2
  cat "$tmp/server.err" >&2
  exit 1
fi
engine_url=${engine_url}index.asp

# First visit: fills the caches and gives the visitor its cookies.
curl -sf -c "$tmp/cookies" -o /dev/null "$engine_url"
cookie=$(sed 's/^#HttpOnly_//' "$tmp/cookies" |
  awk -F'\t' '!/^#/ && NF >= 7 { printf "%s%s=%s", sep, $6, $7; sep = "; " }')
if [ -z "$cookie" ]; then
  echo "http_bench: the front page set no cookie" >&2
  exit 1
fi
mkdir -p "$tmp/www"
curl -sf -H "Cookie: $cookie" -o "$tmp/www/index.html" "$engine_url"
wrk -t1 -c1 -d1s -H "Cookie: $cookie" "$engine_url" >/dev/null

# nginx with its own configuration, one worker, on a free port.
chmod 755 "$tmp" "$tmp/www"
chmod 644 "$tmp/www/index.html"
nginx_url=""
for _ in $(seq 20); do
  port=$((20000 + RANDOM % 40000))
  cat >"$tmp/nginx.conf" <<EOF
worker_processes 1;
daemon off;
pid $tmp/nginx.pid;
error_log $tmp/nginx-error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $tmp/client_body;
  proxy_temp_path $tmp/proxy;
  fastcgi_temp_path $tmp/fastcgi;
  uwsgi_temp_path $tmp/uwsgi;
  scgi_temp_path $tmp/scgi;
  types { text/html html; }
  keepalive_requests 100;
  server {
    listen 127.0.0.1:$port;
    root $tmp/www;
  }
}
EOF
  "$nginx_bin" -p "$tmp" -e "$tmp/nginx-error.log" -c "$tmp/nginx.conf" &
  nginx_pid=$!
  for _ in $(seq 50); do
    curl -sf -o /dev/null "http://127.0.0.1:$port/index.html" && { nginx_url="http://127.0.0.1:$port/index.html"; break; }
    kill -0 "$nginx_pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$nginx_url" ] && break
  kill "$nginx_pid" 2>/dev/null || true
  wait "$nginx_pid" 2>/dev/null || true
  nginx_pid=""
done
if [ -z "$nginx_url" ]; then
  echo "http_bench: nginx did not start:" >&2
  cat "$tmp/nginx-error.log" >&2 || true
  exit 1
fi
wrk -t1 -c1 -d1s "$nginx_url" >/dev/null

bytes=$(wc -c <"$tmp/www/index.html")
echo "front page, $bytes bytes; wrk -t$threads -c$connections -d${seconds}s, best of $rounds;" \
  "engine workers: $workers, nginx workers: 1"
engine_rps=0
nginx_rps=0
for round in $(seq "$rounds"); do
  e=$(measure engine "$engine_url" -H "Cookie: $cookie")
  n=$(measure nginx "$nginx_url")
  printf "  round %d: engine %8.0f, nginx %8.0f requests/s\n" "$round" "$e" "$n"
  engine_rps=$(awk -v a="$engine_rps" -v b="$e" 'BEGIN { print (b > a ? b : a) }')
  nginx_rps=$(awk -v a="$nginx_rps" -v b="$n" 'BEGIN { print (b > a ? b : a) }')
done
printf "engine (zelkor-server): %10.0f requests/s\n" "$engine_rps"
printf "nginx (static file):    %10.0f requests/s\n" "$nginx_rps"
awk -v e="$engine_rps" -v n="$nginx_rps" 'BEGIN {
  r = 100 * e / n
  printf "engine / nginx:         %9.1f %%  (goal: at least 25 %%: %s)\n", r, (r >= 25 ? "met" : "not met")
}'
