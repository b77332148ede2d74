#!/usr/bin/env bash
# Runs an example against a simulator with a new book and compares what it
# prints (GBK, turned into UTF-8 with iconv) with the expected output, in
# which PORT stands for the simulator's port.
#   run_against_simulator.sh VEREZ_SIM EXAMPLE EXPECTED WORK_DIR
set -euo pipefail
sim=$1 example=$2 expected=$3 work=$4
rm -rf "$work" && mkdir -p "$work" && cd "$work"
export VEREZ_BASE_KEY=${VEREZ_BASE_KEY:-PX41LUMO}
"$sim" --db book.db --listen 127.0.0.1:0 -q > sim.out 2>&1 &
sim_pid=$!
trap 'kill $sim_pid 2>/dev/null || true' EXIT
for _ in $(seq 100); do grep -q '^listening on ' sim.out && break; sleep 0.1; done
port=$(sed -n '1s/^listening on .*:\([0-9]*\)$/\1/p' sim.out)
[ -n "$port" ] || { echo "the simulator did not start:" >&2; cat sim.out >&2; exit 1; }
"$example" 127.0.0.1 "$port" > out.gbk
iconv -f GBK -t UTF-8 out.gbk | sed "s/127\.0\.0\.1:$port/127.0.0.1:PORT/" > out.txt
diff -u "$expected" out.txt
