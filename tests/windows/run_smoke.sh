#!/usr/bin/env bash
# Builds a Windows DLL with mingw-w64, packs it with CPack as the user gets
# it (a zip with the DLL, its import libraries and module-definition file,
# the headers and the companion stand-in), and runs the smoke program and
# the host that loads and unloads the DLL again and again (reload.c), and
# several threads with a connection each (threads.c), under
# Wine with the DLLs from that zip, against a loopback server running
# natively; and the bounded waits (bounded.c) against the misbehaving
# servers of HOSTILE_SERVER; and the record session (records.c), built
# for Linux as RECORDS_HOST and for Windows here, both against the peer
# server playing the answers that RECORD_SCRIPT writes: the two files of
# records must be equal byte for byte.
#   run_smoke.sh SOURCE_DIR WORK_DIR PEER_SERVER [TOOLCHAIN [HOSTILE_SERVER
#                [RECORDS_HOST RECORD_SCRIPT]]]
# TOOLCHAIN is cmake/mingw-i686.cmake (the default) or cmake/mingw-x86_64.cmake.
set -euo pipefail
src=$1 work=$2 peer=$3 toolchain=${4:-$1/cmake/mingw-i686.cmake} hostile=${5:-}
records_host=${6:-} record_script=${7:-}
mkdir -p "$work"
cmake -S "$src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DVEREZ_WINDOWS_SMOKE=ON >/dev/null
cmake --build "$work/build" --target verez du20rava verez_smoke verez_reload verez_plant \
  du20rava_planted verez_bounded verez_threads verez_records

# The zip, and what a user finds in it.
rm -rf "$work/zip" && mkdir -p "$work/zip"
(cd "$work/build" && cpack -G ZIP -B "$work/zip" >/dev/null)
zip=$(ls "$work"/zip/verez-*.zip)
(cd "$work/zip" && cmake -E tar xf "$zip")
package=${zip%.zip}
for f in bin/verez.dll bin/DU20RAVA.DLL include/verez/verez.h include/verez/version.h \
         lib/libverez.dll.a lib/verez.lib lib/verez.def lib/pkgconfig/verez.pc \
         lib/cmake/verez/verezConfig.cmake; do
  [ -f "$package/$f" ] || { echo "$(basename "$zip") has no $f" >&2; exit 1; }
done
# Its verez.pc finds the unpacked tree wherever it is.
includedir=$(PKG_CONFIG_LIBDIR="$package/lib/pkgconfig" pkg-config --variable=includedir verez)
[ -f "$includedir/verez/verez.h" ] || { echo "verez.pc gives the include directory $includedir" >&2; exit 1; }
echo "$(basename "$zip"): DLL, import libraries, module-definition file, headers, companion"

run="$work/run"
rm -rf "$run" && mkdir -p "$run"
cp "$package/bin/verez.dll" "$package/bin/DU20RAVA.DLL" "$work/build/verez_smoke.exe" \
   "$work/build/verez_reload.exe" "$work/build/verez_bounded.exe" \
   "$work/build/verez_threads.exe" "$work/build/verez_records.exe" "$run/"

"$peer" --port-file "$run/port" --seconds 300 &
server=$!
hostile_server=
records_server=
trap 'kill $server $hostile_server $records_server 2>/dev/null || true' EXIT
if [ -n "$hostile" ]; then
  "$hostile" --port-file "$run/hostile-ports" --seconds 300 &
  hostile_server=$!
fi
for _ in $(seq 100); do [ -s "$run/port" ] && break; sleep 0.1; done
port=$(cat "$run/port")

export WINEPREFIX="$work/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# A prefix is made whole before it is used: wineboot, then wait for the
# wine server to finish.  One left half-made (a run cut short while it was
# being created) has no marker and is made again.
if [ ! -f "$WINEPREFIX/.verez-ready" ]; then
  rm -rf "$WINEPREFIX"
  wineboot --init >/dev/null 2>&1 || true
  wineserver -w
  touch "$WINEPREFIX/.verez-ready"
fi
export VEREZ_BASE_KEY=PX41LUMO
cd "$run"
wine verez_smoke.exe "$port"
wine verez_reload.exe
wine verez_threads.exe "$port"
if [ -n "$hostile" ]; then
  for _ in $(seq 100); do [ -s hostile-ports ] && break; sleep 0.1; done
  wine verez_bounded.exe
fi

# The records of one fixed session, from the shared object and from the DLL.
if [ -n "$records_host" ]; then
  "$record_script" "$run/records.script"
  "$peer" --port-file "$run/records-port" --seconds 300 --script "$run/records.script" &
  records_server=$!
  for _ in $(seq 100); do [ -s "$run/records-port" ] && break; sleep 0.1; done
  records_port=$(cat "$run/records-port")
  mkdir -p "$run/linux"
  (cd "$run/linux" && "$records_host" "$records_port" "$run/records-linux.hex")
  wine verez_records.exe "$records_port" records-windows.hex
  if cmp -s records-linux.hex records-windows.hex; then
    echo "records: $(wc -l < records-windows.hex) records equal to the shared object's"
  else
    echo "records that differ from the shared object's (label, result, size, bytes):" >&2
    diff records-linux.hex records-windows.hex | head -40 >&2
    exit 1
  fi
fi

# A planted DU20RAVA.DLL in the current directory and in a folder on PATH;
# the program, verez.dll and the genuine companion each in a folder of
# their own.  The companion is looked for beside the program and beside
# verez.dll only.
failed=0
for beside in none library program; do
  plant="$work/plant-$beside"
  rm -rf "$plant" && mkdir -p "$plant/program" "$plant/library" "$plant/current" "$plant/path"
  cp "$work/build/verez_plant.exe" "$plant/program/"
  cp "$package/bin/verez.dll" "$plant/library/"
  cp "$work/build/planted/DU20RAVA.DLL" "$plant/current/"
  cp "$work/build/planted/DU20RAVA.DLL" "$plant/path/"
  [ "$beside" = none ] || cp "$package/bin/DU20RAVA.DLL" "$plant/$beside/"
  echo "planted DU20RAVA.DLL, the genuine one beside: $beside"
  (cd "$plant/current" &&
   wine "$plant/program/verez_plant.exe" "$(winepath -w "$plant/library/verez.dll")" \
     "$(winepath -w "$plant/path")" "$beside") || failed=1
done
exit $failed
