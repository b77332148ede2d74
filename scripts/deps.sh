#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when they are
# missing and we run as root.  Sourced by the other scripts.
verez_install_deps() {
  local wanted=(cmake ninja-build g++ make libgtest-dev libgmock-dev libssl-dev "$@")
  local missing=()
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -eq 0 ]; then return 0; fi
  if [ "$(id -u)" -eq 0 ]; then
    echo "installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq && apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  else
    echo "missing packages (run as root to install them): ${missing[*]}" >&2
  fi
}
