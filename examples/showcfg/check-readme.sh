#!/bin/bash
# Runs vorn-showcfg on the sample family with the arguments of
# scripts/run-example and compares its output with the README's indented
# block that follows the run-example command; a missing family is an error.
set -euo pipefail
prog=$1
root=$2
args_line=$(grep -m1 '^args=(' "$root/scripts/run-example")
eval "$args_line"
expected=$(awk '
  /^```/ { fence = !fence; if (!fence && seen_cmd) armed = 1; next }
  fence && /scripts\/run-example/ { seen_cmd = 1 }
  armed && /^    / { sub(/^    /, ""); print; inblock = 1; next }
  armed && inblock { exit }
' "$root/README.md")
if [[ -z "$expected" ]]; then
  echo "no indented expected output after the run-example command in README.md"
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
