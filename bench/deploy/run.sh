#!/usr/bin/env bash
# The whole deploy of the reference tree against the local platform beside
# the packer alone on the same tree, in one run, with the deploy's peak
# memory beside its bundle's size:
#   bench/deploy/run.sh [RUNS]
# The tree is the one bench/bundle/run.sh makes (TOLV_BENCH_TREE, default
# /tmp/tolv-bench-tree); the platform runs with no delay between build
# statuses, so what remains beside the packing is the road's own work: the
# creation, the upload, and the status loop's 250 ms polls until the build
# is read complete.
#   TOLV_BENCH_RANDOM_MB=200 bench/deploy/run.sh [RUNS]
# deploys instead a tree of that many MB of random bytes in 1 MiB files
# (made once under /tmp), whose bundle is as large as the tree: what the
# deploy holds beside its one copy of the bundle shows in the peak.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
runs=${1:-5}
if [[ -n "${TOLV_BENCH_RANDOM_MB:-}" ]]; then
  tree=/tmp/tolv-bench-random-$TOLV_BENCH_RANDOM_MB
  if [[ ! -f "$tree/.complete" ]]; then
    rm -rf "$tree"
    mkdir -p "$tree"
    printf 'FROM scratch\nCOPY . /\n' >"$tree/Dockerfile"  # what the platform builds
    for ((i = 0; i < TOLV_BENCH_RANDOM_MB; i++)); do
      mkdir -p "$tree/d$((i / 50))"
      head -c 1048576 /dev/urandom >"$tree/d$((i / 50))/f$i.bin"
    done
    touch "$tree/.complete"
  fi
else
  tree=${TOLV_BENCH_TREE:-/tmp/tolv-bench-tree}
  if [[ ! -d "$tree/node_modules" ]]; then
    "$top/bench/bundle/run.sh" 1 >/dev/null
  fi
fi
"$top/scripts/build" "$top/build" >/dev/null
build=$top/build
work=$(mktemp -d)
trap 'kill -TERM "$(cat "$work/state/pid" 2>/dev/null)" 2>/dev/null || true; rm -rf "$work"; rm -f "$tree/corvalen.json"' EXIT

"$build/tests/fake/fake_platform" --state-dir "$work/state" --status-delay-ms 0 </dev/null >/dev/null 2>&1 &
for _ in $(seq 100); do [[ -f $work/state/pid ]] && break; sleep 0.1; done
[[ -f $work/state/pid ]] || { echo "run.sh: the local platform did not start" >&2; exit 1; }
set -a; source <(sed 's/^export //' "$work/state/env"); set +a
export HOME=$work/home
mkdir -p "$HOME"
"$build/tolv_testing" identity sign-in <"$work/state/account" >/dev/null
printf '{"environment":"demo"}\n' >"$tree/corvalen.json"
(cd "$tree" && "$build/tolv_testing" stacks create app >/dev/null)

(cd "$tree" && tar cf - . >/dev/null)  # warm the page cache
deploys="" packs="" peak=0
for ((r = 0; r < runs; r++)); do
  (cd "$tree" && /usr/bin/time -f "%e %M" -o "$work/time" "$build/tolv_testing" deploy >/dev/null 2>"$work/err") ||
    { cat "$work/err" >&2; exit 1; }
  read -r wall kib <"$work/time"
  deploys+="$wall "
  if ((kib > peak)); then peak=$kib; fi
  pack=$("$build/bench/bundle/bundle_bench" "$tree" 0 | sed -E 's/.*pack_ms ([0-9.]+).*/\1/')
  analysis=$("$build/bench/bundle/bundle_bench" "$tree" 0 | sed -E 's/.*analysis_ms ([0-9.]+).*/\1/')
  packs+="$(awk -v p="$pack" -v a="$analysis" 'BEGIN { printf "%.3f", (p + a) / 1000 }') "
done
median() { tr ' ' '\n' <<<"$1" | grep . | sort -n | sed -n "$(( (runs + 1) / 2 ))p"; }
size=$("$build/bench/bundle/bundle_bench" "$tree" 0 | sed -E 's/.*bundle_bytes ([0-9]+).*/\1/')
echo "tree: $tree ($(du -sm "$tree" | cut -f1) MB, bundle $((size / 1048576)) MiB), $(nproc) processors, $runs runs"
echo "deploy wall s (median): $(median "$deploys")   [$deploys]"
echo "analysis + pack s (median): $(median "$packs")   [$packs]"
echo "deploy peak memory (max): $((peak / 1024)) MiB, $(((peak * 1024 - size) / 1048576)) MiB over the bundle"
