#!/usr/bin/env bash
# Measures d88fs put: 30 files (about 140 KB) put onto an empty x1turbo-2d
# CP/M disk (40 x 2 x 16 sectors of 256 bytes), against cpmcp of the same
# files onto the flat image mkfs.cpm makes, as instructions under callgrind
# and median wall time. d88fs's count holds the whole transaction: the disk
# read, the change, the image written again, read back and checked.
# Usage: bench/put-vs-cpmcp.sh [--check] [BUILD_DIR] [RUNS]   (default build/bench, 7)
# With --check it fails when put takes more than 1.5 times the instructions
# of cpmcp.
set -euo pipefail
. "$(dirname "$0")/measure.sh"

read_arguments 7 "$@"
d88fs=$(realpath "$build/tools/d88fs")
need_tools put-vs-cpmcp valgrind mkfs.cpm cpmcp

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# cpmtools reads its disk definitions from the working directory.
printf '%s\n' "diskdef x1turbo-2d" "  seclen 256" "  tracks 80" "  sectrk 16" \
  "  blocksize 2048" "  maxdir 64" "  skew 0" "  boottrk 4" "  os 2.2" "end" >diskdefs
cpm=(--fs cpm --cpm-format x1turbo-2d)
"$d88fs" mkfs "${cpm[@]}" empty.d88
head -c $((40 * 2 * 16 * 256)) /dev/zero | tr '\0' '\345' >empty.img
mkfs.cpm -f x1turbo-2d empty.img
mkdir files
for i in $(seq -w 1 30); do
  head -c $((3000 + 97 * 10#$i)) /dev/urandom >"files/FILE$i.BIN"
done

cp empty.d88 disk.d88
"$d88fs" put "${cpm[@]}" disk.d88 files/*
"$d88fs" get "${cpm[@]}" -o out disk.d88
diff -r out files >/dev/null || { echo "put-vs-cpmcp: d88fs put did not keep the bytes" >&2; exit 1; }

: >put.times
: >cpmcp.times
for _ in $(seq "$runs"); do
  cp empty.d88 disk.d88
  timed "$d88fs" put "${cpm[@]}" disk.d88 files/* >>put.times
  cp empty.img disk.img
  timed cpmcp -f x1turbo-2d disk.img files/* 0: >>cpmcp.times
done
cp empty.d88 disk.d88
put_instructions=$(instructions "$d88fs" put "${cpm[@]}" disk.d88 files/*)
cp empty.img disk.img
cpmcp_instructions=$(instructions cpmcp -f x1turbo-2d disk.img files/* 0:)

printf '%-32s %12s %12s %8s\n' "" d88fs cpmtools ratio
printf '%-32s %12s %12s %8s\n' "put, median wall time (us)" "$(median <put.times)" \
  "$(median <cpmcp.times)" "$(ratio "$(median <put.times)" "$(median <cpmcp.times)")"
printf '%-32s %12s %12s %8s\n' "put, instructions (cpmcp)" "$put_instructions" \
  "$cpmcp_instructions" "$(ratio "$put_instructions" "$cpmcp_instructions")"
echo "30 files, $(du -sb files | cut -f1) bytes; runs: $runs"

if [ "$check" = yes ]; then
  awk -v a="$put_instructions" -v b="$cpmcp_instructions" 'BEGIN {
    if (a / b > 1.5) { print "put-vs-cpmcp: put takes more than 1.5 times cpmcp'"'"'s instructions" > "/dev/stderr"; exit 1 }
  }'
fi
