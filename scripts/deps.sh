#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when they are
# missing and we run as root.  Sourced by the other scripts.
#   verez_install_deps [--windows] [extra packages...]
# --windows adds mingw-w64 and Wine (32-bit), which build the Windows DLL
# and run it in the test suite.
verez_install_deps() {
  local wanted=(cmake ninja-build g++ make pkg-config libgtest-dev libgmock-dev libssl-dev libbenchmark-dev
                libsqlite3-dev libasio-dev libcli11-dev nlohmann-json3-dev python3 python3-venv
                dpkg-dev file procps)  # dpkg-dev, file: CPack's Debian packages (dpkg-shlibdeps);
                                       # procps: pgrep, for what stage 10 leaves running
  local windows=0
  if [ "${1:-}" = "--windows" ]; then windows=1; shift; fi
  wanted+=("$@")
  if [ $windows -eq 1 ]; then wanted+=(g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine wine32:i386 wine64); fi
  local missing=()
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -eq 0 ]; then return 0; fi
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages (run as root to install them): ${missing[*]}" >&2
    return 0
  fi
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  if [ $windows -eq 1 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}
