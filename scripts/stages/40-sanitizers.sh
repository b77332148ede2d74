#!/usr/bin/env bash
# The CTest suite again under the sanitizers: once with AddressSanitizer and
# UndefinedBehaviorSanitizer (undefined behaviour fatal), once with
# ThreadSanitizer.  Each build is configured with nothing but the plain
# compiler flags; tests that cannot run under a sanitizer see it and skip
# themselves, saying why.  The Windows DLLs are not built here (they are
# tested by the main run), nor the benchmarks and examples.
#   40-sanitizers.sh [address|thread]   (both when none is named)
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=${VEREZ_JOBS:-$(( $(nproc) < 12 ? $(nproc) : 12 ))}
kinds=("$@")
[ ${#kinds[@]} -gt 0 ] || kinds=(address thread)

for kind in "${kinds[@]}"; do
  case $kind in
    address) flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined" ;;
    thread) flags="-fsanitize=thread" ;;
    *) echo "unknown sanitizer: $kind" >&2; exit 2 ;;
  esac
  dir=build/stages/sanitizer-$kind
  echo "-- $kind: $flags"
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DVEREZ_BUILD_BENCHMARKS=OFF -DVEREZ_BUILD_EXAMPLES=OFF \
    -DVEREZ_WINE=OFF >/dev/null
  cmake --build "$dir" -j "$jobs"
  # Leaks are the process's business at exit: the library keeps its
  # connection objects and the companion for the life of the process.
  (cd "$dir" && ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 \
     UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
     TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
     ctest --output-on-failure -j "$jobs" -E "Windows")
done
