#!/usr/bin/env bash
# The logs command over a stream of a million records, beside cat of the
# same framed bytes, in one run: cat of the file (from the page cache) and
# cat of the stream as the loopback server sends it (its HTTP reply read
# raw off the socket). Prints each median wall time and MB/s, and the
# throughput of logs over that of cat off the socket:
#   bench/logs/run.sh [RUNS] [RECORDS]
# The framed file is made once (TOLV_BENCH_LOGS, default
# /tmp/tolv-bench-logs-<RECORDS>.frames); output goes to /dev/null.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
runs=${1:-5}
records=${2:-1000000}
file=${TOLV_BENCH_LOGS:-/tmp/tolv-bench-logs-$records.frames}
if [[ -f "$top/build/build.ninja" ]]; then
  cmake --build "$top/build" --target tolv logs_server >/dev/null
else
  "$top/scripts/build" "$top/build" >/dev/null
fi
command -v /usr/bin/time >/dev/null || { echo "run.sh: /usr/bin/time is missing" >&2; exit 1; }

work=$(mktemp -d)
trap 'exec 3>&-; wait 2>/dev/null; rm -rf "$work"' EXIT
mkfifo "$work/in"
"$top/build/bench/logs/logs_server" "$file" "$records" <"$work/in" >"$work/server" &
exec 3>"$work/in"  # the server serves until this closes
for _ in $(seq 600); do grep -q '^bytes' "$work/server" 2>/dev/null && break; sleep 0.1; done
port=$(awk '/^port/ {print $2}' "$work/server")
bytes=$(awk '/^bytes/ {print $2}' "$work/server")
[[ -n "$port" ]] || { echo "run.sh: the server did not start" >&2; exit 1; }

# The program's own home and workspace: the seeded environment is current
# and today's upgrade check is done.
mkdir -p "$work/home/.doran-tix" "$work/dir"
now=$(date -u +%Y-%m-%dT%H:%M:%S.000000Z)
printf '{"last_checked":"%s"}' "$now" >"$work/home/.doran-tix/upgrades"
chmod 600 "$work/home/.doran-tix/upgrades"
printf '{"environment":"demo"}\n' >"$work/dir/corvalen.json"
path="//environments/00000000-0000-4000-8000-00000000c001/logs?startAt=2020-01-01T00%3A00%3A00.000Z"

# logs runs with nothing held (the token "bench" is under the length a
# secret is held from), logs-token with a real token held, logs-proxy with
# a proxy's credentials too (the proxy is not used: loopback is direct).
token=eyJhbGciOiJSUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiJ1c3ItYmVuY2giLCJleHAiOjE3OTk5OTk5OTl9.c2lnbmF0dXJlLW9mLXRoZS1iZW5jaA
logs="cd '$work/dir' && HOME='$work/home' CORVALEN_SERVER_URL=http://127.0.0.1:$port"
declare -A cmd=(
  [logs]="$logs CORVALEN_TOKEN=bench '$top/build/tolv' logs >/dev/null 2>&1"
  [logs-token]="$logs CORVALEN_TOKEN=$token '$top/build/tolv' logs >/dev/null 2>&1"
  [logs-proxy]="$logs CORVALEN_TOKEN=$token HTTP_PROXY=http://ops:proxy-pass-7731@127.0.0.9:3128 '$top/build/tolv' logs >/dev/null 2>&1"
  [cat-socket]="exec 4<>/dev/tcp/127.0.0.1/$port && printf 'GET $path HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n' >&4 && cat <&4 >/dev/null"
  [cat-file]="cat '$file' >/dev/null"
)
order=(logs logs-token logs-proxy cat-socket cat-file)
cat "$file" >/dev/null  # warm the page cache
declare -A walls cpus
for ((r = 0; r < runs; r++)); do
  for name in "${order[@]}"; do  # interleaved, so load changes hit all alike
    /usr/bin/time -f "%e %U %S" -o "$work/t" bash -c "${cmd[$name]}"
    read -r wall user sys <"$work/t"
    walls[$name]+="$wall "
    cpus[$name]+="$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }') "
  done
done
median() { tr ' ' '\n' <<<"$1" | grep . | sort -n | sed -n "$(( (runs + 1) / 2 ))p"; }
echo "$records records, $bytes framed bytes, $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg), $runs runs"
printf '%-11s %10s %10s %10s\n' "" "median s" "MB/s" "cpu s"
for name in "${order[@]}"; do
  m=$(median "${walls[$name]}")
  c=$(median "${cpus[$name]}")
  awk -v n="$name" -v m="$m" -v b="$bytes" -v c="$c" 'BEGIN { printf "%-11s %10s %10.0f %10s\n", n, m, b / (m > 0 ? m : 0.01) / 1e6, c }'
done
for name in logs-token logs-proxy; do
  awk -v n="$name" -v h="$(median "${cpus[$name]}")" -v o="$(median "${cpus[logs]}")" 'BEGIN {
    printf "%s processor time / logs (nothing held): %.3f (target at most 1.05)\n", n, h / (o > 0 ? o : 0.01)
  }'
done
awk -v o="$(median "${walls[logs]}")" -v c="$(median "${walls[cat-socket]}")" 'BEGIN {
  printf "logs throughput / cat-socket throughput: %.2f (target at least 0.5)\n", c / o
}'
