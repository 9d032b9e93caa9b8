#!/usr/bin/env bash
# Runs a command inside the test sandbox:
#  - under the clock guard, so nothing started from here can move this machine's clock;
#  - in a private network namespace with only loopback up, and a private mount namespace
#    whose resolv.conf names a local server that answers every query with NXDOMAIN, so no
#    packet and no name lookup leaves the machine;
#  - with a private X server (Xvfb) for windows and error boxes, and one persistent
#    wineserver started inside the namespace (Wine makes its sockets there).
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
# Its lock file lives in the shared /tmp, so the server picks a display number that no
# other sandbox on the machine holds and says which one through -displayfd.
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$state/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 200); do [ -s "$state/display" ] && break; sleep 0.05; done
export DISPLAY=:$(head -1 "$state/display")

if [ -x /usr/lib/wine/wine64 ]; then
  export WINEPREFIX=${TAVREL_WINEPREFIX:-$root/build/wineprefix} WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  mkdir -p "$WINEPREFIX"
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  /usr/lib/wine/wineserver -p
  /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1 || true
fi

set +e
"$@"
rc=$?
set -e
exit $rc
