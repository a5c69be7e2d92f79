#!/usr/bin/env bash
# Measures d88make wrapping a 1,261,568-byte flat 2HD image (77x2x8x1024,
# the layout inferred from its size) against cp of the same flat image:
# instructions under callgrind and median wall time over alternating runs.
# Usage: bench/make-vs-cp.sh [--check] [BUILD_DIR] [RUNS]   (default build/bench, 100)
# With --check it fails when d88make takes more than 2 times cp's instructions.
set -euo pipefail
. "$(dirname "$0")/measure.sh"

read_arguments 100 "$@"
d88make=$(realpath "$build/tools/d88make")
need_tools make-vs-cp valgrind

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
head -c 1261568 /dev/urandom >flat.2hd
"$d88make" image.d88 flat.2hd
[ "$(stat -c %s image.d88)" -eq $((688 + 154 * 8 * (16 + 1024))) ] ||
  { echo "make-vs-cp: wrong D88 image size" >&2; exit 1; }

for _ in 1 2 3 4 5; do  # warm the caches
  timed "$d88make" image.d88 flat.2hd >/dev/null
  timed cp flat.2hd copy.2hd >/dev/null
done
: >make.times
: >cp.times
for _ in $(seq "$runs"); do
  timed "$d88make" image.d88 flat.2hd >>make.times
  timed cp flat.2hd copy.2hd >>cp.times
done
make_wall=$(median <make.times)
cp_wall=$(median <cp.times)
make_instructions=$(instructions "$d88make" image.d88 flat.2hd)
cp_instructions=$(instructions cp flat.2hd copy.2hd)

printf '%-30s %12s %12s %8s\n' "" d88make cp ratio
printf '%-30s %12s %12s %8s\n' "median wall time (us)" "$make_wall" "$cp_wall" "$(ratio "$make_wall" "$cp_wall")"
printf '%-30s %12s %12s %8s\n' "instructions" "$make_instructions" "$cp_instructions" \
  "$(ratio "$make_instructions" "$cp_instructions")"
echo "flat image: 1261568 bytes; runs: $runs each, alternating"

if [ "$check" = yes ]; then
  awk -v a="$make_instructions" -v b="$cp_instructions" 'BEGIN {
    if (a / b > 2.0) { print "make-vs-cp: more than 2 times cp'"'"'s instructions" > "/dev/stderr"; exit 1 }
  }'
fi
