#!/usr/bin/env bash
# Compares, on the reference tree and in one run, the deploy's analysis and
# bundle with the tar pipelines through gzip and pigz at the same level, and
# prints the bundle's processor and wall time over pigz's, its peak memory
# over its size, and its size over gzip's and pigz's:
#   bench/bundle/run.sh [RUNS]
# The tree is made once with npm ci (outside the repository, TOLV_BENCH_TREE,
# default /tmp/tolv-bench-tree) from the reference package files.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
runs=${1:-5}
tree=${TOLV_BENCH_TREE:-/tmp/tolv-bench-tree}
ref=${TOLV_REFERENCE_TREE:-}
if [[ -z "$ref" ]]; then
  for d in "$top/../shared/bench/reference-tree" /work/shared/bench/reference-tree; do
    [[ -f "$d/package-lock.json" ]] && { ref=$d; break; }
  done
fi
if [[ ! -d "$tree/node_modules" ]]; then
  [[ -n "$ref" ]] || { echo "run.sh: no reference tree (set TOLV_REFERENCE_TREE)" >&2; exit 1; }
  command -v npm >/dev/null || { echo "run.sh: npm is needed to make the tree once" >&2; exit 1; }
  mkdir -p "$tree"
  cp "$ref/package.json" "$ref/package-lock.json" "$tree/"
  (cd "$tree" && npm ci --ignore-scripts --no-audit --no-fund >/dev/null)
fi
"$top/scripts/build" "$top/build" --target bundle_bench >/dev/null
bench="$top/build/bench/bundle/bundle_bench"
for tool in pigz gzip tar /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing (scripts/bootstrap)" >&2; exit 1; }
done

# Warm the page cache so every contender reads from memory.
(cd "$tree" && tar cf - . >/dev/null)

declare -A cmd=(
  [ours]="'$bench' '$tree' 0 >/dev/null"
  [gzip]="cd '$tree' && tar cf - . | gzip -6 | md5sum >/dev/null"
  [pigz]="cd '$tree' && tar cf - . | pigz -6 | md5sum >/dev/null"
)
order=(ours gzip pigz)
out=$(mktemp)
trap 'rm -f "$out"' EXIT
declare -A walls cpus rss
for ((r = 0; r < runs; r++)); do
  for name in "${order[@]}"; do  # interleaved, so load changes hit all alike
    # User and system time of the whole pipeline, its children included.
    /usr/bin/time -f "%e %M %U %S" -o "$out" bash -c "${cmd[$name]}"
    read -r w m u s <"$out"
    walls[$name]+="$w "
    cpus[$name]+="$(awk -v u="$u" -v s="$s" 'BEGIN { print u + s }') "
    (( m > ${rss[$name]:-0} )) && rss[$name]=$m
  done
done

ours_size=$("$bench" "$tree" 0 | sed -E 's/.*bundle_bytes ([0-9]+).*/\1/')
gzip_size=$(cd "$tree" && tar cf - . | gzip -6 | wc -c)
pigz_size=$(cd "$tree" && tar cf - . | pigz -6 | wc -c)
declare -A size=([ours]=$ours_size [gzip]=$gzip_size [pigz]=$pigz_size)
files=$(cd "$tree" && find . | wc -l)
mb=$(du -sm "$tree" | cut -f1)

echo "tree: $tree ($mb MB, $files entries), $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg), $runs runs"
median() { tr ' ' '\n' <<<"$1" | grep . | sort -n | sed -n "$(( (runs + 1) / 2 ))p"; }
printf '%-6s %10s %10s %10s %14s %14s\n' "" "cpu s" "median s" "best s" "peak RSS MiB" \
  "output MiB"
for name in "${order[@]}"; do
  best=$(tr ' ' '\n' <<<"${walls[$name]}" | grep . | sort -n | head -1)
  awk -v n="$name" -v c="$(median "${cpus[$name]}")" -v m="$(median "${walls[$name]}")" \
    -v b="$best" -v r="${rss[$name]}" -v s="${size[$name]}" \
    'BEGIN { printf "%-6s %10.2f %10s %10s %14.1f %14.1f\n", n, c, m, b, r / 1024, s / 1048576 }'
done
echo "(cpu and wall are medians; peak RSS of a pipeline is that of its largest process)"
awk -v oc="$(median "${cpus[ours]}")" -v pc="$(median "${cpus[pigz]}")" \
  -v o="$(median "${walls[ours]}")" -v p="$(median "${walls[pigz]}")" -v r="${rss[ours]}" \
  -v s="$ours_size" -v g="$gzip_size" -v z="$pigz_size" 'BEGIN {
    printf "ours / pigz processor time (medians): %.2f (target at most 0.5)\n", oc / pc
    printf "ours / pigz wall (medians): %.2f (target at most 0.6)\n", o / p
    printf "ours peak RSS - bundle size: %.1f MiB (target at most 32)\n", (r * 1024 - s) / 1048576
    printf "ours size / gzip -6 size: %.4f (target at most 1.01)\n", s / g
    printf "ours size / pigz -6 size: %.4f\n", s / z
  }'
