#!/usr/bin/env bash
# Installs everything the build, the tests and the benchmark need, from Debian's
# packages only. Safe to run again: it does nothing when all is there already.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
  googletest libgtest-dev libcap-dev libseccomp-dev libcap2-bin
  wine64 xvfb xdotool x11-utils
  chrony ntpsec-ntpdate hyperfine time iproute2 util-linux
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

export DEBIAN_FRONTEND=noninteractive
# The test peers (chronyd) must never start as services here: a started chronyd
# would steer this machine's clock. policy-rc.d refuses every service start.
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
# Belt and braces: should a chronyd have started after all, stop it.
systemctl disable --now chrony >/dev/null 2>&1 || true
pkill -x chronyd 2>/dev/null || true
