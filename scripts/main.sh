#!/usr/bin/env bash
# The main job: builds the library, the simulator and the command-line host,
# starts the simulator on a free port with its book in build/data, and runs
# a counter session through `verez`: the funds, a password check, a
# purchase, the orders, a cancellation, the settlement, holdings and trades,
# and a bank transfer with its polling.  Each step prints its table; the
# simulator is stopped at the end.
#
#   ./scripts/main.sh          the whole session, nothing left running
#   ./scripts/main.sh --keep   the same, then leaves the simulator running
#                              and prints its address
#
# It needs no setting: the simulator and the CLI get the same demo base key
# from a settings file in the data folder, and every VEREZ_* variable of the
# caller's environment is set aside.  Nothing is asked; it runs without a
# terminal.  One session at a time: while another one, or the simulator
# that it keeps, uses build/data, a run refuses to start and says which.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

keep=0
for arg in "$@"; do
  case "$arg" in
    --keep) keep=1 ;;
    -h|--help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) echo "main.sh: unknown option $arg (try --help)" >&2; exit 2 ;;
  esac
done

for name in $(compgen -e | grep '^VEREZ_' || true); do unset "$name"; done

# One session at a time in a checkout: the build folder, the book and the
# settings file are shared, and a second session would delete the book and
# redirect the settings of the first one.  The lock is an flock on
# descriptor 9, held by this run and by the simulator it starts (which
# inherits the descriptor), so that a simulator kept with --keep holds the
# data folder for as long as it runs.  The file names the holders.
data="$root/build/data"
mkdir -p "$data"
lock="$data/main.lock"
exec 9>>"$lock"
if ! flock -n 9; then
  echo "main.sh: $data is in use by another session ($(cat "$lock" 2>/dev/null || true))" >&2
  echo "  wait for it to end, or stop the simulator that it keeps, then run again" >&2
  exit 1
fi
echo "main.sh, process $$" > "$lock"

. scripts/deps.sh
verez_install_deps
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
jobs=$(( $(nproc) < 6 ? $(nproc) : 6 ))
cmake --build build -j "$jobs" --target verez du20rava verez-sim verez_cli

# A fresh book for every run, so that the session reads the same each time.
rm -f "$data"/verez-sim.db "$data"/verez-sim.db-wal "$data"/verez-sim.db-shm

# The demo base key, shared by the simulator and the library through one
# settings file (the library's verez.ini format).
settings="$data/verez.ini"
printf '# Written by scripts/main.sh for the demo session.\nbase_key = PX41LUMO\n' > "$settings"
export VEREZ_CONFIG="$settings"
export LD_LIBRARY_PATH="$root/build/companion${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"

sim_pid=
stop_sim() {
  if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then
    kill -TERM "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  sim_pid=
}
trap stop_sim EXIT
trap 'exit 130' INT TERM

"$root/build/verez-sim" --db "$data/verez-sim.db" --listen 127.0.0.1:0 --quiet \
  > "$data/verez-sim.out" 2> "$data/verez-sim.err" < /dev/null &
sim_pid=$!
echo "main.sh, process $$; its simulator, process $sim_pid" > "$lock"
address=
for _ in $(seq 1 100); do
  address=$(sed -n '1s/^listening on //p' "$data/verez-sim.out" 2>/dev/null || true)
  [ -n "$address" ] && break
  if ! kill -0 "$sim_pid" 2>/dev/null; then
    echo "main.sh: the simulator did not start:" >&2
    cat "$data/verez-sim.err" >&2
    exit 1
  fi
  sleep 0.1
done
if [ -z "$address" ]; then
  echo "main.sh: the simulator did not say where it listens within 10 seconds" >&2
  exit 1
fi
echo "servers = $address" >> "$settings"
echo "simulator: listening on $address, book $data/verez-sim.db"

verez() { "$root/build/verez" --log-dir "$data" --teller T00001 "$@" < /dev/null; }
step() { printf '\n== %s\n$ %s\n' "$1" "$2"; }

# The demo customer: the counter account with the most cash, as the
# simulator lists them; and an open fund from its list.
read -r account password bank_account < <("$root/build/verez-sim" demo-accounts --db "$data/verez-sim.db" |
  python3 -c '
import json, sys
rows = [r for r in json.load(sys.stdin) if r["account"].startswith("0")]
best = max(rows, key=lambda r: float(r["cash"]))
print(best["account"], best["password"], best["bank_account"])')
export VEREZ_ACCOUNT="$account" VEREZ_FUNDS_PASSWORD="$password"

step "1. The funds on offer" "verez funds"
verez funds
read -r fund amount < <(verez --json funds | python3 -c '
import json, sys
f = next(f for f in json.load(sys.stdin) if f["state"] == "0")
print(f["fund"], "%.2f" % max(1000.0, float(f["min_individual"] or 0)))')

step "2. The customer's funds password ($account)" "verez check-password -a $account"
verez check-password
step "3. The customer's cash" "verez cash -a $account"
verez cash

step "4. Buy $fund for $amount" "verez buy $fund $amount -a $account"
verez buy "$fund" "$amount"
step "5. Buy $fund for $amount again, shown as JSON" "verez --json buy $fund $amount -a $account"
bought=$(verez --json buy "$fund" "$amount")
echo "$bought"
serial=$(echo "$bought" | python3 -c 'import json, sys; print(json.load(sys.stdin)["serial"])')

step "6. The customer's orders" "verez orders -a $account"
verez orders
step "7. Cancel order $serial" "verez cancel $fund $serial -a $account"
verez cancel "$fund" "$serial"

step "8. Settle the open orders at today's net asset value" "verez-sim settle --db build/data/verez-sim.db"
"$root/build/verez-sim" settle --db "$data/verez-sim.db"
step "9. Holdings after the settlement" "verez holdings -a $account"
verez holdings
step "10. Trades" "verez trades -a $account"
verez trades

step "11. Bring 500.00 in from the bank (the library polls for the bank's outcome)" \
  "verez bank-transfer 1 500.00 --bank-account $bank_account -a $account"
verez bank-transfer 1 500.00 --bank-account "$bank_account" --wait 15
step "12. The customer's cash afterwards" "verez cash -a $account"
verez cash

if [ "$keep" -eq 1 ]; then
  trap - EXIT
  echo "the simulator kept by main.sh --keep, process $sim_pid" > "$lock"
  cat <<EOT

The simulator keeps running at $address (process $sim_pid, book $data/verez-sim.db).
Point a host at it with the same base key, e.g.:
  VEREZ_CONFIG=$settings LD_LIBRARY_PATH=$root/build/companion $root/build/verez funds
Stop it with: kill $sim_pid
EOT
else
  stop_sim
  echo
  echo "session done; the simulator is stopped"
fi
