#!/usr/bin/env bash
# Nodes per second of the hybrid evaluation mode against the classical one, both measured in
# one process, so that the changing load of a shared machine touches them alike:
#
#   tools/mode_ratio.sh [engine] [runs] [core]     (from the repository root)
#
# Every bench position is searched twice in a row, once in each mode, with the table cleared
# before each search, by `bench 16 1 13 <file> depth mixed` (which takes the positions in turn
# classically and in the hybrid mode); every second run starts with one extra position, so that
# the other mode goes first. The nodes and milliseconds of each search's last "info" line are
# summed per mode. Prints the ratio of each run (above 1: the hybrid mode searches more nodes
# per second) and their mean. Separate runs of the two modes, as in `bench ... depth nnue`
# against `... depth classical`, differ by 10-20% from one run to the next on such a machine.
set -euo pipefail
engine=${1:-build/vantelo}
runs=${2:-4}
core=${3:-}
[ -f src/board/bench_positions.cpp ] || { echo "run from the repository root" >&2; exit 2; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# Each FEN line of the built-in list twice, the table cleared before each; option lines as they are.
grep -o '"[^"]*"' src/board/bench_positions.cpp | tr -d '"' |
  awk '/^setoption/ { print; next }
       { for (i = 0; i < 2; i++) { print "setoption name Clear Hash"; print } }' > "$tmp/a.fen"
{ echo "8/8/8/8/8/6k1/6p1/6K1 w - -"; cat "$tmp/a.fen"; } > "$tmp/b.fen"

pin=()
[ -n "$core" ] && pin=(taskset -c "$core")
for ((r = 0; r < runs; r++)); do
  file=$tmp/a.fen skip=0
  if ((r % 2)); then file=$tmp/b.fen skip=1; fi
  "${pin[@]}" "$engine" bench 16 1 13 "$file" depth mixed 2>/dev/null |
    awk -v skip=$skip '
      /^info depth/ { last = $0 }
      /^bestmove/ {
        if (++k <= skip) next
        n = split(last, a, " ")
        for (i = 1; i < n; i++) {
          if (a[i] == "nodes") nodes = a[i + 1]
          if (a[i] == "time") ms = a[i + 1]
        }
        mode = k % 2 ? "classical" : "hybrid"
        N[mode] += nodes; T[mode] += ms
      }
      END { printf "%.4f\n", (N["hybrid"] / T["hybrid"]) / (N["classical"] / T["classical"]) }'
done | awk '{ print "run " NR ": " $1; s += $1 } END { printf "mean %.4f\n", s / NR }'
