#!/usr/bin/env bash
# The Debian packages: built with CPack (libverez0, libverez-dev,
# verez-companion-standin, and verez-tools once the tools exist), installed
# with apt as a user installs them, and a host program (tests/consumer)
# built against the system installation with pkg-config and with
# find_package(verez), and the walkthrough against the packaged simulator.
# The packages are removed again at the end.
# Installing needs root; as another user only the packages' contents are
# checked.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
work=$root/build/stages/deb
rm -rf "$work" && mkdir -p "$work"
jobs=$(( $(nproc) < 6 ? $(nproc) : 6 ))
version=$(sed -n 's/^project(verez VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

cmake -S . -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DVEREZ_BUILD_TESTS=OFF -DVEREZ_BUILD_EXAMPLES=OFF >/dev/null
cmake --build "$work/build" -j "$jobs" >/dev/null
(cd "$work/build" && cpack -G DEB -B "$work/debs" >/dev/null 2>&1) ||
  (cd "$work/build" && cpack -G DEB -B "$work/debs")
cd "$work/debs"
arch=$(dpkg --print-architecture)
debs=()
for p in libverez0 libverez-dev verez-companion-standin verez-tools; do
  f=${p}_${version}_${arch}.deb
  if [ -f "$f" ]; then debs+=("./$f"); elif [ $p != verez-tools ]; then
    echo "missing package $f" >&2; exit 1
  fi
done
# (Whole listings, then grep: grep -q ending a pipe early would kill dpkg-deb.)
runtime=$(dpkg-deb -c "libverez0_${version}_${arch}.deb")
devel=$(dpkg-deb -c "libverez-dev_${version}_${arch}.deb")
grep -q "libverez.so.0 -> libverez.so.$version" <<<"$runtime"
grep -q '/usr/include/verez/verez.h' <<<"$devel"
grep -q "libverez0 (= $version)" <<<"$(dpkg-deb -f "libverez-dev_${version}_${arch}.deb" Depends)"
# Each package says in its own synopsis (the Description's first line) what
# it is, and the -dev package's verez.pc leads to the files it ships (the
# link libverez.so, to the runtime package's file, among them).
synopses=$(for d in "${debs[@]}"; do dpkg-deb -f "$d" Description | sed -n 1p; done)
if [ "$(sort -u <<<"$synopses" | wc -l)" -ne ${#debs[@]} ]; then
  printf 'packages share a synopsis:\n%s\n' "$synopses" >&2; exit 1
fi
dev=$work/libverez-dev
dpkg-deb -x "libverez-dev_${version}_${arch}.deb" "$dev"
pc_dir=$(dirname "$(find "$dev" -name verez.pc)")
for v in includedir:verez/verez.h libdir:libverez.so; do
  dir=$(PKG_CONFIG_LIBDIR=$pc_dir pkg-config --variable="${v%%:*}" verez)
  f=$dev$dir/${v#*:}
  [ -e "$f" ] || [ -L "$f" ] || { echo "verez.pc: ${v%%:*}=$dir has no ${v#*:}" >&2; exit 1; }
done
echo "ok: packages ${debs[*]}"

if [ "$(id -u)" -ne 0 ]; then
  echo "not root: the packages are not installed"
  exit 0
fi
names=()
for d in "${debs[@]}"; do names+=("$(dpkg-deb -f "$d" Package)"); done
apt_get() { DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 -y -qq "$@"; }
trap 'apt_get purge "${names[@]}" >/dev/null 2>&1' EXIT
apt_get install "${debs[@]}" >/dev/null
echo "ok: installed ${names[*]}"

expected=$(printf 'verez %s\ncompanion loaded\nmoney -12.50' "$version")
check() {  # check NAME PROGRAM
  local out
  out=$(cd "$work" && "$1")
  [ "$out" = "$expected" ] || { printf '%s printed:\n%s\n' "$1" "$out" >&2; exit 1; }
  echo "ok: $2"
}
consumer=$root/tests/consumer
cc -std=c99 -Wall -Wextra -pedantic -Werror "$consumer/host.c" -o "$work/host-pkg-config" \
  $(pkg-config --cflags --libs verez)
check "$work/host-pkg-config" "host built with pkg-config against the packages"
cmake -S "$consumer" -B "$work/find-package" -G Ninja >/dev/null
cmake --build "$work/find-package" >/dev/null
check "$work/find-package/host" "host built with find_package against the packages"
if [[ " ${names[*]} " == *" verez-tools "* ]]; then
  tools=$(dpkg -L verez-tools | grep '^/usr/bin/.')
  for tool in $tools; do
    if ldd "$tool" | grep -q 'not found'; then
      echo "$tool misses libraries:" >&2; ldd "$tool" >&2; exit 1
    fi
  done
  echo "ok: the tools find their libraries:" $tools
  # The walkthrough, built against the packages, with the packaged simulator.
  cc -std=c99 -Wall -Wextra -pedantic -Werror "$root/examples/walkthrough.c" \
    -o "$work/walkthrough" $(pkg-config --cflags --libs verez)
  "$root/examples/run_against_simulator.sh" /usr/bin/verez-sim "$work/walkthrough" \
    "$root/examples/walkthrough.expected" "$work/walkthrough-run"
  echo "ok: the walkthrough against the packaged simulator"
fi
