#!/usr/bin/env bash
# Measures d88conv turning a 2HD D88 disk (77x2x8x1024, random data) into an
# HFE and back against MAME's floptool turning the same disk into its own
# bit-stream image (flopconvert d88 mfi): instructions under callgrind and
# median wall time over alternating runs.
# Usage: bench/conv-vs-floptool.sh [--check] [BUILD_DIR] [RUNS]   (default build/bench, 20)
# With --check it fails when the round trip takes more than floptool's instructions.
set -euo pipefail
. "$(dirname "$0")/measure.sh"

read_arguments 20 "$@"
d88conv=$(realpath "$build/tools/d88conv")
d88make=$(realpath "$build/tools/d88make")
need_tools conv-vs-floptool valgrind floptool

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
head -c 1261568 /dev/urandom >flat.2hd
"$d88make" image.d88 flat.2hd
"$d88conv" image.d88 image.hfe
"$d88conv" image.hfe back.d88
cmp image.d88 back.d88 || { echo "conv-vs-floptool: the round trip changed the disk" >&2; exit 1; }

round_trip() { "$d88conv" image.d88 image.hfe && "$d88conv" image.hfe back.d88; }
for _ in 1 2 3; do  # warm the caches
  timed round_trip >/dev/null
  timed floptool flopconvert d88 mfi image.d88 image.mfi >/dev/null
done
: >conv.times
: >floptool.times
for _ in $(seq "$runs"); do
  timed round_trip >>conv.times
  timed floptool flopconvert d88 mfi image.d88 image.mfi >>floptool.times
done
conv_wall=$(median <conv.times)
floptool_wall=$(median <floptool.times)
conv_instructions=$(( $(instructions "$d88conv" image.d88 image.hfe) +
                      $(instructions "$d88conv" image.hfe back.d88) ))
floptool_instructions=$(instructions floptool flopconvert d88 mfi image.d88 image.mfi)

printf '%-30s %14s %14s %8s\n' "" d88conv floptool ratio
printf '%-30s %14s %14s %8s\n' "median wall time (us)" "$conv_wall" "$floptool_wall" \
  "$(ratio "$conv_wall" "$floptool_wall")"
printf '%-30s %14s %14s %8s\n' "instructions" "$conv_instructions" "$floptool_instructions" \
  "$(ratio "$conv_instructions" "$floptool_instructions")"
echo "disk: 77x2x8x1024 2HD, D88 -> HFE -> D88 against d88 -> mfi; runs: $runs each, alternating"

if [ "$check" = yes ]; then
  awk -v a="$conv_instructions" -v b="$floptool_instructions" 'BEGIN {
    if (a > b) { print "conv-vs-floptool: more than floptool'"'"'s instructions" > "/dev/stderr"; exit 1 }
  }'
fi
