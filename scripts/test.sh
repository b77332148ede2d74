#!/usr/bin/env bash
# Builds everything and runs the whole test suite: the CTest suite of the
# default build, then each further stage in scripts/stages/ in the order of
# its name (each stage is also a script that runs on its own).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
verez_install_deps --windows
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build
(cd build && ctest --output-on-failure -j "$(nproc)")
shopt -s nullglob
for stage in scripts/stages/*.sh; do
  echo "== stage $(basename "$stage" .sh)"
  bash "$stage"
done
