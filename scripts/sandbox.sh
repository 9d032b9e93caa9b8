#!/usr/bin/env bash
# Runs a command inside the test sandbox:
#  - under the clock guard, so nothing started from here can move this machine's clock;
#  - in a private network namespace with only loopback up, and a private mount namespace
#    whose resolv.conf names a local server that answers every query with NXDOMAIN, so no
#    packet and no name lookup leaves the machine;
#  - with a private X server (Xvfb) and a small window manager (openbox) for windows and
#    error boxes, and one persistent wineserver started inside the namespace (Wine makes
#    its sockets there).
#
#   scripts/sandbox.sh COMMAND [ARG...]      needs root and the linux preset's test tools
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
tools=${TAVREL_TOOLS:-$root/build/linux/tests/tools}

if [ "${TAVREL_IN_SANDBOX:-}" != 1 ]; then
  for tool in clockguard nxdomain_dns; do
    [ -x "$tools/$tool" ] || { echo "sandbox: $tools/$tool missing (build the linux preset)" >&2; exit 2; }
  done
  exec "$tools/clockguard" --ok unshare --net --mount --propagation private \
    env TAVREL_IN_SANDBOX=1 "$0" "$@"
fi

state=$(mktemp -d)
pids=()
cleanup() {
  if [ -n "${WINEPREFIX:-}" ]; then /usr/lib/wine/wineserver -k 2>/dev/null || true; fi
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$state"
}
trap cleanup EXIT

ip link set lo up
printf 'nameserver 127.0.0.1\noptions attempts:1 timeout:1\n' >"$state/resolv.conf"
mount --bind "$state/resolv.conf" /etc/resolv.conf
"$tools/nxdomain_dns" & pids+=($!)
export TAVREL_SANDBOX_DNS=1  # tests may look up a missing name: it is answered here

# A private socket folder keeps this X server apart from any other on the machine.
mkdir -p /tmp/.X11-unix
mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix
# -nolock: the lock file would sit in the shared /tmp and keep out a second sandbox.
Xvfb :7 -nolock -nolisten tcp -screen 0 1024x768x24 >/dev/null 2>&1 & pids+=($!)
export DISPLAY=:7
for _ in $(seq 100); do [ -S /tmp/.X11-unix/X7 ] && break; sleep 0.05; done

# A small window manager, as a desktop has one: it frames, stacks and closes windows.
# Its cache and settings stay in this sandbox's state folder.
if command -v openbox >/dev/null; then
  XDG_CACHE_HOME=$state/cache XDG_CONFIG_HOME=$state/config openbox --sm-disable \
    >/dev/null 2>&1 & pids+=($!)
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.05
  done
fi

if [ -x /usr/lib/wine/wine64 ]; then
  export WINEPREFIX=${TAVREL_WINEPREFIX:-$root/build/wineprefix} WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  mkdir -p "$WINEPREFIX"
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  /usr/lib/wine/wineserver -p
  /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1 || true
  # Wine's own Tahoma and Small Fonts (Debian's fonts-wine): this Wine does not read them
  # from its data folder, so the prefix's Fonts folder links them, as Windows has them.
  if [ -d /usr/share/wine/fonts ] && [ -d "$WINEPREFIX/drive_c/windows/Fonts" ]; then
    for font in /usr/share/wine/fonts/*; do
      ln -sfn "$font" "$WINEPREFIX/drive_c/windows/Fonts/"
    done
  fi
fi

set +e
"$@"
rc=$?
set -e
exit $rc
