#!/bin/bash
# check_needed.sh LIBRARY NAME...: the tree's own libraries among the
# library's NEEDED entries (those found beside it) are exactly lib<NAME>.so.
set -euo pipefail
lib=$1
shift
dir=$(dirname "$lib")
got=$(readelf -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' |
  while read -r n; do if [ -e "$dir/$n" ]; then echo "$n"; fi; done | sort)
want=$(for n in "$@"; do echo "lib$n.so"; done | sort)
if [ "$got" != "$want" ]; then
  echo "NEEDED of $lib:"
  echo "$got"
  echo "expected:"
  echo "$want"
  exit 1
fi
