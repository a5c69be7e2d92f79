#!/usr/bin/env bash
# Measures d88fs: get of every file of a 1.2M FAT12 disk (77 x 2 x 8 sectors
# of 1,024 bytes, made by mformat and filled by mcopy) against mcopy of the
# same files from the flat image, as instructions under callgrind and median
# wall time; and ls --json of each of 1,000 images against cat of each, one
# call an image for both, as total wall time with the page cache warm.
# Usage: bench/fs-vs-mtools.sh [--check] [BUILD_DIR] [RUNS]   (default build/bench, 7)
# With --check it fails when get takes more than 1.5 times mcopy's
# instructions or the listings more than 2 times cat's time.
set -euo pipefail
. "$(dirname "$0")/measure.sh"

read_arguments 7 "$@"
d88fs=$(realpath "$build/tools/d88fs")
d88make=$(realpath "$build/tools/d88make")
need_tools fs-vs-mtools valgrind mformat mcopy
export MTOOLS_SKIP_CHECK=1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
head -c $((1232 * 1024)) /dev/zero >fat.img
mformat -t 77 -h 2 -s 8 -S 3 -i fat.img ::
# mtools 4.0.32 counts this layout's sectors in 512-byte units; the BPB of a
# real disk says 1232.
printf '\xd0\x04' | dd of=fat.img bs=1 seek=19 conv=notrunc status=none
mkdir files
for i in $(seq -w 1 40); do
  head -c $((10000 + 311 * 10#$i)) /dev/urandom >"files/FILE$i.BIN"
done
mcopy -i fat.img files/* ::
"$d88make" fat.d88 fat.img

get_files() { rm -rf out && mkdir out && "$d88fs" get -o out fat.d88; }
copy_files() { rm -rf theirs && mkdir theirs && mcopy -n -i fat.img '::*' theirs/; }
get_files
copy_files
diff -r out theirs >/dev/null || { echo "fs-vs-mtools: d88fs and mcopy differ" >&2; exit 1; }

: >get.times
: >mcopy.times
for _ in $(seq "$runs"); do
  rm -rf out theirs && mkdir out theirs
  timed "$d88fs" get -o out fat.d88 >>get.times
  timed mcopy -n -i fat.img '::*' theirs/ >>mcopy.times
done
rm -rf out theirs && mkdir out theirs
get_instructions=$(instructions "$d88fs" get -o out fat.d88)
mcopy_instructions=$(instructions mcopy -n -i fat.img '::*' theirs/)

# A collection: the disk above and a small one, 500 copies each.
mkdir images
head -c $((720 * 1024)) /dev/zero >small.img
mformat -f 720 -i small.img ::
mcopy -i small.img files/FILE01.BIN files/FILE02.BIN ::
"$d88make" small.d88 small.img
for i in $(seq -w 1 500); do
  cp fat.d88 "images/a$i.d88"
  cp small.d88 "images/b$i.d88"
done
list_all() { for image in images/*.d88; do "$d88fs" ls --json "$image" >/dev/null; done; }
cat_all() { for image in images/*.d88; do cat "$image" >/dev/null; done; }
list_all  # warms the page cache, and fails the script on any error
cat_all
: >ls.times
: >cat.times
for _ in $(seq 3); do
  start=$EPOCHREALTIME; list_all; end=$EPOCHREALTIME
  echo $(( (${end/./} - ${start/./}) )) >>ls.times
  start=$EPOCHREALTIME; cat_all; end=$EPOCHREALTIME
  echo $(( (${end/./} - ${start/./}) )) >>cat.times
done
ls_wall=$(median <ls.times)
cat_wall=$(median <cat.times)

printf '%-36s %12s %12s %8s\n' "" d88fs other ratio
printf '%-36s %12s %12s %8s\n' "get, median wall time (us)" "$(median <get.times)" \
  "$(median <mcopy.times)" "$(ratio "$(median <get.times)" "$(median <mcopy.times)")"
printf '%-36s %12s %12s %8s\n' "get, instructions (mcopy)" "$get_instructions" \
  "$mcopy_instructions" "$(ratio "$get_instructions" "$mcopy_instructions")"
printf '%-36s %12s %12s %8s\n' "ls --json of 1,000 images (us, cat)" "$ls_wall" "$cat_wall" \
  "$(ratio "$ls_wall" "$cat_wall")"
echo "get: 40 files, $(du -sb files | cut -f1) bytes; runs: $runs; listings: 3 runs of 1,000 calls"

if [ "$check" = yes ]; then
  awk -v a="$get_instructions" -v b="$mcopy_instructions" -v c="$ls_wall" -v d="$cat_wall" 'BEGIN {
    if (a / b > 1.5) { print "fs-vs-mtools: get takes more than 1.5 times mcopy'"'"'s instructions" > "/dev/stderr"; exit 1 }
    if (c / d > 2.0) { print "fs-vs-mtools: the listings take more than 2 times cat'"'"'s time" > "/dev/stderr"; exit 1 }
  }'
fi
