#!/usr/bin/env bash
# Connections and wall time of `deploy` (a two-file folder) and `services
# list` against the local platform, direct and through delay_proxy (a
# server 2 x DELAY_MS away: each direction delayed by DELAY_MS), in one run:
#   bench/connections/run.sh [RUNS] [DELAY_MS] [STATUS_DELAY_MS]
# STATUS_DELAY_MS is how long the platform keeps a build in each status
# (default 1000, the platform's own; 0 leaves the road's requests alone).
# The runs alternate between the two ways, so that load changes hit both
# alike. Connections are those the relay took, per command.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
runs=${1:-5}
delay=${2:-25}
status_delay=${3:-1000}
build=${TOLV_BUILD:-$top/build}
if [[ -f "$build/build.ninja" ]]; then
  cmake --build "$build" --target tolv_testing fake_platform delay_proxy >/dev/null
else
  "$top/scripts/build" "$build" >/dev/null
fi
work=$(mktemp -d)
cleanup() {
  exec 3>&- 2>/dev/null || true
  kill -TERM "$(cat "$work/state/pid" 2>/dev/null)" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

"$build/tests/fake/fake_platform" --state-dir "$work/state" --status-delay-ms "$status_delay" </dev/null >/dev/null 2>&1 &
for _ in $(seq 100); do [[ -f $work/state/pid ]] && break; sleep 0.1; done
[[ -f $work/state/pid ]] || { echo "run.sh: the local platform did not start" >&2; exit 1; }
set -a; source <(sed 's/^export //' "$work/state/env"); set +a
export HOME=$work/home
mkdir -p "$HOME" "$work/app"
direct_url=$TOLV_TESTING_SERVER_URL
api_port=${direct_url##*:}

mkfifo "$work/proxy-in"
"$build/bench/connections/delay_proxy" "$api_port" "$delay" "$work/count" <"$work/proxy-in" >"$work/proxy" &
exec 3>"$work/proxy-in"  # the relay serves until this closes
for _ in $(seq 100); do grep -q '^port' "$work/proxy" 2>/dev/null && break; sleep 0.1; done
proxy_url=http://127.0.0.1:$(awk '/^port/ {print $2}' "$work/proxy")

"$build/tolv_testing" identity sign-in <"$work/state/account" >/dev/null
cd "$work/app"
printf '{"name":"app","version":"1.0.0","scripts":{"start":"node index.js"}}\n' >package.json
printf 'require("http").createServer((q, s) => s.end("hi")).listen(8080);\n' >index.js
printf '{"environment":"demo"}\n' >corvalen.json
"$build/tolv_testing" stacks create app >/dev/null
"$build/tolv_testing" deploy >/dev/null 2>&1  # the stack's first build and its services

count() { cat "$work/count" 2>/dev/null || echo 0; }
declare -A walls conns
for ((r = 0; r < runs; r++)); do
  for cmd in deploy "services list"; do
    for way in direct proxy; do
      url=$direct_url
      [[ $way == proxy ]] && url=$proxy_url
      before=$(count)
      start=$(date +%s.%N)
      # shellcheck disable=SC2086
      TOLV_TESTING_SERVER_URL=$url "$build/tolv_testing" $cmd >/dev/null 2>&1 ||
        { echo "run.sh: $cmd ($way) failed" >&2; exit 1; }
      end=$(date +%s.%N)
      walls[$cmd/$way]+="$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }') "
      [[ $way == proxy ]] && conns[$cmd]+="$(($(count) - before)) "
    done
  done
done
median() { tr ' ' '\n' <<<"$1" | grep . | sort -n | sed -n "$(( (runs + 1) / 2 ))p"; }
echo "$runs runs, delay ${delay} ms each way, status delay ${status_delay} ms, $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-14s %10s %10s %8s %12s\n' "" "direct s" "proxy s" "ratio" "connections"
for cmd in deploy "services list"; do
  d=$(median "${walls[$cmd/direct]}")
  p=$(median "${walls[$cmd/proxy]}")
  c=$(tr ' ' '\n' <<<"${conns[$cmd]}" | grep . | sort -n | tail -1)
  awk -v n="$cmd" -v d="$d" -v p="$p" -v c="$c" \
    'BEGIN { printf "%-14s %10s %10s %8.2f %12s\n", n, d, p, p / (d > 0 ? d : 0.001), c }'
done
echo "direct s:  deploy [${walls[deploy/direct]}]  services list [${walls[services list/direct]}]"
echo "proxy s:   deploy [${walls[deploy/proxy]}]  services list [${walls[services list/proxy]}]"
echo "connections per run: deploy [${conns[deploy]}]  services list [${conns[services list]}]"
