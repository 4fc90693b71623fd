#!/bin/bash
# A program whose units use both transports must not link: the two archives
# define the one-transport marker. A program of one transport alone links.
# Unresolved symbols are let through: only the marker is in question.
set -u
cxx=$1 include=$2 http=$3 socket=$4 runtime=$5
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
printf '#include "vorn/soaprt/http.hpp"\nint main() { return 0; }\n' >"$tmp/http.cpp"
printf '#include "vorn/soaprt/socket.hpp"\nint socket_side() { return 1; }\n' >"$tmp/socket.cpp"
for unit in http socket; do
  "$cxx" -std=c++20 -I"$include" -c "$tmp/$unit.cpp" -o "$tmp/$unit.o" || exit 2
done
link() {
  "$cxx" -o "$tmp/program" "$@" -Wl,--unresolved-symbols=ignore-all 2>&1
}
if ! out=$(link "$tmp/http.o" "$http" "$runtime"); then
  echo "one transport alone did not link:"; echo "$out"; exit 1
fi
if out=$(link "$tmp/http.o" "$tmp/socket.o" "$http" "$socket" "$runtime"); then
  echo "both transports linked into one program"; exit 1
fi
if ! grep -q "multiple definition of \`vorn_soaprt_transporte_unico'" <<<"$out"; then
  echo "the link failed, but not on the marker:"; echo "$out"; exit 1
fi
echo "both transports: refused on the marker"
