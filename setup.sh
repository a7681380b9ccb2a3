#!/usr/bin/env bash
# Sets up a Debian machine with nothing but this clone, builds, and then
#   ./setup.sh demo      repairs a demo database and shows what changed
#   ./setup.sh test      runs every test
#   ./setup.sh package   makes the Debian package, checks it with lintian
#                        and prints its path as the last line
#   ./setup.sh fuzz      runs each fuzz target for its fixed number of inputs
# Installs only the Debian packages that are missing, as root or through
# sudo; nothing else is downloaded.
set -euo pipefail
cd "$(dirname "$0")"

usage() { echo "usage: $0 demo|test|package|fuzz" >&2; exit 2; }
(($# == 1)) || usage

# Building and the demo need the compiler, CMake with its make generator and
# SQLite; the tests add GoogleTest, the benchmark's test the sqlite3 shell
# and GNU time, and the manual pages' test groff. The package needs gzip for
# its manual pages, dpkg-shlibdeps (dpkg-dev) for its dependencies, lintian
# to check it, and man-db to read its pages once installed. The fuzz targets
# need clang with libFuzzer's runtime (libclang-rt-dev) and GoogleTest, whose
# test support and fake of the libraries they use.
packages=(g++ make cmake libsqlite3-dev)
case $1 in
  demo) ;;
  test) packages+=(libgtest-dev sqlite3 time groff-base) ;;
  package) packages+=(gzip dpkg-dev lintian man-db) ;;
  fuzz) packages+=(clang libclang-rt-dev libgtest-dev) ;;
  *) usage ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' \
    || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing the missing Debian packages: ${missing[*]}"
  as_root=()
  if ((EUID != 0)); then
    command -v sudo > /dev/null || {
      echo "$0: installing ${missing[*]} needs root: run as root or install sudo" >&2
      exit 1
    }
    as_root=(sudo)
  fi
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The presets need CMake 3.25 (Debian 12 has it).
version=$(cmake --version | sed -n '1s/^cmake version //p')
if [[ "$(printf '%s\n' 3.25 "$version" | sort -V | head -1)" != 3.25 ]]; then
  echo "$0: CMake $version is too old: the presets need 3.25 or newer" >&2
  exit 1
fi

# Build on every core (the presets cannot name the number of cores).
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

if [[ $1 != package ]]; then
  exec cmake --workflow --preset "$1"
fi

# The package preset builds in build-package/; a package left there by an
# earlier version must not be taken for this one.
rm -f build-package/quillstone_*.deb
cmake --workflow --preset package
debs=(build-package/quillstone_*.deb)
if ((${#debs[@]} != 1)) || [[ ! -f ${debs[0]} ]]; then
  echo "$0: expected one package in build-package/, found: ${debs[*]}" >&2
  exit 1
fi
deb=$(realpath "${debs[0]}")
lintian --fail-on error "$deb"
echo "$deb"
