#!/usr/bin/env bash
# Installs what the project needs, from Debian's packages only. Safe to run again: it
# does nothing when all is there already.
#
#   scripts/install-deps.sh              what building and running the Linux program needs
#   scripts/install-deps.sh --for-tests  that, plus everything the tests, the packages and
#                                        the benchmark need, and the private test peers
#
# A guest on the machine: it installs no time service and no other service package, and
# never stops, disables or kills anything. The test peers (chronyd, ntpdig) are not
# installed at all: their Debian packages are downloaded into build/peers/ and unpacked
# there, and the tests run that private copy under the clock guard. Only the libraries
# they need are installed system-wide.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

for_tests=0
case "${1:-}" in
  "") ;;
  --for-tests) for_tests=1 ;;
  *) echo "usage: $0 [--for-tests]" >&2; exit 2 ;;
esac

# Building and running the Linux program.
packages=(build-essential cmake ninja-build pkg-config libcap-dev)
if [ "$for_tests" = 1 ]; then
  packages+=(
    # the Windows builds, the tests and the sandbox
    g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
    googletest libgtest-dev libseccomp-dev libcap2-bin
    wine64 fonts-wine xvfb xdotool x11-utils iproute2 util-linux
    # the GTK window module, its tests and screenshots; fuzzing
    libgtk-3-dev openbox imagemagick clang libclang-rt-14-dev
    # the packages and their checks (systemd only for systemd-analyze: nothing starts)
    dpkg-dev lintian systemd
    # the benchmark
    hyperfine time
    # what the private peers need to run: chronyd's libraries, ntpdig's Python
    libnettle8 libgnutls30 libedit2 libcap2 libseccomp2 python3 libbsd0 libssl3
  )
fi
# The peers and the files of theirs that are run.
peer_packages=(chrony ntpsec-ntpdig python3-ntp)
peers=$root/build/peers
peer_files=("$peers/root/usr/sbin/chronyd" "$peers/root/usr/bin/ntpdig")

export DEBIAN_FRONTEND=noninteractive
apt_options=(-o DPkg::Lock::Timeout=600 -o APT::Sandbox::User=root)
updated=0
update_once() {
  [ "$updated" = 1 ] && return
  apt-get "${apt_options[@]}" update -qq
  updated=1
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  update_once
  apt-get "${apt_options[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

[ "$for_tests" = 1 ] || exit 0

have_peers=1
for f in "${peer_files[@]}"; do [ -x "$f" ] || have_peers=0; done
if [ "$have_peers" = 0 ]; then
  rm -rf "$peers"
  mkdir -p "$peers/debs" "$peers/root"
  # apt-get download writes into the current folder only.
  if ! (cd "$peers/debs" && apt-get "${apt_options[@]}" download -qq "${peer_packages[@]}"); then
    update_once
    (cd "$peers/debs" && apt-get "${apt_options[@]}" download -qq "${peer_packages[@]}")
  fi
  for deb in "$peers"/debs/*.deb; do dpkg-deb -x "$deb" "$peers/root"; done
  # The ntp Python module looks for its C library beside itself first.
  ntpc=$(find "$peers/root/usr/lib" -type f -name 'libntpc.so.*' | head -n 1)
  ln -sf "$ntpc" "$peers/root/usr/lib/python3/dist-packages/ntp/libntpc.so"
  for f in "${peer_files[@]}"; do
    [ -x "$f" ] || { echo "install-deps: $f missing after unpacking" >&2; exit 1; }
  done
fi
