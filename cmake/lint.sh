#!/bin/bash
# Library sources hold no raw non-ASCII bytes (texts are Latin-1 and written
# as \x escapes), and only the platform layer and tests include testing.hpp.
set -uo pipefail
root=$1
cd "$root"
status=0
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t sources < <(git ls-files -co --exclude-standard -- '*.c' '*.cpp' '*.h' '*.hpp')
else
  mapfile -t sources < <(find . -path ./build -prune -o \( -name '*.[ch]' -o -name '*.[ch]pp' \) -print)
fi
for f in "${sources[@]}"; do
  f=${f#./}
  [[ -f "$f" ]] || continue
  case "$f" in */tests/*|testing/*|bench/*) continue ;; esac
  if LC_ALL=C grep -n -P '[^\x00-\x7F]' "$f" >/dev/null; then
    echo "raw non-ASCII bytes in $f:"; LC_ALL=C grep -n -P '[^\x00-\x7F]' "$f" | head -3
    status=1
  fi
  case "$f" in platform/*) continue ;; esac
  if grep -n '#include[[:space:]]*[<"]vorn/plat/testing.hpp' "$f" >/dev/null; then
    echo "$f includes vorn/plat/testing.hpp outside the platform layer and tests"
    status=1
  fi
done
[[ $status -eq 0 ]] && echo "lint: ${#sources[@]} sources clean"
exit $status
