#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when any is
# missing: the README's lines run it, and so does CI, with --ci for the
# fuzzing, benchmark, browser and packaging tools as well.
set -euo pipefail

packages=(cmake g++ libgtest-dev nlohmann-json3-dev rapidjson-dev pkgconf libxml2-dev libpng-dev mame-tools mtools dosfstools cpmtools libdsk-utils)
if [ "${1:-}" = --ci ]; then
  packages+=(clang-format clang libclang-rt-14-dev libbenchmark-dev valgrind strace chromium lintian dpkg-dev man-db)
fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed' || missing+=("$package")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
"${as_root[@]}" apt-get update
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
