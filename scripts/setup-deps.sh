#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and ./run.sh need,
# skipping those already there, so a fresh machine needs nothing by hand.
#
#   setup-deps.sh          everything: the build, ./run.sh and the tests
#   setup-deps.sh --run    only what building and running the appliance need
set -euo pipefail

# Building the programs and running them with ./run.sh.
packages=(
  cmake ninja-build g++ pkg-config
  libavformat-dev libavcodec-dev libavutil-dev libfaad-dev
  libssl-dev libupnp-dev libxml2-dev libiw-dev
  ffmpeg python3 iproute2 util-linux procps
  fonts-terminus-otb
  xfonts-base
  minidlna
)
if [ "${1:-}" != --run ]; then
  # The tests: unit tests, fuzzing, and the peers of the system tests where a
  # real Debian program speaks the protocol.
  packages+=(libgtest-dev googletest clang libclang-rt-14-dev)
  packages+=(icecast2 gupnp-tools curl xxd gerbera)
  packages+=(g++-arm-linux-gnueabi qemu-user valgrind)  # effects chain: target check, instruction counts
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "setup-deps: installing ${missing[*]} (this takes a few minutes the first time)"
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
echo "setup-deps: installed ${missing[*]}"
