#!/usr/bin/env bash
# Measures d88fs put and rm: 40 files (about 650 KB) put onto an empty 1.2M
# FAT12 disk and removed again, against mcopy and mdel of the same files on
# the flat image, as instructions under callgrind and median wall time. Two
# layouts are called 1.2M: the 2HD of 80 x 2 x 15 sectors of 512 bytes, and
# the PC-98's of 77 x 2 x 8 sectors of 1,024 bytes; each is measured.
# d88fs's count holds the whole transaction: the disk read, the change, the
# image written again, read back and checked.
# Usage: bench/put-vs-mcopy.sh [--check] [BUILD_DIR] [RUNS]   (default build/bench, 7)
# Then put and rm of 1, 100 and 400 small files in a subdirectory: the cost
# of each file after the first hundred (instructions of 400 less those of
# 100, over 300) against that of each of the first hundred (100 less 1,
# over 99). Time that grows with the files in proportion keeps them alike;
# a cost that grew with their square would make the later ones dearer.
# With --check it fails when put or rm takes more than 1.5 times the
# instructions of mcopy or mdel on either layout, or when a later file
# costs more than 1.3 times an earlier one (searching the files already
# there, where a table would look them up, made rm's 1.49).
set -euo pipefail
. "$(dirname "$0")/measure.sh"

read_arguments 7 "$@"
d88fs=$(realpath "$build/tools/d88fs")
need_tools put-vs-mcopy valgrind mformat mcopy mdel
export MTOOLS_SKIP_CHECK=1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir files
for i in $(seq -w 1 40); do
  head -c $((10000 + 311 * 10#$i)) /dev/urandom >"files/FILE$i.BIN"
done

# The empty disk of a layout: empty.d88 by d88fs mkfs, empty.img by mformat.
make_layout() {
  case $1 in
    2HD-1.2M)
      "$d88fs" mkfs --fs fat12 --media 2HD-1.2M empty.d88
      head -c $((2400 * 512)) /dev/zero >empty.img
      mformat -f 1200 -i empty.img ::
      ;;
    2HD-1024)
      "$d88fs" mkfs --fs fat12 --media 2HD-1024 empty.d88
      head -c $((1232 * 1024)) /dev/zero >empty.img
      mformat -t 77 -h 2 -s 8 -S 3 -i empty.img ::
      # mtools 4.0.32 counts this layout's sectors in 512-byte units; the
      # BPB of a real disk says 1232.
      printf '\xd0\x04' | dd of=empty.img bs=1 seek=19 conv=notrunc status=none
      ;;
  esac
}

failed=no
printf '%-44s %12s %12s %8s\n' "" d88fs mtools ratio
for layout in 2HD-1.2M 2HD-1024; do
  rm -f empty.d88 empty.img disk.d88 disk.img
  make_layout "$layout"
  cp empty.d88 disk.d88
  "$d88fs" put disk.d88 files/*
  rm -rf out
  "$d88fs" get -o out disk.d88
  diff -r out files >/dev/null ||
    { echo "put-vs-mcopy: d88fs put did not keep the bytes on $layout" >&2; exit 1; }

  : >put.times
  : >mcopy.times
  : >rm.times
  : >mdel.times
  for _ in $(seq "$runs"); do
    cp empty.d88 disk.d88
    timed "$d88fs" put disk.d88 files/* >>put.times
    timed "$d88fs" rm disk.d88 'FILE*' >>rm.times
    cp empty.img disk.img
    timed mcopy -i disk.img files/* :: >>mcopy.times
    timed mdel -i disk.img '::FILE*' >>mdel.times
  done
  cp empty.d88 disk.d88
  put_instructions=$(instructions "$d88fs" put disk.d88 files/*)
  rm_instructions=$(instructions "$d88fs" rm disk.d88 'FILE*')
  cp empty.img disk.img
  mcopy_instructions=$(instructions mcopy -i disk.img files/* ::)
  mdel_instructions=$(instructions mdel -i disk.img '::FILE*')

  printf '%-44s %12s %12s %8s\n' "$layout: put, median wall time (us)" "$(median <put.times)" \
    "$(median <mcopy.times)" "$(ratio "$(median <put.times)" "$(median <mcopy.times)")"
  printf '%-44s %12s %12s %8s\n' "$layout: put, instructions (mcopy)" "$put_instructions" \
    "$mcopy_instructions" "$(ratio "$put_instructions" "$mcopy_instructions")"
  printf '%-44s %12s %12s %8s\n' "$layout: rm, median wall time (us)" "$(median <rm.times)" \
    "$(median <mdel.times)" "$(ratio "$(median <rm.times)" "$(median <mdel.times)")"
  printf '%-44s %12s %12s %8s\n' "$layout: rm, instructions (mdel)" "$rm_instructions" \
    "$mdel_instructions" "$(ratio "$rm_instructions" "$mdel_instructions")"

  if [ "$check" = yes ]; then
    awk -v a="$put_instructions" -v b="$mcopy_instructions" -v c="$rm_instructions" \
      -v d="$mdel_instructions" -v layout="$layout" 'BEGIN {
      if (a / b > 1.5) { print "put-vs-mcopy: put takes more than 1.5 times mcopy'"'"'s instructions on " layout > "/dev/stderr"; exit 1 }
      if (c / d > 1.5) { print "put-vs-mcopy: rm takes more than 1.5 times mdel'"'"'s instructions on " layout > "/dev/stderr"; exit 1 }
    }' || failed=yes
  fi
done
echo "40 files, $(du -sb files | cut -f1) bytes; runs: $runs"

rm -f empty.d88
"$d88fs" mkfs --fs fat12 --media 2HD-1.2M empty.d88
"$d88fs" mkdir empty.d88 SUB
for count in 1 100 400; do
  mkdir "small$count"
  for i in $(seq "$count"); do
    head -c 100 /dev/urandom >"small$count/F$i.BIN"
  done
  cp empty.d88 disk.d88
  put_count[$count]=$(instructions "$d88fs" put --to SUB disk.d88 "small$count"/*)
  rm_count[$count]=$(instructions "$d88fs" rm disk.d88 'SUB/*')
done
# Instructions a file: of the first hundred, and of the three hundred after.
per_file() { awk -v a="$1" -v b="$2" -v n="$3" 'BEGIN { printf "%d", (b - a) / n }'; }
put_early=$(per_file "${put_count[1]}" "${put_count[100]}" 99)
put_late=$(per_file "${put_count[100]}" "${put_count[400]}" 300)
rm_early=$(per_file "${rm_count[1]}" "${rm_count[100]}" 99)
rm_late=$(per_file "${rm_count[100]}" "${rm_count[400]}" 300)
printf '%-44s %12s %12s %8s\n' "" "files 2-100" "101-400" ratio
printf '%-44s %12s %12s %8s\n' "2HD-1.2M: put into a directory, a file" "$put_early" \
  "$put_late" "$(ratio "$put_late" "$put_early")"
printf '%-44s %12s %12s %8s\n' "2HD-1.2M: rm from a directory, a file" "$rm_early" \
  "$rm_late" "$(ratio "$rm_late" "$rm_early")"
if [ "$check" = yes ]; then
  awk -v a="$put_early" -v b="$put_late" -v c="$rm_early" -v d="$rm_late" 'BEGIN {
    if (b / a > 1.3) { print "put-vs-mcopy: a put costs more as the directory fills" > "/dev/stderr"; exit 1 }
    if (d / c > 1.3) { print "put-vs-mcopy: an rm costs more as the directory holds more" > "/dev/stderr"; exit 1 }
  }' || failed=yes
fi
[ "$failed" = no ]
