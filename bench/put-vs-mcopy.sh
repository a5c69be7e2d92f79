#!/usr/bin/env bash
# Measures d88fs put and rm: 40 files (about 650 KB) put onto an empty 1.2M
# FAT12 disk and removed again, against mcopy and mdel of the same files on
# the flat image, as instructions under callgrind and median wall time. Two
# layouts are called 1.2M: the 2HD of 80 x 2 x 15 sectors of 512 bytes, and
# the PC-98's of 77 x 2 x 8 sectors of 1,024 bytes; each is measured.
# d88fs's count holds the whole transaction: the disk read, the change, the
# image written again, read back and checked.
# Usage: bench/put-vs-mcopy.sh [--check] [BUILD_DIR] [RUNS]   (default build/bench, 7)
# With --check it fails when put or rm takes more than 1.5 times the
# instructions of mcopy or mdel on either layout.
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
[ "$failed" = no ]
