#!/usr/bin/env bash
# Runs an example against a simulator with a new book and compares what it
# prints (GBK, turned into UTF-8 with iconv) with the expected output, in
# which PORT stands for the simulator's port.
#   run_against_simulator.sh VEREZ_SIM EXAMPLE EXPECTED WORK_DIR
# An EXPECTED whose first line begins with "=== " is a table of runs, one
# section each: "=== OPTIONS" gives the simulator's options for the run (a
# fault, say), then come what the example prints on standard output, a
# line "--- stderr", what it prints on standard error, and "--- exit N"
# with its exit status.  Otherwise EXPECTED is the standard output of one
# run on a simulator without options, which must exit 0.
set -euo pipefail
sim=$1 example=$2 expected=$3 work=$4
rm -rf "$work" && mkdir -p "$work" && cd "$work"
export VEREZ_BASE_KEY=${VEREZ_BASE_KEY:-PX41LUMO}

# run N [SIM_OPTION...]: runs the example once, in run-N, on a new book;
# leaves its outputs in run-N/out.txt and run-N/err.txt and its exit status
# in $status.
sim_pid=
trap '[ -z "$sim_pid" ] || kill "$sim_pid" 2>/dev/null || true' EXIT
run() {
  local dir=run-$1 port
  shift
  mkdir "$dir"
  "$sim" --db "$dir/book.db" --listen 127.0.0.1:0 -q "$@" > "$dir/sim.out" 2>&1 &
  sim_pid=$!
  for _ in $(seq 100); do grep -q '^listening on ' "$dir/sim.out" && break; sleep 0.1; done
  port=$(sed -n '1s/^listening on .*:\([0-9]*\)$/\1/p' "$dir/sim.out")
  [ -n "$port" ] || { echo "the simulator did not start:" >&2; cat "$dir/sim.out" >&2; exit 1; }
  status=0
  (cd "$dir" && "$example" 127.0.0.1 "$port" > out.gbk 2> err.gbk) || status=$?
  kill "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
  sim_pid=
  for stream in out err; do
    iconv -f GBK -t UTF-8 "$dir/$stream.gbk" | sed "s/127\.0\.0\.1:$port/127.0.0.1:PORT/" \
      > "$dir/$stream.txt"
  done
}

if ! head -n 1 "$expected" | grep -q '^=== '; then
  run 0
  cat run-0/err.txt >&2
  diff -u "$expected" run-0/out.txt
  [ "$status" -eq 0 ] || { echo "the example exited with $status" >&2; exit 1; }
  exit 0
fi

n=0
: > got.txt
while IFS= read -r options; do
  n=$((n + 1))
  # Word splitting of the options is intended: "--fault 130:close".
  # shellcheck disable=SC2086
  run "$n" ${options#=== }
  { echo "$options"; cat "run-$n/out.txt"; echo "--- stderr"; cat "run-$n/err.txt"
    echo "--- exit $status"; } >> got.txt
done < <(grep '^=== ' "$expected")
diff -u "$expected" got.txt
