#!/usr/bin/env bash
# Fails when a file uses a higher layer, and names each use. The layers, lowest first (README,
# "Layout"):
#   util < board < movegen < {eval, nnue, tablebases, book} < search < command < main.cpp
# A file may use its own folder and lower layers. Of the four folders of the middle layer only
# eval may use another: nnue, for the network and hybrid modes. tests/<folder> is under the
# rule of src/<folder>; tests/support (the harness) and tests/training (the trainer's tests)
# may use every layer, and a test may include the headers of its own folder by plain name.
#
# Two checks:
#   includes: every #include of src/ and tests/ goes to its own or a lower layer;
#   links: with a build directory, the objects of each folder (nm) refer to no symbol that
#          only a higher layer defines, so that no lower layer reaches up at link time.
#
#   tools/check_layers.sh [BUILD_DIR]    checks src/ and tests/, and the objects of BUILD_DIR
#   tools/check_layers.sh --self-test    checks that wrong uses in small trees are found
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
    support | training) echo 7 ;;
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

# Includes of the files under root; tests=1 for a tests tree (plain names stay in the folder).
check() {
  local root=$1 tests=${2:-0} bad=0 file rel from to line header lf lt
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
      [ "$tests" = 1 ] && [ "$to" = "$header" ] && continue
      [ "$tests" = 1 ] && [ "$to" = support ] && continue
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

# The folder of an object file: the component after src/, or after the test target's
# directory (CMakeFiles/test_<x>.dir/<folder>/...).
folder_of_object() {
  local o=$1
  case "$o" in
    */src/main.cpp.o) echo main.cpp ;;
    */src/*) o=${o##*/src/}; echo "${o%%/*}" ;;
    */CMakeFiles/test_*.dir/*) o=${o##*/CMakeFiles/test_*.dir/}; echo "${o%%/*}" ;;
    *) echo "" ;;
  esac
}

# Symbols that the objects of a folder use but only a higher layer's objects define.
check_links() {
  local build=$1 bad=0 o f defs uses src
  defs=$(mktemp) uses=$(mktemp)
  while IFS= read -r o; do
    f=$(folder_of_object "$o")
    [ -n "$f" ] || continue
    # Objects left from sources since moved or removed do not count.
    case "$o" in
      */vantelo_core.dir/src/* | */vantelo.dir/src/*) src=src/${o##*.dir/src/} ;;
      */tests/CMakeFiles/test_*.dir/*) src=tests/${o##*/CMakeFiles/test_*.dir/} ;;
      *) src= ;;
    esac
    [ -z "$src" ] || [ -e "${src%.o}" ] || [ -n "${LAYER_SELF_TEST:-}" ] || continue
    case "$o" in
      */tests/*) ;;
      *) nm --defined-only -g "$o" 2>/dev/null | awk -v f="$f" '$2 ~ /[A-TV-Z]/ { print $3, f }' >> "$defs" ;;
    esac
    nm -u "$o" 2>/dev/null | awk -v f="$f" -v o="$o" '{ print $2, f, o }' >> "$uses"
  done < <(find "$build" -path '*/CMakeFiles/*' -name '*.o' \( -path '*/vantelo_core.dir/*' -o -path '*/vantelo.dir/*' -o -path '*/tests/CMakeFiles/test_*' \) | LC_ALL=C sort)
  local sym from obj d ld lf ok
  declare -A lowest
  while read -r sym d; do
    ld=$(layer_of "$d")
    if [ -z "${lowest[$sym]:-}" ] || [ "$ld" -lt "$(layer_of "${lowest[$sym]}")" ]; then lowest[$sym]=$d; fi
  done < "$defs"
  while read -r sym from obj; do
    d=${lowest[$sym]:-}
    [ -n "$d" ] || continue  # defined outside the engine (libraries)
    [ "$d" = "$from" ] && continue
    lf=$(layer_of "$from")
    ld=$(layer_of "$d")
    if [ "$ld" -ge "$lf" ] && ! allowed_sibling "$from" "$d"; then
      echo "${obj#"$build"/}: refers to $(echo "$sym" | c++filt) of $d: $from may not use $d"
      bad=$((bad + 1))
    fi
  done < "$uses"
  rm -f "$defs" "$uses"
  if [ $bad -gt 0 ]; then
    echo "layer check: $bad reference(s) against the layer rule" >&2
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

  # A tests tree: plain names and the harness are allowed, a higher layer is not.
  mkdir -p "$tmp/t/search"
  printf '#include "local.h"\n#include "support/x.h"\n#include "search/tt.h"\n' > "$tmp/t/search/ok_test.cpp"
  check "$tmp/t" 1 > "$tmp/out" || { cat "$tmp/out"; echo "self-test: a sound tests tree was refused" >&2; exit 1; }
  printf '#include "command/options.h"\n' > "$tmp/t/search/bad_test.cpp"
  if check "$tmp/t" 1 > "$tmp/out" 2>&1 ||
     ! grep -q 'search/bad_test.cpp: #include "command/options.h": search may not use command' "$tmp/out"; then
    cat "$tmp/out"; echo "self-test: a test's wrong include was not found" >&2; exit 1
  fi

  # Objects: a search object that calls a function only the command layer defines.
  if command -v c++ > /dev/null && command -v nm > /dev/null; then
    o=$tmp/b/CMakeFiles/vantelo_core.dir/src
    mkdir -p "$o/search" "$o/command" "$o/board"
    printf 'int option_value_of(int i) { return i; }\n' > "$tmp/c.cpp"
    printf 'int option_value_of(int);\nint search_reads(int i) { return option_value_of(i); }\n' > "$tmp/s.cpp"
    printf 'int search_reads(int);\nint board_value(int i) { return i; }\n' > "$tmp/b.cpp"
    c++ -c "$tmp/c.cpp" -o "$o/command/c.cpp.o" && c++ -c "$tmp/b.cpp" -o "$o/board/b.cpp.o" &&
      c++ -c "$tmp/s.cpp" -o "$o/search/s.cpp.o" || { echo "self-test: cannot compile" >&2; exit 1; }
    if LAYER_SELF_TEST=1 check_links "$tmp/b" > "$tmp/out" 2>&1 ||
       ! grep -q 'search/s.cpp.o: refers to option_value_of(int) of command: search may not use command' "$tmp/out" ||
       [ "$(grep -c 'may not use' "$tmp/out")" -ne 1 ]; then
      cat "$tmp/out"; echo "self-test: an upward reference of an object was not found" >&2; exit 1
    fi
  fi
  echo "layer check self-test passed"
  exit 0
fi

status=0
check src || status=1
check tests 1 || status=1
if [ -n "${1:-}" ]; then
  check_links "$1" || status=1
fi
[ $status = 0 ] || exit 1
echo "layer check: every include of src and tests goes to its own or a lower layer${1:+, and no object of $1 refers to a higher layer}"
