#!/usr/bin/env bash
# Measures d88ls on a collection: 1,000 generated 2D images checked in one
# call (d88ls --check --json) against cat of the same files to /dev/null,
# with the page cache warm, as the median wall time of several runs; the
# same for a mix of 1,000 that stands for real collections (plain 2D disks
# beside multi-disk images, a disk of 32,560 data-less records, FM Towns
# FAT12 data disks, MZ disks whose second side's IDs say head 0, blank and
# unformatted disks: bench/make_collection_images.cpp); the listing of the
# worst chain image (bench/make_chain_image.cpp); the peak memory and the
# instructions a record of --json for one track of 65,535 records; the size
# of the --html page for the collection; the output of every mode for 64
# disks whose counts promise more than each holds, against the file's size,
# with peak memory; and the peak memory of one page for 40 chain images.
# Usage: bench/collection.sh [--check] [BUILD_DIR] [RUNS]   (default build/bench, 7)
# With --check it fails when the check takes more than 2 times cat's time,
# or that of the mix more than 1.2 times, or the chain image takes a second
# or more to list and check, or --json of the long track needs 12 MB or
# more, or the page is 20 MB or more, or any output for the 64 disks is
# over 5 times the file, or the page for 40 chain images needs 64 MB or
# more.
set -euo pipefail
. "$(dirname "$0")/measure.sh"

read_arguments 7 "$@"
d88ls=$(realpath "$build/tools/d88ls")
maker=$(realpath "$build/tests/make-sample-image")
chain_maker=$(realpath "$build/bench/make-chain-image")
kinds_maker=$(realpath "$build/bench/make-collection-images")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/images"
"$maker" "$work/images/0000.d88"
for i in $(seq 1 999); do
  cp "$work/images/0000.d88" "$work/images/$(printf %04d "$i").d88"
done
"$chain_maker" "$work/chain.d88"
"$chain_maker" --disks "$work/disks.d88"
"$chain_maker" --long-track "$work/long-track.d88"

# The mix: of 1,000 images, 550 plain 2D disks, 149 FM Towns and 150
# MZ disks, 49 of four disks, 50 blank and 50 unformatted disks, and one
# disk of data-less records beside a plain one.
mkdir "$work/kinds" "$work/mix"
"$kinds_maker" "$work/kinds"
mix_image() { cp "$1" "$work/mix/$(printf %04d "$2").d88"; }
for i in $(seq 0 999); do
  case $((i % 20)) in
    0 | 1 | 2) kind=towns ;;
    3 | 4 | 5) kind=mz ;;
    6) kind=multi-disk ;;
    7) kind=blank ;;
    8) kind=unformatted ;;
    *) kind=plain ;;
  esac
  [ "$i" -eq 0 ] && kind=zero-records
  if [ "$kind" = plain ]; then
    mix_image "$work/images/0000.d88" "$i"
  else
    mix_image "$work/kinds/$kind.d88" "$i"
  fi
done

# Median wall times of d88ls --check --json and of cat, in paired runs,
# over the images of the directory: "D88LS_US CAT_US".
time_against_cat() {
  cd "$1"
  cat -- *.d88 >/dev/null  # warm the page cache
  : >"$work/d88ls.times"
  : >"$work/cat.times"
  for _ in $(seq "$runs"); do
    timed "$d88ls" --check --json -- *.d88 >>"$work/d88ls.times"
    timed cat -- *.d88 >>"$work/cat.times"
  done
  echo "$(median <"$work/d88ls.times") $(median <"$work/cat.times")"
}

cd "$work/images"
"$d88ls" --check --json -- *.d88 >"$work/check.jsonl" || {
  echo "collection: the generated images are not sound" >&2; exit 1; }
[ "$(wc -l <"$work/check.jsonl")" -eq 1000 ] || { echo "collection: not 1000 documents" >&2; exit 1; }
read -r d88ls_wall cat_wall < <(time_against_cat "$work/images")
read -r mix_wall mix_cat_wall < <(time_against_cat "$work/mix")
cd "$work/images"
"$d88ls" --html -- *.d88 >"$work/page.html"
html_bytes=$(stat -c %s "$work/page.html")
html_wall=$(timed "$d88ls" --html -- *.d88)

: >"$work/chain.times"
for _ in $(seq "$runs"); do
  timed "$d88ls" "$work/chain.d88" >>"$work/chain.times"
  timed "$d88ls" --check --json "$work/chain.d88" >>"$work/chain.times"
done
chain_wall=$(sort -n "$work/chain.times" | tail -n 1)
chain_output=$("$d88ls" "$work/chain.d88" | wc -c)

# Peak resident memory in KiB of one run, its output kept in $work/out.
peak_kib() {
  /usr/bin/time -f %M -o "$work/peak" "$@" >"$work/out" 2>/dev/null || true
  tail -n 1 "$work/peak"
}
disks_size=$(stat -c %s "$work/disks.d88")
worst_ratio=0
disk_lines=()
for mode in text json html; do
  case $mode in
    text) options=() ;;
    json) options=(--json) ;;
    html) options=(--html) ;;
  esac
  peak=$(peak_kib "$d88ls" "${options[@]}" "$work/disks.d88")
  bytes=$(stat -c %s "$work/out")
  r=$(ratio "$bytes" "$disks_size")
  worst_ratio=$(awk -v a="$worst_ratio" -v b="$r" 'BEGIN { print (b > a) ? b : a }')
  disk_lines+=("$(printf '%-44s %10s' "64 past-disk disks, $mode: output / file, peak KiB" "$r, $peak")")
done
for i in $(seq 1 40); do
  cp "$work/chain.d88" "$work/chain-$i.d88"
done
page_peak=$(peak_kib "$d88ls" --html "$work"/chain-*.d88)
page_bytes=$(stat -c %s "$work/out")
long_peak=$(peak_kib "$d88ls" --json "$work/long-track.d88")
long_records=65535
long_instructions=""
if command -v valgrind >/dev/null; then
  long_instructions=$(( $(instructions "$d88ls" --json "$work/long-track.d88") / long_records ))
fi

printf '%-44s %10s\n' "d88ls --check --json, 1,000 images (us)" "$d88ls_wall"
printf '%-44s %10s\n' "cat of the same files (us)" "$cat_wall"
printf '%-44s %10s\n' "ratio" "$(ratio "$d88ls_wall" "$cat_wall")"
printf '%-44s %10s\n' "the mix: d88ls --check --json (us)" "$mix_wall"
printf '%-44s %10s\n' "the mix: cat (us)" "$mix_cat_wall"
printf '%-44s %10s\n' "the mix: ratio" "$(ratio "$mix_wall" "$mix_cat_wall")"
printf '%-44s %10s\n' "d88ls --html, 1,000 images: page bytes" "$html_bytes"
printf '%-44s %10s\n' "d88ls --html, 1,000 images (us)" "$html_wall"
printf '%-44s %10s\n' "chain image, slowest listing or check (us)" "$chain_wall"
printf '%-44s %10s\n' "chain image: bytes of file / of listing" "$(stat -c %s "$work/chain.d88") / $chain_output"
printf '%s\n' "${disk_lines[@]}"
printf '%-44s %10s\n' "64 past-disk disks: file bytes" "$disks_size"
printf '%-44s %10s\n' "--html, 40 chain images: page bytes, peak KiB" "$page_bytes, $page_peak"
printf '%-44s %10s\n' "--json, 65,535 records: peak KiB" "$long_peak"
printf '%-44s %10s\n' "--json, 65,535 records: instructions a record" "${long_instructions:-no valgrind}"
echo "runs: $runs each, median"

if [ "$check" = yes ]; then
  awk -v a="$d88ls_wall" -v b="$cat_wall" -v chain="$chain_wall" -v page="$html_bytes" \
      -v disks="$worst_ratio" -v memory="$page_peak" -v mix="$mix_wall" -v mix_cat="$mix_cat_wall" \
      -v long="$long_peak" 'BEGIN {
    if (a / b > 2.0) { print "collection: d88ls takes more than 2 times cat" > "/dev/stderr"; exit 1 }
    if (mix / mix_cat > 1.2) { print "collection: the mix takes more than 1.2 times cat" > "/dev/stderr"; exit 1 }
    if (long >= 12 * 1024) { print "collection: --json of the long track needs 12 MB or more" > "/dev/stderr"; exit 1 }
    if (chain >= 1000000) { print "collection: the chain image takes a second or more" > "/dev/stderr"; exit 1 }
    if (page >= 20 * 1048576) { print "collection: the page for 1,000 images is 20 MB or more" > "/dev/stderr"; exit 1 }
    if (disks > 5) { print "collection: an output for the 64 disks is over 5 times the file" > "/dev/stderr"; exit 1 }
    if (memory >= 65536) { print "collection: the page for 40 chain images needs 64 MB or more" > "/dev/stderr"; exit 1 }
  }'
fi
