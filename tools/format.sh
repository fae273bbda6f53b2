#!/usr/bin/env bash
# Formats the C++ sources of src/, tests/ and tools/ in place with .clang-format, or with
# --check lists the files whose layout differs and fails. CLANG_FORMAT names the program
# (default clang-format; the layout was settled with version 14, and other versions may
# break some lines differently).
set -euo pipefail
cd "$(dirname "$0")/.."
clang_format=${CLANG_FORMAT:-clang-format}
if ! command -v "$clang_format" >/dev/null 2>&1; then
  echo "format: $clang_format not found" >&2
  exit 2
fi

check=0
[ "${1:-}" = "--check" ] && check=1

# The .inc files are generated tables and keep their own layout.
mapfile -t files < <(find src tests tools -type f \( -name '*.cpp' -o -name '*.h' \) | LC_ALL=C sort)

differ=0
for f in "${files[@]}"; do
  if [ $check -eq 1 ]; then
    if ! "$clang_format" --style=file "$f" | cmp -s - "$f"; then
      echo "$f"
      differ=$((differ + 1))
    fi
  else
    "$clang_format" --style=file -i "$f"
  fi
done

if [ $check -eq 1 ] && [ $differ -gt 0 ]; then
  echo "format-check: $differ of ${#files[@]} files differ from .clang-format (make format fixes them)" >&2
  exit 1
fi
