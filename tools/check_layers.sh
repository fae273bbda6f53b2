#!/usr/bin/env bash
# Fails when a source file includes a header of a higher layer, and names each such include.
# The layers, lowest first (README, "Layout"):
#   util < board < movegen < {eval, nnue, tablebases, book} < search < command < main.cpp
# A file may include headers of its own folder and of lower layers. Of the four folders of the
# middle layer only eval may include another: nnue, for the network and hybrid modes.
#
#   tools/check_layers.sh [DIR]    checks DIR (default src/)
#   tools/check_layers.sh --self-test    checks that a wrong include in a small tree is found
set -euo pipefail
cd "$(dirname "$0")/.."

layer_of() {
  case "$1" in
    util) echo 0 ;;
    board) echo 1 ;;
    movegen) echo 2 ;;
    eval | nnue | tablebases | book) echo 3 ;;
    search) echo 4 ;;
    command) echo 5 ;;
    main.cpp) echo 6 ;;
    *) echo -1 ;;
  esac
}

# Siblings of one layer that may be included: "from>to".
allowed_sibling() {
  case "$1>$2" in
    eval\>nnue) return 0 ;;
    *) return 1 ;;
  esac
}

check() {
  local root=$1 bad=0 file rel from to line header lf lt
  while IFS= read -r file; do
    rel=${file#"$root"/}
    from=${rel%%/*}
    lf=$(layer_of "$from")
    if [ "$lf" -lt 0 ]; then
      echo "$file: not in a folder of the layer rule"
      bad=$((bad + 1))
      continue
    fi
    while IFS= read -r line; do
      header=${line#*\"}
      header=${header%%\"*}
      to=${header%%/*}
      lt=$(layer_of "$to")
      if [ "$to" = "$header" ] || [ "$lt" -lt 0 ]; then
        echo "$file: #include \"$header\" names no folder of the layer rule"
        bad=$((bad + 1))
      elif [ "$to" != "$from" ] && ! [ "$lt" -lt "$lf" ] && ! allowed_sibling "$from" "$to"; then
        echo "$file: #include \"$header\": $from may not use $to"
        bad=$((bad + 1))
      fi
    done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
  done < <(find "$root" -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.inc' -o -name '*.S' \) |
           LC_ALL=C sort)
  if [ $bad -gt 0 ]; then
    echo "layer check: $bad include(s) against the layer rule" >&2
    return 1
  fi
  return 0
}

if [ "${1:-}" = "--self-test" ]; then
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  mkdir -p "$tmp/board" "$tmp/eval" "$tmp/nnue" "$tmp/search"
  printf '#include "board/types.h"\n' > "$tmp/search/ok.cpp"
  printf '#include "nnue/nnue.h"\n' > "$tmp/eval/ok.cpp"
  check "$tmp" > "$tmp/out" || { cat "$tmp/out"; echo "self-test: a sound tree was refused" >&2; exit 1; }
  printf '#include "board/types.h"\n#include "search/tt.h"\n' > "$tmp/board/bad.cpp"
  printf '#include "eval/evaluate.h"\n' > "$tmp/nnue/bad.cpp"
  if check "$tmp" > "$tmp/out" 2>&1; then
    echo "self-test: wrong includes were not found" >&2
    exit 1
  fi
  grep -q 'board/bad.cpp: #include "search/tt.h": board may not use search' "$tmp/out" &&
    grep -q 'nnue/bad.cpp: #include "eval/evaluate.h": nnue may not use eval' "$tmp/out" &&
    [ "$(grep -c 'may not use' "$tmp/out")" -eq 2 ] ||
    { cat "$tmp/out"; echo "self-test: the report does not name the wrong includes" >&2; exit 1; }
  echo "layer check self-test passed"
  exit 0
fi

check "${1:-src}"
echo "layer check: every include of ${1:-src} goes to its own or a lower layer"
