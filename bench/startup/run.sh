#!/usr/bin/env bash
# Start-up of the release executable beside /bin/true, in one run:
#   bench/startup/run.sh [RUNS] [TOLV]
# tolv runs with a temporary HOME whose "upgrades" state says the daily
# check was done today (so --help starts no check; version still makes its
# own, which a build without a download root answers without a request).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
runs=${1:-200}
exe=${2:-}
[[ -z "$exe" ]] || exe=$(realpath "$exe")
if [[ -z "$exe" ]]; then
  if [[ -f "$top/build/build.ninja" ]]; then
    cmake --build "$top/build" --target tolv >/dev/null
  else
    "$top/scripts/build" "$top/build" >/dev/null
  fi
  exe=$top/build/tolv
fi
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
exec python3 - "$exe" "$home" "$runs" <<'PY'
import datetime, os, statistics, subprocess, sys, time

exe, home, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
folder = os.path.join(home, ".doran-tix")
os.makedirs(folder, mode=0o700)
now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%S.%fZ")
with open(os.path.join(folder, "upgrades"), "w") as f:
    f.write('{"last_checked":"%s"}' % now)
os.chmod(os.path.join(folder, "upgrades"), 0o600)
env = {"HOME": home, "PATH": "/usr/bin:/bin", "TZ": "UTC", "LANG": "C"}
cmds = {
    "/bin/true": ["/bin/true"],
    "tolv --help": [exe, "--help"],
    "tolv version": [exe, "version"],
}
walls = {name: [] for name in cmds}

def once(argv):
    t0 = time.perf_counter()
    subprocess.run(argv, env=env, cwd=home, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - t0

for argv in cmds.values():  # warm the page cache
    once(argv)
for _ in range(runs):  # interleaved, so load changes hit all alike
    for name, argv in cmds.items():
        walls[name].append(once(argv))

load = open("/proc/loadavg").read().split()[:3]
print(f"{exe}: {os.cpu_count()} processors, load {' '.join(load)}, {runs} runs each")
print(f"{'':14} {'mean ms':>9} {'min ms':>9} {'mean ratio':>11} {'min ratio':>10}")
base_mean = statistics.mean(walls["/bin/true"])
base_min = min(walls["/bin/true"])
for name, w in walls.items():
    m, lo = statistics.mean(w), min(w)
    print(f"{name:14} {m * 1e3:9.2f} {lo * 1e3:9.2f} {m / base_mean:11.2f} {lo / base_min:10.2f}")
print("(ratios to /bin/true, each started the same way from python)")
PY
