#!/usr/bin/env bash
# What scripts/tolv costs before the program starts, once all is built:
# the same command through scripts/tolv and started directly (with the
# local platform's settings and HOME), interleaved, in one run:
#   bench/run-command/run.sh [RUNS] [ARGS...]
# (20 runs of `identity whoami` by default). The first call through
# scripts/tolv, not timed, builds what is stale and starts the platform.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
runs=${1:-20}
shift || true
[[ $# -gt 0 ]] || set -- identity whoami
unset CORVALEN_SERVER_URL
"$top/scripts/tolv" "$@" >/dev/null
exec python3 - "$top" "$runs" "$@" <<'PY'
import os, resource, statistics, subprocess, sys, time

top, runs, args = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
state = os.path.join(top, "build", "local-platform")
direct_env = dict(os.environ)
direct_env.pop("CORVALEN_TOKEN", None)
direct_env["HOME"] = os.path.join(state, "home")
with open(os.path.join(state, "env")) as f:
    for line in f:
        key, _, value = line.strip().removeprefix("export ").partition("=")
        if key:
            direct_env[key] = value
cmds = {
    "scripts/tolv": ([os.path.join(top, "scripts", "tolv")] + args, dict(os.environ)),
    "direct": ([os.path.join(top, "build", "tolv_testing")] + args, direct_env),
}
walls = {name: [] for name in cmds}
cpus = {name: [] for name in cmds}

def children_cpu():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime

def once(name, argv, env):
    c0, t0 = children_cpu(), time.perf_counter()
    subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=True)
    walls[name].append(time.perf_counter() - t0)
    cpus[name].append(children_cpu() - c0)

for _ in range(runs):  # interleaved, so load changes hit both alike
    for name, (argv, env) in cmds.items():
        once(name, argv, env)

load = open("/proc/loadavg").read().split()[:3]
print(f"tolv {' '.join(args)}: {os.cpu_count()} processors, load {' '.join(load)}, {runs} runs each")
print(f"{'':14} {'median ms':>10} {'min ms':>9} {'max ms':>9} {'median CPU ms':>14}")
for name, w in walls.items():
    print(f"{name:14} {statistics.median(w) * 1e3:10.1f} {min(w) * 1e3:9.1f} {max(w) * 1e3:9.1f}"
          f" {statistics.median(cpus[name]) * 1e3:14.1f}")
def over(d):
    return (statistics.median(d["scripts/tolv"]) - statistics.median(d["direct"])) * 1e3
print(f"overhead of scripts/tolv: {over(walls):.1f} ms wall, {over(cpus):.1f} ms of processor"
      " time (differences of the medians; the processor time of every process"
      " it starts, which load does not stretch)")
PY
