#!/usr/bin/env bash
# Measures d88fs: get of every file of a 720K FAT12 disk of 50 files and of a
# 1.2M one of 40 (77 x 2 x 8 sectors of 1,024 bytes), each made by mformat
# and filled by mcopy, against mcopy -s -n of the same files from the flat
# image, as instructions under callgrind, system calls a file under strace
# and median wall time; and ls --json of each of 1,000 images against cat of
# each, one call an image for both, as total wall time with the page cache
# warm.
# Usage: bench/fs-vs-mtools.sh [--check] [BUILD_DIR] [RUNS]   (default build/bench, 7)
# With --check it fails when get takes more than GET_LIMIT times mcopy's
# instructions on either disk or more than 3 system calls a file over
# mcopy's, or the listings more than 2 times cat's time.
set -euo pipefail
. "$(dirname "$0")/measure.sh"

# The goal is 1.0: get costing what mcopy does. Today 1.02 on the 720K disk
# and 0.76 on the 1.2M: the limit holds what was won with room for another
# machine's C library.
readonly GET_LIMIT=1.1
readonly EXTRA_CALLS_A_FILE=3

read_arguments 7 "$@"
d88fs=$(realpath "$build/tools/d88fs")
d88make=$(realpath "$build/tools/d88make")
need_tools fs-vs-mtools valgrind strace mformat mcopy
export MTOOLS_SKIP_CHECK=1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
head -c $((1232 * 1024)) /dev/zero >fat.img
mformat -t 77 -h 2 -s 8 -S 3 -i fat.img ::
# mtools 4.0.32 counts this layout's sectors in 512-byte units; the BPB of a
# real disk says 1232.
printf '\xd0\x04' | dd of=fat.img bs=1 seek=19 conv=notrunc status=none
# Fills NAME.img from the folder FILES with COUNT files of BASE + STEP x i
# random bytes, and wraps it as NAME.d88.
fill_disk() {
  local name=$1 files=$2 count=$3 base=$4 step=$5 i
  mkdir "$files"
  for i in $(seq -w 1 "$count"); do
    head -c $((base + step * 10#$i)) /dev/urandom >"$files/FILE$i.BIN"
  done
  mcopy -i "$name.img" "$files"/* ::
  "$d88make" "$name.d88" "$name.img"
}
fill_disk fat files 40 10000 311
head -c $((720 * 1024)) /dev/zero >dd.img
mformat -f 720 -i dd.img ::
fill_disk dd small 50 3000 97

# All system calls of one run, the program's start included.
system_calls() {
  strace -f -qq -c -o "$work/calls" "$@" >/dev/null
  awk '$NF == "total" { print $4 }' "$work/calls"
}

# Measures get of every file of NAME.d88 against mcopy of NAME.img; prints
# "instructions mcopy-instructions calls mcopy-calls wall mcopy-wall files".
measure_get() {
  local name=$1 files
  rm -rf out theirs && mkdir out theirs
  "$d88fs" get -o out "$name.d88" >/dev/null
  mcopy -s -n -i "$name.img" '::*' theirs/ >/dev/null
  diff -r out theirs >/dev/null || { echo "fs-vs-mtools: d88fs and mcopy differ on $name" >&2; exit 1; }
  files=$(find out -type f | wc -l)
  : >get.times
  : >mcopy.times
  for _ in $(seq "$runs"); do
    rm -rf out theirs && mkdir out theirs
    timed "$d88fs" get -o out "$name.d88" >>get.times
    timed mcopy -s -n -i "$name.img" '::*' theirs/ >>mcopy.times
  done
  rm -rf out theirs && mkdir out theirs
  local get_instructions mcopy_instructions get_calls mcopy_calls
  get_instructions=$(instructions "$d88fs" get -o out "$name.d88")
  mcopy_instructions=$(instructions mcopy -s -n -i "$name.img" '::*' theirs/)
  rm -rf out theirs && mkdir out theirs
  get_calls=$(system_calls "$d88fs" get -o out "$name.d88")
  mcopy_calls=$(system_calls mcopy -s -n -i "$name.img" '::*' theirs/)
  echo "$get_instructions $mcopy_instructions $get_calls $mcopy_calls" \
    "$(median <get.times) $(median <mcopy.times) $files"
}
dd_result=$(measure_get dd)
hd_result=$(measure_get fat)
read -r dd_ins dd_mins dd_calls dd_mcalls dd_wall dd_mwall dd_files <<<"$dd_result"
read -r hd_ins hd_mins hd_calls hd_mcalls hd_wall hd_mwall hd_files <<<"$hd_result"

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

per_file() { awk -v a="$1" -v n="$2" 'BEGIN { printf "%.1f", a / n }'; }
printf '%-36s %12s %12s %8s\n' "" d88fs other ratio
for disk in dd hd; do
  ins=${disk}_ins mins=${disk}_mins calls=${disk}_calls mcalls=${disk}_mcalls
  wall=${disk}_wall mwall=${disk}_mwall files=${disk}_files
  label=$([ "$disk" = dd ] && echo "720K, ${!files} files" || echo "1.2M, ${!files} files")
  printf '%-36s %12s %12s %8s\n' "get $label, wall (us)" "${!wall}" "${!mwall}" \
    "$(ratio "${!wall}" "${!mwall}")"
  printf '%-36s %12s %12s %8s\n' "get $label, instructions" "${!ins}" "${!mins}" \
    "$(ratio "${!ins}" "${!mins}")"
  printf '%-36s %12s %12s %8s\n' "get $label, calls a file" "$(per_file "${!calls}" "${!files}")" \
    "$(per_file "${!mcalls}" "${!files}")" "$(ratio "${!calls}" "${!mcalls}")"
done
printf '%-36s %12s %12s %8s\n' "ls --json of 1,000 images (us, cat)" "$ls_wall" "$cat_wall" \
  "$(ratio "$ls_wall" "$cat_wall")"
echo "other: mcopy -s -n, then cat; runs: $runs; listings: 3 runs of 1,000 calls"

if [ "$check" = yes ]; then
  for disk in dd hd; do
    ins=${disk}_ins mins=${disk}_mins calls=${disk}_calls mcalls=${disk}_mcalls files=${disk}_files
    awk -v a="${!ins}" -v b="${!mins}" -v c="${!calls}" -v d="${!mcalls}" -v n="${!files}" \
      -v limit="$GET_LIMIT" -v extra="$EXTRA_CALLS_A_FILE" -v disk="$disk" 'BEGIN {
      if (a / b > limit) { print "fs-vs-mtools: get (" disk ") takes more than " limit " times mcopy'"'"'s instructions" > "/dev/stderr"; exit 1 }
      if (c / n > d / n + extra) { print "fs-vs-mtools: get (" disk ") makes more than " extra " system calls a file over mcopy'"'"'s" > "/dev/stderr"; exit 1 }
    }'
  done
  awk -v c="$ls_wall" -v d="$cat_wall" 'BEGIN {
    if (c / d > 2.0) { print "fs-vs-mtools: the listings take more than 2 times cat'"'"'s time" > "/dev/stderr"; exit 1 }
  }'
fi
