#!/usr/bin/env bash
# Builds the 32-bit Windows DLL with mingw-w64 and runs the smoke program
# under Wine against a loopback server running natively.
#   run_smoke.sh SOURCE_DIR WORK_DIR PEER_SERVER
set -euo pipefail
src=$1 work=$2 peer=$3
mkdir -p "$work"
cmake -S "$src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-i686.cmake" -DVEREZ_WINDOWS_SMOKE=ON >/dev/null
cmake --build "$work/build" --target verez du20rava verez_smoke
run="$work/run"
rm -rf "$run" && mkdir -p "$run"
cp "$work/build/verez.dll" "$work/build/companion/DU20RAVA.DLL" "$work/build/verez_smoke.exe" "$run/"

"$peer" --port-file "$run/port" --seconds 300 &
server=$!
trap 'kill $server 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -s "$run/port" ] && break; sleep 0.1; done
port=$(cat "$run/port")

export WINEPREFIX="$work/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export VEREZ_BASE_KEY=PX41LUMO
cd "$run"
wine verez_smoke.exe "$port"
