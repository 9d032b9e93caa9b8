#!/usr/bin/env bash
# Installs everything the build, the tests and the benchmark need, from Debian's
# packages only. Safe to run again: it does nothing when all is there already.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
  googletest libgtest-dev libcap-dev libseccomp-dev libcap2-bin
  wine64 xvfb xdotool x11-utils openbox imagemagick libgtk-3-dev
  hyperfine time iproute2 util-linux
  # The test peers' libraries; the peers themselves are private copies (fetch-peers.sh).
  libnettle8 libgnutls30 libedit2 libseccomp2 libbsd0 python3
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  bash "$(dirname "$0")/fetch-peers.sh"
  exit 0
fi

export DEBIAN_FRONTEND=noninteractive
# Nothing installed here may start a service while it is installed. policy-rc.d refuses
# every service start.
policy=/usr/sbin/policy-rc.d
own_policy=0
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' >"$policy"
  chmod 755 "$policy"
  own_policy=1
fi
trap '[ "$own_policy" = 1 ] && rm -f "$policy"' EXIT

apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
bash "$(dirname "$0")/fetch-peers.sh"
