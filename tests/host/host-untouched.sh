#!/usr/bin/env bash
# Shows that the test setup leaves the machine's own services alone: scripts/test.sh
# calls "begin" before it installs anything and "end" after the last test.
#  - No installed package may provide time-daemon afterwards unless one did before (a
#    system-wide chrony or ntpsec would replace systemd-timesyncd).
#  - Decoy processes named like the daemons and servers a careless script might stop by
#    name (chronyd, ntpd, systemd-timesyncd, Xvfb, wineserver) run through the whole setup;
#    each must still be alive, the same process, at the end. They are copies of sleep,
#    started here and ended here by their process id.
#
#   tests/host/host-untouched.sh begin|end|cleanup STATE_FOLDER
set -euo pipefail
action=$1
state=$2
decoys=(chronyd ntpd systemd-timesyncd Xvfb wineserver)

time_daemons() {
  dpkg-query -W -f='${db:Status-Abbrev} ${Package} ${Provides}\n' |
    awk '$1 == "ii" && /time-daemon/ {print $2}' | sort
}
start_time() { awk '{print $22}' "/proc/$1/stat" 2>/dev/null || true; }

cleanup() {
  [ -f "$state/decoys" ] || return 0
  while read -r name pid started; do
    [ "$(start_time "$pid")" = "$started" ] && kill "$pid" 2>/dev/null || true
  done <"$state/decoys"
  rm -f "$state/decoys"
}

case "$action" in
  begin)
    cleanup
    rm -rf "$state"
    mkdir -p "$state/bin"
    time_daemons >"$state/time-daemons"
    for name in "${decoys[@]}"; do
      cp /bin/sleep "$state/bin/$name"
      setsid "$state/bin/$name" 86400 </dev/null >/dev/null 2>&1 &
      echo "$name $! $(start_time $!)" >>"$state/decoys"
    done
    ;;
  end)
    failures=0
    if ! diff <(cat "$state/time-daemons") <(time_daemons) >"$state/time-daemons.diff"; then
      echo "FAIL: the packages that provide time-daemon changed:"; cat "$state/time-daemons.diff"
      failures=$((failures + 1))
    else
      echo "ok: providers of time-daemon unchanged: $(tr '\n' ' ' <"$state/time-daemons")"
    fi
    while read -r name pid started; do
      if [ -n "$started" ] && [ "$(start_time "$pid")" = "$started" ] &&
        [ "$(cat "/proc/$pid/comm")" = "${name:0:15}" ]; then  # comm: 15 bytes at most
        echo "ok: decoy $name (pid $pid) untouched"
      else
        echo "FAIL: decoy $name (pid $pid) was ended by the setup"
        failures=$((failures + 1))
      fi
    done <"$state/decoys"
    cleanup
    echo "host check: $((${#decoys[@]} + 1 - failures)) passed, $failures failed"
    [ "$failures" = 0 ]
    ;;
  cleanup) cleanup ;;
  *) echo "usage: $0 begin|end|cleanup STATE_FOLDER" >&2; exit 2 ;;
esac
