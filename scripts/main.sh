#!/usr/bin/env bash
# Builds the library and the companion stand-in and says where they are.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
verez_install_deps
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --target verez du20rava
echo "library:   $(pwd)/build/libverez.so"
echo "companion: $(pwd)/build/companion/DU20RAVA.DLL"
echo "header:    $(pwd)/include/verez/verez.h"
