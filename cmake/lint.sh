#!/bin/bash
# Library sources hold no raw non-ASCII bytes (texts are Latin-1 and written
# as \x escapes), and only the platform layer and tests include testing.hpp.
set -uo pipefail
root=$1
cd "$root"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t sources < <(git ls-files -co --exclude-standard -- '*.c' '*.cpp' '*.h' '*.hpp')
else
  mapfile -t sources < <(find . -path ./build -prune -o \( -name '*.[ch]' -o -name '*.[ch]pp' \) -print)
fi
status=0
lib_sources=()
others=()
for f in "${sources[@]}"; do
  f=${f#./}
  [[ -f "$f" ]] || continue
  case "$f" in */tests/*|*/fuzz/*|testing/*|bench/*) continue ;; esac
  lib_sources+=("$f")
  [[ "$f" == platform/* ]] || others+=("$f")
done
if [[ ${#lib_sources[@]} -gt 0 ]] && LC_ALL=C grep -n -P '[^\x00-\x7F]' "${lib_sources[@]}" | head -20 | grep -a .; then
  echo "raw non-ASCII bytes in library sources (write them as \\x escapes)"
  status=1
fi
if [[ ${#others[@]} -gt 0 ]] && grep -n '#include[[:space:]]*[<"]vorn/plat/testing.hpp' "${others[@]}"; then
  echo "vorn/plat/testing.hpp included outside the platform layer and tests"
  status=1
fi
[[ $status -eq 0 ]] && echo "lint: ${#lib_sources[@]} library sources clean"
exit $status
