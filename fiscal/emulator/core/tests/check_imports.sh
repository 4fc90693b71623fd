#!/bin/bash
# Lists the undefined symbols of the core's objects and fails on any that
# belongs to a library not every emulator build links.
set -uo pipefail
list=$1
mapfile -t objects < "$list"
[[ ${#objects[@]} -gt 0 ]] || { echo "no objects listed in $list"; exit 1; }
undefined=$(nm -u "${objects[@]}") || { echo "nm failed"; exit 1; }
bad=$(grep -E 'LATIN1_|LIBSLOTS_|DYNSTR_|ECFIF_|FPCOMMON_|SERIALPORT_|nSERIAL' <<<"$undefined")
if [[ -n "$bad" ]]; then
  echo "the core calls libraries outside its set:"
  echo "$bad"
  exit 1
fi
echo "$(grep -c ' U ' <<<"$undefined") undefined symbols, none outside the core's set"
