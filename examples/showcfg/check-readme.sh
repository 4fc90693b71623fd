#!/bin/bash
# Runs vorn-showcfg on the sample family with the arguments of the README's
# vorn-showcfg command and compares its output with the README's indented
# block that follows that command; a missing family is an error.
set -euo pipefail
prog=$1
root=$2
read -r -a args < <(grep -m1 'bin/vorn-showcfg ' "$root/README.md" | sed 's/.*bin\/vorn-showcfg //')
if [[ ${#args[@]} -eq 0 ]]; then
  echo "no vorn-showcfg command in README.md"
  exit 1
fi
expected=$(awk '
  /^```/ { fence = !fence; if (!fence && seen_cmd) armed = 1; next }
  fence && /bin\/vorn-showcfg / { seen_cmd = 1 }
  armed && /^    / { sub(/^    /, ""); print; inblock = 1; next }
  armed && inblock { exit }
' "$root/README.md")
if [[ -z "$expected" ]]; then
  echo "no indented expected output after the vorn-showcfg command in README.md"
  exit 1
fi
actual=$(cd "$root/examples/showcfg/data" && "$prog" "${args[@]}")
if [[ "$actual" != "$expected" ]]; then
  echo "vorn-showcfg ${args[*]} differs from README.md:"
  diff <(echo "$expected") <(echo "$actual") || true
  exit 1
fi
set +e
missing=$(cd "$root/examples/showcfg/data" && "$prog" NADA .CFG 1 2 -1 2>&1 >/dev/null)
rc=$?
set -e
if [[ $rc -ne 1 || "$missing" != *"no file of the family"* ]]; then
  echo "a missing family gave exit $rc and '$missing'"
  exit 1
fi
echo "README output matches ($(echo "$actual" | wc -l) lines)"
