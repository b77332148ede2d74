#!/usr/bin/env bash
# The README's first command as a new user runs it: a fresh clone of this
# repository, no VEREZ_* setting, no terminal, then scripts/main.sh.  Fails
# when the session fails or when it leaves a process behind.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

git clone -q "$root" "$work/verez"
clean_env=(env)
for name in $(compgen -e | grep '^VEREZ_' || true); do clean_env+=(-u "$name"); done
CI=true "${clean_env[@]}" bash "$work/verez/scripts/main.sh" < /dev/null

# The simulator of the session runs from the clone's build folder: nothing
# of it may be left.  pgrep says 1 when it finds none; any other failure
# (pgrep missing, say) leaves the question open and fails the stage.
status=0
left=$(pgrep -f "$work/verez/build/verez-sim") || status=$?
case $status in
  0) echo "10-main-job: the session left processes behind: $left" >&2; exit 1 ;;
  1) ;;
  *) echo "10-main-job: pgrep failed ($status): cannot tell what the session left" >&2; exit 1 ;;
esac
echo "10-main-job: the session ran from a fresh clone and left nothing running"
