#!/usr/bin/env bash
# Measures a whole vornask run against the floor (bench/floor.c) on the same
# 2D image: median wall time over alternating runs, instructions under
# callgrind, and read/lseek system calls under strace. Both are built as the
# package is, hardened (cmake/Hardening.cmake): binding every import at
# start-up costs vornask about a tenth more than binding it when first called.
# Usage: bench/compare-run.sh [--check] [BUILD_DIR] [RUNS]   (default build/bench, 200)
# With --check it fails when the instruction ratio is over 1.45 or a run makes
# more than 13 read + lseek + pread calls; wall time, being noisy, is only
# reported.
set -euo pipefail
. "$(dirname "$0")/measure.sh"

read_arguments 200 "$@"
vornask=$(realpath "$build/tools/vornask")
floor=$(realpath "$build/bench/floor")
maker=$(realpath "$build/tests/make-sample-image")
need_tools compare-run valgrind strace

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$maker" "$work/image.d88"
mkdir "$work/vornask" "$work/floor"

# One run in its own directory; prints its wall time in microseconds.
timed_run() {
  local program=$1 dir=$2 start end
  cd "$dir"
  start=$EPOCHREALTIME
  "$program" ../image.d88 >/dev/null
  end=$EPOCHREALTIME
  cd "$work"
  echo $(( (${end/./} - ${start/./}) ))
}


cd "$work"
for _ in 1 2 3 4 5; do  # warm the caches
  timed_run "$vornask" vornask >/dev/null
  timed_run "$floor" floor >/dev/null
done
: >vornask.times
: >floor.times
for _ in $(seq "$runs"); do
  timed_run "$vornask" vornask >>vornask.times
  timed_run "$floor" floor >>floor.times
done
cmp -s vornask/PROG floor/PROG && cmp -s vornask/MUS00 floor/MUS00 \
  || { echo "compare-run: vornask and the floor disagree" >&2; exit 1; }
vornask_wall=$(median <vornask.times)
floor_wall=$(median <floor.times)

instructions_in() {
  cd "$work/$2"
  instructions "$1" ../image.d88
  cd "$work"
}
vornask_instructions=$(instructions_in "$vornask" vornask)
floor_instructions=$(instructions_in "$floor" floor)

syscalls() {
  cd "$work/$2"
  strace -f -qq -e trace=read,lseek,pread64 -o "$work/$2.strace" "$1" ../image.d88 >/dev/null
  grep -c -E '^[0-9]+ +(read|lseek|pread64)\(' "$work/$2.strace" || true
  cd "$work"
}
vornask_calls=$(syscalls "$vornask" vornask)
floor_calls=$(syscalls "$floor" floor)

printf '%-22s %12s %12s %8s\n' "" vornask floor ratio
printf '%-22s %12s %12s %8s\n' "median wall time (us)" "$vornask_wall" "$floor_wall" \
  "$(ratio "$vornask_wall" "$floor_wall")"
printf '%-22s %12s %12s %8s\n' "instructions" "$vornask_instructions" "$floor_instructions" \
  "$(ratio "$vornask_instructions" "$floor_instructions")"
printf '%-22s %12s %12s\n' "read+lseek+pread calls" "$vornask_calls" "$floor_calls"
echo "runs: $runs each, alternating"

if [ "$check" = yes ]; then
  awk -v a="$vornask_instructions" -v b="$floor_instructions" -v calls="$vornask_calls" 'BEGIN {
    if (a / b > 1.45) { print "compare-run: instruction ratio over 1.45" > "/dev/stderr"; exit 1 }
    if (calls > 13) { print "compare-run: more than 13 read + lseek + pread calls" > "/dev/stderr"; exit 1 }
  }'
fi
