#!/bin/sh
# Line and branch coverage of the fuzz targets over their corpora.
#   tests/fuzz/coverage.sh BUILD OUT
# BUILD is a VEREZ_FUZZ=ON build with source-based coverage:
#   CC=clang CXX=clang++ cmake -S . -B BUILD -G Ninja -DVEREZ_FUZZ=ON \
#     -DCMAKE_C_FLAGS="-fprofile-instr-generate -fcoverage-mapping -fsanitize=fuzzer-no-link" \
#     -DCMAKE_CXX_FLAGS="-fprofile-instr-generate -fcoverage-mapping -fsanitize=fuzzer-no-link"
#   cmake --build BUILD --target fuzz_Session fuzz_AnswerStream fuzz_RequestPayload \
#     fuzz_MoneyText fuzz_Simulator fuzz_Settings fuzz_SimulatorFaults fuzz_SimulatorNet fuzz_CliInput \
#     fuzz_CliConnected
# Each target runs every input of its corpus once (the three without a
# corpus run a fixed number of inputs from a fixed seed); OUT gets
# report.txt (per file), layers.txt (per layer) and html/.
set -eu
build=$(cd "$1" && pwd)
out=$2
src=$(cd "$(dirname "$0")/../.." && pwd)
corpus=$src/tests/fuzz/corpus
mkdir -p "$out/prof"
rm -f "$out"/prof/*.profraw
run() {  # name binary args...
  name=$1; bin=$2; shift 2
  LLVM_PROFILE_FILE="$out/prof/$name-%p.profraw" "$bin" "$@" >"$out/$name.log" 2>&1 ||
    { echo "$name failed, see $out/$name.log" >&2; exit 1; }
}
t=$build/tests
run session "$t/fuzz_Session" -runs=0 "$corpus/session"
run sim "$t/fuzz_Simulator" -runs=0 "$corpus/sim"
run net "$t/fuzz_SimulatorNet" -runs=0 "$corpus/net"
run settings "$t/fuzz_Settings" -runs=0 "$corpus/settings"
run faults "$t/fuzz_SimulatorFaults" -runs=0 "$corpus/faults"
run cli "$build/cli/tests/fuzz_CliInput" -runs=0 "$corpus/cli"
# The connected CLI target loads the companion library.
LD_LIBRARY_PATH="$build/companion${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export LD_LIBRARY_PATH
run cli-connected "$build/cli/tests/fuzz_CliConnected" -runs=0 "$corpus/cli-connected"
for small in AnswerStream RequestPayload MoneyText; do
  run "$small" "$t/fuzz_$small" -seed=1 -runs=100000
done
llvm-profdata merge -sparse "$out"/prof/*.profraw -o "$out/all.profdata"
objects="$t/fuzz_Session"
for b in "$t/fuzz_Simulator" "$t/fuzz_SimulatorNet" "$t/fuzz_Settings" \
         "$t/fuzz_SimulatorFaults" "$build/cli/tests/fuzz_CliInput" \
         "$build/cli/tests/fuzz_CliConnected" "$t/fuzz_AnswerStream"; do
  objects="$objects -object=$b"
done
paths="$src/src/verez $src/src/platform/posix $src/src/platform/platform.h $src/server $src/cli/src"
# shellcheck disable=SC2086
llvm-cov report $objects -instr-profile="$out/all.profdata" $paths >"$out/report.txt"
# shellcheck disable=SC2086
llvm-cov show $objects -instr-profile="$out/all.profdata" -format=html -output-dir="$out/html" \
  -show-branches=count $paths
# Per layer: lines and branches summed over the files under each folder.
awk '
  $1 ~ /^(src|server|cli)\// { n = split($1, p, "/"); layer = p[1] "/" p[2]; if (p[1] == "server" && n > 3) layer = layer "/" p[3]
    L[layer] += $8; Lm[layer] += $9; B[layer] += $11; Bm[layer] += $12 }
  END {
    for (l in L) printf "%-22s %6d/%-6d %5.1f%% %6d/%-6d %5.1f%%\n", l, L[l]-Lm[l], L[l],
      100*(L[l]-Lm[l])/L[l], B[l]-Bm[l], B[l], B[l] ? 100*(B[l]-Bm[l])/B[l] : 0 }' \
  "$out/report.txt" | sort >"$out/layers.txt"
sed -i '1i layer                  lines                branches' "$out/layers.txt"
cat "$out/layers.txt"
