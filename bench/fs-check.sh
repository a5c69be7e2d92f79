#!/usr/bin/env bash
# Measures d88fs check over 1,000 images (Hu-BASIC, FAT12 and CP/M disks, a
# third each) in one call against cat of the same files, with the page cache
# warm, as the median wall time of several runs; and d88fs get of every file
# of a CP/M 2D disk (x1turbo-2d, made by mkfs.cpm and filled by cpmcp)
# against cpmcp of the same files from the flat image, as instructions under
# callgrind.
# Usage: bench/fs-check.sh [--check] [BUILD_DIR] [RUNS]   (default build/bench, 7)
# With --check it fails when the check takes more than 2 times cat's time or
# get more than 1.5 times cpmcp's instructions.
set -euo pipefail
. "$(dirname "$0")/measure.sh"

read_arguments 7 "$@"
d88fs=$(realpath "$build/tools/d88fs")
d88make=$(realpath "$build/tools/d88make")
corpus_maker=$(realpath "$build/fuzz/make-fuzz-corpus")
need_tools fs-check valgrind mformat mcopy mkfs.cpm cpmcp
export MTOOLS_SKIP_CHECK=1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cat >diskdefs <<'DEFS'
diskdef x1turbo-2d
  seclen 256
  tracks 80
  sectrk 16
  blocksize 2048
  maxdir 64
  skew 0
  boottrk 4
  os 2.2
end
DEFS
mkdir files
for i in $(seq -w 1 30); do
  head -c $((2000 + 397 * 10#$i)) /dev/urandom >"files/F$i.BIN"
done
head -c 327680 /dev/zero | tr '\0' '\345' >cpm.img
mkfs.cpm -f x1turbo-2d cpm.img
cpmcp -f x1turbo-2d cpm.img files/* 0:
"$d88make" cpm.d88 cpm.img
head -c $((720 * 1024)) /dev/zero >fat.img
mformat -f 720 -i fat.img ::
mcopy -i fat.img files/F01.BIN files/F02.BIN ::
"$d88make" fat.d88 fat.img

get_files() { rm -rf out && mkdir out && "$d88fs" get -o out cpm.d88; }
copy_files() { rm -rf theirs && mkdir theirs && cpmcp -f x1turbo-2d cpm.img '0:*' theirs/; }
get_files
copy_files
# cpmcp writes the names in lower case.
[ "$(ls out | wc -l)" -eq 30 ] || { echo "fs-check: d88fs did not write 30 files" >&2; exit 1; }
for file in out/*; do
  cmp -s "$file" "theirs/$(basename "$file" | tr A-Z a-z)" ||
    { echo "fs-check: d88fs and cpmcp differ on $file" >&2; exit 1; }
done
rm -rf out theirs && mkdir out theirs
get_instructions=$(instructions "$d88fs" get -o out cpm.d88)
cpmcp_instructions=$(instructions cpmcp -f x1turbo-2d cpm.img '0:*' theirs/)

# The Hu-BASIC disk is the fuzz corpus's, made in code.
"$corpus_maker" corpus >/dev/null
mkdir images
for i in $(seq -w 1 333); do
  cp cpm.d88 "images/c$i.d88"
  cp fat.d88 "images/f$i.d88"
  cp corpus/hu-basic.d88 "images/h$i.d88"
done
cp fat.d88 images/f334.d88
cd images
cat -- *.d88 >/dev/null
status=0
"$d88fs" check -- *.d88 >"$work/check.txt" || status=$?
[ "$status" -le 3 ] || { echo "fs-check: the images could not be checked" >&2; exit 1; }
: >"$work/check.times"
: >"$work/cat.times"
for _ in $(seq "$runs"); do
  timed "$d88fs" check -- *.d88 >>"$work/check.times"
  timed cat -- *.d88 >>"$work/cat.times"
done
check_wall=$(median <"$work/check.times")
cat_wall=$(median <"$work/cat.times")

printf '%-38s %12s %12s %8s\n' "" d88fs other ratio
printf '%-38s %12s %12s %8s\n' "check of 1,000 images, one call (us)" "$check_wall" "$cat_wall" \
  "$(ratio "$check_wall" "$cat_wall")"
printf '%-38s %12s %12s %8s\n' "get of 30 CP/M files, instructions" "$get_instructions" \
  "$cpmcp_instructions" "$(ratio "$get_instructions" "$cpmcp_instructions")"
echo "check: median of $runs runs against cat; get against cpmcp of the flat image"

if [ "$check" = yes ]; then
  awk -v a="$check_wall" -v b="$cat_wall" -v c="$get_instructions" -v d="$cpmcp_instructions" 'BEGIN {
    if (a / b > 2.0) { print "fs-check: check takes more than 2 times cat'"'"'s time" > "/dev/stderr"; exit 1 }
    if (c / d > 1.5) { print "fs-check: get takes more than 1.5 times cpmcp'"'"'s instructions" > "/dev/stderr"; exit 1 }
  }'
fi
