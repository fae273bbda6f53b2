#!/usr/bin/env bash
# Speed of several builds of the engine side by side, for choosing build flags:
#
#   tools/compare_builds.sh [-r rounds] build-dir... (e.g. build build-pgo)
#
# Every round runs each workload once per build, the builds in turn, so that a change in the
# machine's load touches all of them alike. Prints the median of each workload per build, its
# ratio to the first build (above 1 is faster), and fails when the builds disagree on a node
# count. Workloads: bench's perft over the built-in positions to depth 5, perft 6 of the start
# position, the default bench (a search), and tools/eval_bench and tools/nnue_bench when the
# build directory has them.
set -euo pipefail
rounds=5
if [ "${1:-}" = "-r" ]; then
  rounds=$2
  shift 2
fi
[ $# -ge 1 ] || { echo "usage: $0 [-r rounds] build-dir..." >&2; exit 2; }

results=$(mktemp)
trap 'rm -f "$results"' EXIT

# Appends "build workload value [nodes]" for the summary lines of a bench run.
bench_line() {
  local dir=$1 name=$2
  shift 2
  "$dir/vantelo" "$@" 2>&1 >/dev/null |
    awk -v d="$dir" -v w="$name" '/^Nodes searched/{n=$NF} /^Nodes\/second/{s=$NF}
                                  END{print d, w, s, n}' >> "$results"
}

for ((r = 1; r <= rounds; r++)); do
  for dir in "$@"; do
    bench_line "$dir" "bench-perft-5(nps)" bench 16 1 5 default perft
    bench_line "$dir" "perft-6(nps)" go perft 6
    bench_line "$dir" "bench(nps)" bench
    if [ -x "$dir/tools/eval_bench" ]; then
      "$dir/tools/eval_bench" 5 | awk -v d="$dir" '/^Evaluations/{print d, "eval(evals/s)", $3}' >> "$results"
    fi
    if [ -x "$dir/tools/nnue_bench" ] && [ -f nets/vantelo-default.nnue ]; then
      # Incremental evaluations per second with the best instruction set.
      "$dir/tools/nnue_bench" nets/vantelo-default.nnue 50 |
        awk -v d="$dir" 'f{print d, "nnue(evals/s)", 1e9 / $2; exit} /^set /{f=1}' >> "$results"
    fi
  done
done

awk -v order="$*" '
  { key = $1 SUBSEP $2; vals[key] = vals[key] " " $3; if (!($2 in seen)) { seen[$2]; w[++nw] = $2 }
    if ($4 != "") { if (($2 in nodes) && nodes[$2] != $4) bad = bad " " $2; nodes[$2] = $4 } }
  function median(list,   a, n, i, j, t) {
    n = split(list, a, " ")
    for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  END {
    nb = split(order, b, " ")
    for (i = 1; i <= nw; i++) {
      printf "%s%s\n", w[i], (w[i] in nodes) ? "  nodes " nodes[w[i]] : ""
      base = median(vals[b[1] SUBSEP w[i]])
      for (j = 1; j <= nb; j++) {
        m = median(vals[b[j] SUBSEP w[i]])
        printf "  %-28s %14.0f  %6.3f\n", b[j], m, base ? m / base : 0
      }
    }
    if (bad != "") { print "node counts differ:" bad; exit 1 }
  }' "$results"
