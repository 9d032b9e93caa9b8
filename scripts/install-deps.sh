#!/usr/bin/env bash
# Installs everything the build, the tests and the benchmark need, from Debian's
# packages only. Safe to run again: it does nothing when all is there already.
#
# It never installs a time service: chronyd, the tests' NTP peer, is unpacked from its
# package into build/peers/ and run from there (chronyd -x, under the clock guard).
# Installing Debian's chrony would replace the machine's own time service.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
  googletest libgtest-dev libcap-dev libseccomp-dev libcap2-bin
  wine64 fonts-wine xvfb xdotool x11-utils openbox imagemagick
  libgtk-3-dev
  ntpsec-ntpdate hyperfine time iproute2 util-linux
  # what the unpacked chronyd links against
  libnettle8 libgnutls30 libedit2 libseccomp2 libcap2
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
done
updated=0
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  updated=1
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

peers=build/peers
if [ ! -x "$peers/chrony/usr/sbin/chronyd" ]; then
  [ "$updated" = 1 ] || apt-get update -qq
  mkdir -p "$peers/download"
  (cd "$peers/download" && rm -f chrony_*.deb && apt-get download -qq chrony)
  rm -rf "$peers/chrony"
  dpkg-deb -x "$peers"/download/chrony_*.deb "$peers/chrony"
fi
