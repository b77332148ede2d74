#!/usr/bin/env bash
# The library as a user installs it: built and installed into a scratch
# prefix, then a host program (tests/consumer) built against the installed
# tree with pkg-config and with find_package(verez), and against the sources
# with add_subdirectory; then the same build installed to a prefix given
# only when installing, and with DESTDIR.  Each host must find the library,
# its companion and print the expected lines.  Last, the tools staged for
# /usr with the library in lib64 must find that library.
set -euo pipefail
cd "$(dirname "$0")/../.."
src=$(pwd)
work=$src/build/stages/install
prefix=$work/prefix
rm -rf "$work" && mkdir -p "$work"
jobs=$(( $(nproc) < 6 ? $(nproc) : 6 ))

cmake -S . -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$prefix" -DVEREZ_BUILD_TESTS=OFF -DVEREZ_BUILD_TOOLS=OFF >/dev/null
cmake --build "$work/build" -j "$jobs" --target verez du20rava >/dev/null
cmake --install "$work/build" >/dev/null
if [ -n "$(find "$prefix" -name DU20RAVA.DLL)" ]; then
  echo "the companion stand-in was installed without being asked for" >&2; exit 1
fi
cmake --install "$work/build" --component companion >/dev/null

version=$(sed -n 's/^project(verez VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
pc=$(find "$prefix" -name verez.pc)
export PKG_CONFIG_PATH=$(dirname "$pc")
libdir=$(pkg-config --variable=libdir verez)
soname=$(readelf -d "$libdir/libverez.so" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
[ "$soname" = libverez.so.0 ] || { echo "SONAME is '$soname'" >&2; exit 1; }
[ "$(readlink -f "$libdir/libverez.so.0")" = "$libdir/libverez.so.$version" ] ||
  { echo "libverez.so.0 does not lead to libverez.so.$version" >&2; exit 1; }

expected=$(printf 'verez %s\ncompanion loaded\nmoney -12.50' "$version")
check() {  # check NAME PROGRAM: runs a host in a directory of its own
  mkdir -p "$work/run-$1"
  local out
  out=$(cd "$work/run-$1" && "$2")
  if [ "$out" != "$expected" ]; then
    printf '%s printed:\n%s\nexpected:\n%s\n' "$1" "$out" "$expected" >&2
    exit 1
  fi
  echo "ok: host built with $1"
}

# pkg-config, with the run path that a prefix outside the system's needs.
cc -std=c99 -Wall -Wextra -pedantic -Werror tests/consumer/host.c -o "$work/host-pkg-config" \
  $(pkg-config --cflags --libs verez) -Wl,-rpath,"$(pkg-config --variable=libdir verez)"
check pkg-config "$work/host-pkg-config"

cmake -S tests/consumer -B "$work/find-package" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/find-package" >/dev/null
check find_package "$work/find-package/host"

cmake -S tests/consumer -B "$work/add-subdirectory" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DVEREZ_SOURCE_DIR="$src" >/dev/null
cmake --build "$work/add-subdirectory" -j "$jobs" --target host du20rava >/dev/null
cp "$work/add-subdirectory/verez/companion/DU20RAVA.DLL" "$work/add-subdirectory/verez/"
check add_subdirectory "$work/add-subdirectory/host"

# The same build installed to a prefix given only when installing (cmake
# --install --prefix), also as a path relative to the current directory,
# and staged with DESTDIR: verez.pc names the absolute prefix that the tree
# is installed to, never DESTDIR, and a host builds against the moved tree
# alone.
moved=$work/moved
cmake --install "$work/build" --prefix "$moved" >/dev/null
cmake --install "$work/build" --prefix "$moved" --component companion >/dev/null
(cd "$work" && cmake --install build --prefix relative >/dev/null)
DESTDIR=$work/destdir cmake --install "$work/build" >/dev/null
rm -rf "$prefix"
pc_prefix() { PKG_CONFIG_PATH=$(dirname "$(find "$1" -name verez.pc)") pkg-config --variable=prefix verez; }
for tree in "$moved:$moved" "$work/relative:$work/relative" "$work/destdir$prefix:$prefix"; do
  got=$(pc_prefix "${tree%%:*}")
  [ "$got" = "${tree#*:}" ] ||
    { echo "verez.pc installed in ${tree%%:*} says prefix=$got, not ${tree#*:}" >&2; exit 1; }
done
export PKG_CONFIG_PATH=$(dirname "$(find "$moved" -name verez.pc)")
cc -std=c99 -Wall -Wextra -pedantic -Werror tests/consumer/host.c -o "$work/host-moved" \
  $(pkg-config --cflags --libs verez) -Wl,-rpath,"$(pkg-config --variable=libdir verez)"
check "pkg-config from a prefix given at install time" "$work/host-moved"

# The tools installed with the library in a directory that the loader does
# not search, lib64 below /usr on a multiarch system, staged with DESTDIR as
# a distribution stages it: they find the library of their own tree through
# their run path.  (Where the loader searches /usr/lib64 there is nothing to
# check.)
if ! ld.so --help 2>/dev/null | grep -q '^ */usr/lib64 (system search path)$'; then
  cmake -S . -B "$work/build-lib64" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEREZ_BUILD_TESTS=OFF \
    -DVEREZ_BUILD_EXAMPLES=OFF -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_LIBDIR=lib64 >/dev/null
  cmake --build "$work/build-lib64" -j "$jobs" --target verez verez_cli verez-sim >/dev/null
  stage=$work/lib64-destdir
  for c in runtime tools; do
    DESTDIR=$stage cmake --install "$work/build-lib64" --component $c >/dev/null
  done
  lib=$(ldd "$stage/usr/bin/verez" | sed -n 's/^\tlibverez\.so\.0 => \(.*\) (.*/\1/p')
  if [ "$(readlink -f "$lib")" != "$(readlink -f "$stage/usr/lib64/libverez.so.0")" ] ||
     [ "$("$stage/usr/bin/verez" --version)" != "verez $version" ]; then
    echo "verez installed in /usr/bin does not find libverez.so.0 of /usr/lib64:" >&2
    ldd "$stage/usr/bin/verez" >&2; exit 1
  fi
  echo "ok: the tools find the library in /usr/lib64"
fi
