#!/usr/bin/env bash
# The example site's front page (/) served by the engine (zelkor-server with
# one worker, caches warm, a returning visitor's cookies) beside the same
# bytes served as a static file by nginx (one worker process), measured with
# wrk on loopback at 8, 64, 256 and 1,024 connections: requests per second,
# the 99th percentile latency and the engine's share of nginx's figures.
# Then, on the same server (its site copy holds BENCH_ARTICLES more
# articles, two thirds of them in category 1 and its subcategories), the
# pages that read the database beside nginx serving the same bytes: the
# article view page at 8 and 64 connections, the list page of category 1 on
# its pages 1 and 1000, and first visits that carry cookies (each a new
# visitor the who-is-online list records) beside cookieless front pages.
# Then the engine's resident memory before and after a run of requests
# without cookies (each a first visit), and the view page and first visits
# once more after that run.
#
#   bench/http_bench.sh [BUILD_DIR]      # default: build/release
#
# BENCH_SECONDS (default 5) is each wrk run's length, BENCH_CONNECTIONS
# ("8 64 256 1024") the connection counts, BENCH_ARTICLES (100000) the
# articles added (0: the example site as it is, without the database pages), BENCH_THREADS (2) wrk's threads,
# BENCH_RSS_REQUESTS (1000000) the cookieless requests of the memory run
# (0 skips it), BENCH_SERVER_ARGS extra zelkor-server options (such as
# "--per-address-pages 1"), BENCH_BEST (3) the runs whose best gives the view
# page's rate before and after the memory run. Needs wrk, nginx and curl.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
server=$build/tools/zelkor-server
site=$root/examples/site
seconds=${BENCH_SECONDS:-5}
threads=${BENCH_THREADS:-2}
counts=${BENCH_CONNECTIONS:-8 64 256 1024}
rss_requests=${BENCH_RSS_REQUESTS:-1000000}
articles=${BENCH_ARTICLES:-100000}
make_db=$build/examples/zelkor-make-site-db

for tool in wrk nginx curl; do
  if ! command -v "$tool" >/dev/null && [ ! -x "/usr/sbin/$tool" ]; then
    echo "http_bench: $tool is not installed (tools/install-deps.sh bench installs it)" >&2
    exit 1
  fi
done
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
if [ ! -x "$server" ]; then
  echo "http_bench: $server is not built" >&2
  exit 1
fi
# 1,024 connections on each side of both servers.
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true

tmp=$(mktemp -d /tmp/zelkor-http-bench-XXXXXX)
# The engine serves a copy of the site: pages write to its database.
cp -r "$site" "$tmp/site"
site=$tmp/site
if [ "$articles" -gt 0 ]; then
  if [ ! -x "$make_db" ]; then
    echo "http_bench: $make_db is not built" >&2
    exit 1
  fi
  # One statement in one transaction: two thirds in category 1 and its
  # subcategories 2 and 3, the rest in 4, 5 and 6.
  cat >"$tmp/articles.sql" <<SQL
insert into db_article (classid, a_topic, a_summary, a_remark, a_username, a_tim, a_hits)
with recursive n(i) as (select 1 union all select i + 1 from n where i < $articles)
select case when i % 3 < 2 then 1 + (i / 3) % 3 else 4 + (i / 3) % 3 end, 'Bench article ' || i,
  'Summary of bench article ' || i, 'The text of bench article ' || i || '.', 'admin',
  '2006-' || (i % 12 + 1) || '-' || (i % 28 + 1) || ' 9:5:7', i % 5000 from n;
SQL
  rm -f "$site/common/database/zelkor.db"*
  "$make_db" "$site/common/database/zelkor.db" "$root/examples/site/database/schema.sql" \
    "$root/examples/site/database/seed.sql" "$tmp/articles.sql"
fi
server_pid=""
nginx_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  if [ -n "$nginx_pid" ]; then kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT

# "REQUESTS_PER_SECOND P99_MS ERRORS" of one wrk run (errors: socket errors
# and answers other than 2xx/3xx).
measure() {
  local name=$1 url=$2 connections=$3
  shift 3
  local out
  out=$(wrk -t"$threads" -c"$connections" -d"${seconds}s" --latency "$@" "$url")
  awk '
    function ms(v) {
      if (v ~ /us$/) return substr(v, 1, length(v) - 2) / 1000
      if (v ~ /ms$/) return substr(v, 1, length(v) - 2) + 0
      if (v ~ /s$/) return substr(v, 1, length(v) - 1) * 1000
      return v + 0
    }
    /^Requests\/sec:/ { rps = $2 }
    $1 == "99%" { p99 = ms($2) }
    /Socket errors:/ { gsub(",", ""); errors += $4 + $6 + $8 + $10 }
    /Non-2xx or 3xx responses:/ { errors += $5 }
    END { printf "%s %s %d\n", rps, p99, errors }' <<<"$out"
}

# Requests per second of the engine alone.
engine_rps() {
  local rps _p99 _err
  read -r rps _p99 _err < <(measure engine "$@")
  echo "$rps"
}

# The best of BENCH_BEST (3) runs of engine_rps: for figures compared
# before and after a long run, each side measured the same way.
best_rps() {
  local best=0 r
  for _ in $(seq "${BENCH_BEST:-3}"); do
    r=$(engine_rps "$@")
    best=$(awk -v a="$best" -v b="$r" 'BEGIN { print (b > a ? b : a) }')
  done
  echo "$best"
}

rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }

# The engine; wrk's connections all come from one address.
"$server" --workers 1 --per-address-connections 8192 ${BENCH_SERVER_ARGS:-} "$site" 0 >"$tmp/server.out" 2>"$tmp/server.err" &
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

# First visit: fills the caches and gives the visitor its cookies.
curl -sf -c "$tmp/cookies" -o /dev/null "$engine_url"
cookie=$(sed 's/^#HttpOnly_//' "$tmp/cookies" |
  awk -F'\t' '!/^#/ && NF >= 7 { printf "%s%s=%s", sep, $6, $7; sep = "; " }')
cookie_args=()
[ -n "$cookie" ] && cookie_args=(-H "Cookie: $cookie")
mkdir -p "$tmp/www"
curl -sf "${cookie_args[@]}" -o "$tmp/www/index.html" "$engine_url"
wrk -t1 -c1 -d1s "${cookie_args[@]}" "$engine_url" >/dev/null

# nginx with its own configuration, one worker, on a free port.
chmod 755 "$tmp" "$tmp/www"
chmod 644 "$tmp/www/index.html"
nginx_url=""
for _ in $(seq 20); do
  port=$((20000 + RANDOM % 40000))
  cat >"$tmp/nginx.conf" <<CONF
worker_processes 1;
worker_rlimit_nofile 8192;
daemon off;
pid $tmp/nginx.pid;
error_log $tmp/nginx-error.log;
events { worker_connections 4096; }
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
    listen 127.0.0.1:$port backlog=4096;
    root $tmp/www;
  }
}
CONF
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
echo "front page /, $bytes bytes; wrk -t$threads -d${seconds}s --latency; one worker each"
echo "(errors: wrk's socket errors and time-outs, answers other than 2xx/3xx)"
printf "%6s %11s %9s %6s %11s %9s %6s %7s %7s  %s\n" conns engine_rps p99_ms errors nginx_rps p99_ms errors rps_% p99_x goal
for c in $counts; do
  read -r e_rps e_p99 e_err < <(measure engine "$engine_url" "$c" "${cookie_args[@]}")
  read -r n_rps n_p99 n_err < <(measure nginx "$nginx_url" "$c")
  awk -v c="$c" -v er="$e_rps" -v ep="$e_p99" -v ee="$e_err" -v nr="$n_rps" -v np="$n_p99" -v ne="$n_err" 'BEGIN {
    share = 100 * er / nr; factor = (np > 0 ? ep / np : 0)
    printf "%6d %11.0f %9.2f %6d %11.0f %9.2f %6d %6.1f%% %6.1fx  %s\n", c, er, ep, ee, nr, np, ne, share, factor,
      ((share >= 25 && factor <= 10 && ee == 0) ? "met" : "not met")
  }'
done

if [ "$articles" -gt 0 ]; then
  base=${engine_url%/}
  view_url="$base/article/view.asp?id=$((articles / 2))"
  list_url="$base/article/list.asp?classid=1"
  # Each page's bytes (a returning visitor's) for nginx.
  fetch_page() {
    curl -sf "${cookie_args[@]}" -o "$tmp/www/$1.html" "$2"
    chmod 644 "$tmp/www/$1.html"
    wrk -t1 -c1 -d1s "${cookie_args[@]}" "$2" >/dev/null
  }
  fetch_page view "$view_url"
  fetch_page list1 "$list_url"
  fetch_page list1000 "$list_url&page=1000"
  # A first visit that carries cookies: the site cookie without a session.
  site_cookie=$(sed 's/^#HttpOnly_//' "$tmp/cookies" |
    awk -F'\t' '!/^#/ && NF >= 7 && $6 != "ZELKORSESSION" { printf "%s%s=%s", sep, $6, $7; sep = "; " }')
  first_args=(-H "Cookie: ${site_cookie:-cookies=1}")

  echo
  echo "pages that read the database, $articles more articles; wrk -t$threads -d${seconds}s; one worker each"
  printf "%-28s %6s %11s %9s %6s %11s %6s  %s\n" page conns engine_rps p99_ms errors nginx_rps rps_% goal
  db_row() {
    local name=$1 file=$2 url=$3 c=$4 goal=$5
    read -r e_rps e_p99 e_err < <(measure engine "$url" "$c" "${cookie_args[@]}")
    read -r n_rps _n_p99 _n_err < <(measure nginx "${nginx_url%/index.html}/$file.html" "$c")
    awk -v name="$name" -v c="$c" -v er="$e_rps" -v ep="$e_p99" -v ee="$e_err" -v nr="$n_rps" -v g="$goal" 'BEGIN {
      share = 100 * er / nr
      printf "%-28s %6d %11.0f %9.2f %6d %11.0f %5.2f%%  >= %s%%: %s\n", name, c, er, ep, ee, nr, share, g,
        ((share >= g && ee == 0) ? "met" : "not met")
    }'
    last_rps=$e_rps
  }
  db_row "view page" view "$view_url" 8 10
  view8=$last_rps
  db_row "view page" view "$view_url" 64 10
  view64=$last_rps
  awk -v a="$view8" -v b="$view64" 'BEGIN {
    printf "  view page at 64 connections: %.2fx its 8-connection rate (goal: at least 0.9x: %s)\n", b / a,
      (b >= 0.9 * a ? "met" : "not met") }'
  db_row "list page 1, category 1" list1 "$list_url" 8 5
  db_row "list page 1000, category 1" list1000 "$list_url&page=1000" 8 1

  # First visits with and without cookies, one figure each.
  first_visits() {
    local label=$1
    cookieless=$(engine_rps "$engine_url" 8)
    with_cookies=$(engine_rps "$engine_url" 8 "${first_args[@]}")
    awk -v l="$label" -v a="$cookieless" -v b="$with_cookies" 'BEGIN {
      printf "first visits carrying cookies%s: %.0f req/s, %.1f%% of cookieless front pages (%.0f req/s; goal: at least 20%%: %s)\n",
        l, b, 100 * b / a, a, (b >= 0.2 * a ? "met" : "not met") }'
    last_first=$with_cookies
  }
  first_visits ""
  first_before=$last_first
fi

if [ "$rss_requests" -gt 0 ]; then
  # The returning visitor's view page, to compare with after the run.
  [ "$articles" -gt 0 ] && view_before=$(best_rps "$view_url" 8 "${cookie_args[@]}")
  # Cookieless requests at 8 connections until rss_requests have been sent.
  before=$(rss_kb "$server_pid")
  start=$(date +%s)
  sent=0
  while [ "$sent" -lt "$rss_requests" ]; do
    out=$(wrk -t"$threads" -c8 -d5s "$engine_url")
    n=$(awk '$2 == "requests" && $3 == "in" { print $1 }' <<<"$out")
    [ -z "$n" ] || [ "$n" -eq 0 ] && { echo "http_bench: the memory run made no progress" >&2; exit 1; }
    sent=$((sent + n))
    if [ $(($(date +%s) - start)) -gt 900 ]; then echo "  (stopped after 15 minutes)"; break; fi
  done
  after=$(rss_kb "$server_pid")
  awk -v n="$sent" -v b="$before" -v a="$after" 'BEGIN {
    g = (a - b) / 1024
    printf "RSS: %.1f MB before, %.1f MB after %d requests without cookies: %+.1f MB (goal: at most 20 MB: %s)\n",
      b / 1024, a / 1024, n, g, (g <= 20 ? "met" : "not met")
  }'
  if [ "$articles" -gt 0 ]; then
    # The same pages on the server that has now served those requests, for
    # the returning visitor of before (its session has served many pages,
    # so the cookieless ones never push it out). A new visitor from the
    # flooding address is shown beside it: past the per-address bound on
    # new sessions its session is not kept, so each of its pages is a first
    # visit.
    view_after=$(best_rps "$view_url" 8 "${cookie_args[@]}")
    curl -sf -c "$tmp/cookies2" -o /dev/null "$engine_url"
    curl -sf -b "$tmp/cookies2" -c "$tmp/cookies2" -o /dev/null "$engine_url"
    cookie2=$(sed 's/^#HttpOnly_//' "$tmp/cookies2" |
      awk -F'\t' '!/^#/ && NF >= 7 { printf "%s%s=%s", sep, $6, $7; sep = "; " }')
    fresh=$(engine_rps "$view_url" 8 -H "Cookie: $cookie2")
    awk -v a="$view_before" -v b="$view_after" -v s="$fresh" -v n="$sent" 'BEGIN {
      printf "view page after %d cookieless requests: %.0f req/s, %.2fx before (%.0f req/s; best of %d runs each; goal: kept, at least 0.9x: %s)\n",
        n, b, b / a, a, '"${BENCH_BEST:-3}"', (b >= 0.9 * a ? "met" : "not met")
      printf "  a new visitor from the flooding address: %.0f req/s (%.2fx)\n", s, s / a }'
    first_visits " after them"
    awk -v a="$first_before" -v b="$last_first" 'BEGIN {
      printf "  first visits carrying cookies: %.2fx before (goal: kept, at least 0.9x: %s)\n", b / a,
        (b >= 0.9 * a ? "met" : "not met") }'
  fi
fi
