#!/usr/bin/env bash
# Records the fuzz_Session seed corpus: the test peer and the simulator's
# book in process, then verez-sim as a program, plain and with faults
# (trickled blocks, bad checksums, closes in the middle of an answer).
#   record_corpus.sh BUILD_DIR OUT_DIR
set -euo pipefail
build=$1 out=$2
work=$(mktemp -d)
trap 'rm -rf "$work"; [ -n "${sim:-}" ] && kill "$sim" 2>/dev/null || true' EXIT
mkdir -p "$out"
"$build/tests/verez_session_record" "$out" "$work/book.db"

record_sim() {  # record_sim PREFIX FAULT...
  local prefix=$1; shift
  local args=() f
  for f in "$@"; do args+=(--fault "$f"); done
  VEREZ_BASE_KEY=PX41LUMO "$build/verez-sim" --db "$work/$prefix.db" --listen 127.0.0.1:0 -q \
    ${args[@]+"${args[@]}"} > "$work/$prefix.out" &
  sim=$!
  for _ in $(seq 100); do grep -q listening "$work/$prefix.out" 2>/dev/null && break; sleep 0.05; done
  local port
  port=$(sed -n 's/^listening on .*:\([0-9]*\)$/\1/p' "$work/$prefix.out")
  "$build/tests/verez_session_record" "$out" --port "$port" "$prefix"
  kill "$sim"; wait "$sim" 2>/dev/null || true; sim=
}
record_sim sim
record_sim sim-trickle '*:trickle:1'
record_sim sim-checksum '*:checksum'
record_sim sim-close '*:close:700'
