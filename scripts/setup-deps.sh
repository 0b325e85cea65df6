#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and ./run.sh need,
# skipping those already there, so a fresh machine needs nothing by hand.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libavformat-dev libavcodec-dev libavutil-dev libfaad-dev
  libssl-dev libupnp-dev libxml2-dev libiw-dev
  libgtest-dev googletest
  ffmpeg python3 iproute2 util-linux procps
  clang libclang-rt-14-dev
  fonts-terminus-otb
  xfonts-base
)
# Peers used by system tests where a real Debian program speaks the protocol.
packages+=(icecast2 minidlna gupnp-tools curl xxd)
packages+=(g++-arm-linux-gnueabi qemu-user valgrind)  # effects chain: target check, instruction counts

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "setup-deps: installing ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
