#!/bin/bash
# Every function the public header declares is in the export list, and the
# list names nothing the header does not declare.
# usage: declared_exports.sh <header> <exports.txt> [export macro, OFFICELINKB_API]
set -euo pipefail
api=${3:-OFFICELINKB_API}
declared=$(tr '\n' ' ' <"$1" | grep -oE "${api}[^;(]*\\(" |
  sed -E 's/[[:space:]]*\($//; s/.*[^A-Za-z0-9_]//' | sort)
listed=$(sed -e 's/#.*//' -e 's/[[:space:]]DATA[[:space:]]*$//' -e 's/=.*//' -e 's/[[:space:]]//g' "$2" |
  grep -v '^$' | sort)
status=0
if [[ "$(uniq -d <<<"$declared")" != "" ]]; then echo "declared twice:"; uniq -d <<<"$declared"; status=1; fi
missing=$(comm -23 <(echo "$declared") <(echo "$listed"))
extra=$(comm -13 <(echo "$declared") <(echo "$listed"))
if [[ -n "$missing" ]]; then echo "declared but not exported:"; echo "$missing"; status=1; fi
if [[ -n "$extra" ]]; then echo "exported but not declared:"; echo "$extra"; status=1; fi
echo "$(wc -l <<<"$declared") declared exports"
exit $status
