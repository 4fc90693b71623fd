#!/bin/bash
# Compares the dynamic symbols a library defines with its export list, checks
# that underscore twins share one address, and that RUNPATH is exactly $ORIGIN.
# usage: check-exports.sh <lib.so> <exports.txt>
#        check-exports.sh --cxx-namespace <ns> [--without <ns2> | --with <ns2>] <lib.so>
set -euo pipefail

runpath_check() {
  local rp
  rp=$(readelf -d "$1" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
  if [[ "$rp" != '$ORIGIN' ]]; then
    echo "RUNPATH of $1 is '$rp', expected '\$ORIGIN'"; exit 1
  fi
  if readelf -d "$1" | grep -q '(RPATH)'; then
    echo "$1 has an RPATH entry"; exit 1
  fi
  # Thread-local data in the static TLS area (initial-exec): a block that the
  # loader allocates at load is walked from a wrong guess of its size by
  # LeakSanitizer at exit, about once in 64 layouts (docs/platform.md).
  if readelf -lW "$1" | grep -q '^ *TLS ' && ! readelf -d "$1" | grep -q 'STATIC_TLS'; then
    echo "$1 has thread-local data outside the static TLS area (use tls_model(\"initial-exec\"))"
    exit 1
  fi
}

defined_symbols() {
  # name and address of every defined dynamic symbol, version suffix dropped,
  # the version-node symbols themselves left out
  nm -D --defined-only "$1" | awk '$2 != "A" { sub(/@.*/, "", $3); print $3, $1 }' | sort -u
}

if [[ "${1:-}" == "--cxx-namespace" ]]; then
  # --without <ns2>: nothing of ns2 may be exported; --with <ns2>: some must be.
  ns=$2; shift 2
  without=; with=
  case "${1:-}" in
    --without) without=$2; shift 2 ;;
    --with) with=$2; shift 2 ;;
  esac
  lib=$1
  runpath_check "$lib"
  bad=0
  found=0
  while read -r d; do
    if [[ "$d" != *"$ns::"* ]]; then echo "exported outside $ns: $d"; bad=1; fi
    if [[ -n "$without" && "$d" == *"$without::"* ]]; then echo "exported from $without: $d"; bad=1; fi
    if [[ -n "$with" && "$d" == *"$with::"* ]]; then found=1; fi
  done < <(defined_symbols "$lib" | awk '{print $1}' | c++filt)
  if [[ -n "$with" && $found -eq 0 ]]; then echo "nothing of $with is exported"; bad=1; fi
  exit $bad
fi

lib=$1; list=$2
runpath_check "$lib"
expected=$(sed -e 's/#.*//' -e 's/[[:space:]]DATA[[:space:]]*$//' -e 's/=.*//' -e 's/[[:space:]]//g' "$list" | grep -v '^$' | sort -u)
actual=$(defined_symbols "$lib" | awk '{print $1}' | sort -u)
missing=$(comm -23 <(echo "$expected") <(echo "$actual"))
extra=$(comm -13 <(echo "$expected") <(echo "$actual"))
status=0
if [[ -n "$missing" ]]; then echo "missing exports:"; echo "$missing"; status=1; fi
if [[ -n "$extra" ]]; then echo "unexpected exports:"; echo "$extra"; status=1; fi
declare -A addr
while read -r sym a; do addr[$sym]=$a; done < <(defined_symbols "$lib")
while IFS= read -r line; do
  line=${line%%#*}; line=${line//[[:space:]]/}
  [[ "$line" =~ ^([A-Za-z0-9_]+)=([A-Za-z0-9_]+)$ ]] || continue
  t=${BASH_REMATCH[1]}; target=${BASH_REMATCH[2]}
  if [[ "${addr[$t]:-x}" != "${addr[$target]:-y}" ]]; then
    echo "twin $t is not at the address of $target"; status=1
  fi
done < "$list"
n=$(echo "$expected" | grep -c . || true)
[[ $status -eq 0 ]] && echo "$n exports match $(basename "$list")"
exit $status
