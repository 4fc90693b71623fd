#!/bin/bash
# A slip station played from outside, as an operator's program would: for
# every document handed over (file 13 appears) it deletes file 13, gives its
# verdict (file 14 accepts, 15 refuses) and is ready again (file 12). Each
# answer's reaction time, from seeing file 13 to file 12 made again, is
# appended to FOLDER/slip_station.times in nanoseconds.
# Usage: slip_station.sh FOLDER accept|refuse
set -u
dir=$1
verdict=14
[[ ${2:-accept} == refuse ]] && verdict=15
# Ended with its process group: the pipeline's processes are reaped here,
# so none is left behind.
trap 'wait; exit 0' TERM
# inotifywait reports "Watches established." on stderr once it watches.
inotifywait -m -e create,moved_to --format %f "$dir" 2>"$dir/slip_station.err" |
  while read -r name; do
    [[ $name == Q91Q0013.XXX ]] || continue
    start=$(date +%s%N)
    rm -f "$dir/Q91Q0013.XXX"
    printf '\n' >"$dir/Q91Q00$verdict.XXX"
    printf '\n' >"$dir/Q91Q0012.XXX"
    echo $(($(date +%s%N) - start)) >>"$dir/slip_station.times"
  done &
wait
