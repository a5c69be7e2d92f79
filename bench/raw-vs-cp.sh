#!/usr/bin/env bash
# Measures d88raw converting the sample 2D image (geometry inferred, the
# usual case) against cp of the same image: instructions under callgrind,
# median wall time over alternating runs, and the image's read calls.
# Usage: bench/raw-vs-cp.sh [--check] [BUILD_DIR] [RUNS]   (default build/bench, 100)
# With --check it fails when d88raw takes more than 2 times cp's instructions.
set -euo pipefail
. "$(dirname "$0")/measure.sh"

read_arguments 100 "$@"
d88raw=$(realpath "$build/tools/d88raw")
maker=$(realpath "$build/tests/make-sample-image")
need_tools raw-vs-cp valgrind strace

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$maker" image.d88
"$d88raw" image.d88 image.2d 2>/dev/null
[ "$(stat -c %s image.2d)" -eq 327680 ] || { echo "raw-vs-cp: wrong flat image size" >&2; exit 1; }

for _ in 1 2 3 4 5; do  # warm the caches
  timed "$d88raw" image.d88 image.2d >/dev/null
  timed cp image.d88 copy.d88 >/dev/null
done
: >raw.times
: >cp.times
for _ in $(seq "$runs"); do
  timed "$d88raw" image.d88 image.2d >>raw.times
  timed cp image.d88 copy.d88 >>cp.times
done
raw_wall=$(median <raw.times)
cp_wall=$(median <cp.times)
raw_instructions=$(instructions "$d88raw" image.d88 image.2d)
cp_instructions=$(instructions cp image.d88 copy.d88)
reads() {
  strace -f -qq -e trace=read -P "$work/image.d88" -o "$work/reads" "$@" >/dev/null 2>&1
  grep -c '^[0-9]* *read(' "$work/reads" || true
}
raw_reads=$(reads "$d88raw" image.d88 image.2d)
raw_given_reads=$(reads "$d88raw" -g 40x2x16x256 image.d88 image.2d)

printf '%-30s %12s %12s %8s\n' "" d88raw cp ratio
printf '%-30s %12s %12s %8s\n' "median wall time (us)" "$raw_wall" "$cp_wall" "$(ratio "$raw_wall" "$cp_wall")"
printf '%-30s %12s %12s %8s\n' "instructions" "$raw_instructions" "$cp_instructions" \
  "$(ratio "$raw_instructions" "$cp_instructions")"
printf '%-30s %12s\n' "reads of the image, inferred" "$raw_reads"
printf '%-30s %12s\n' "reads of the image, given" "$raw_given_reads"
echo "image: $(stat -c %s image.d88) bytes; runs: $runs each, alternating"

if [ "$check" = yes ]; then
  awk -v a="$raw_instructions" -v b="$cp_instructions" 'BEGIN {
    if (a / b > 2.0) { print "raw-vs-cp: more than 2 times cp'"'"'s instructions" > "/dev/stderr"; exit 1 }
  }'
fi
