#!/usr/bin/env bash
# Side-by-side benchmark against a chronyd on loopback, inside the test sandbox (clock
# guard, private network, private X server): wall time and peak memory of a /SILENT run of
# both builds and of a peer one-shot client (ntpsec's ntpdig, which only queries unless told
# to set the clock), peak memory of a Linux run that shows its GTK status window beside a
# peer X dialog (xmessage), and the offset our client would set compared with the offset
# the peer reports. Both NTP peers are the private copies scripts/install-deps.sh
# --for-tests unpacks into build/peers/; nothing of theirs is installed on the machine.
#
#   bash bench/run.sh            (root; builds the linux and win64 presets first if needed)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

if [ "${TAVREL_IN_SANDBOX:-}" != 1 ]; then
  for preset in linux win64; do
    [ -d "build/$preset" ] || cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" >/dev/null
  done
  exec scripts/sandbox.sh bash "$0" "$@"
fi

work=$(mktemp -d)
trap 'kill $(cat "$work/chronyd.pid" 2>/dev/null) 2>/dev/null || true; rm -rf "$work"' EXIT
printf 'bindaddress 127.0.0.5\nport 123\ncmdport 0\nbindcmdaddress /\nallow 127.0.0.0/8\nlocal stratum 8\npidfile %s/chronyd.pid\n' \
  "$work" >"$work/chronyd.conf"
peers=$root/build/peers/root
"$peers/usr/sbin/chronyd" -x -u root -f "$work/chronyd.conf"
for _ in $(seq 100); do grep -q '0500007F:007B' /proc/net/udp && break; sleep 0.05; done

mkdir -p "$work/bin"
cp build/linux/tavrel build/linux/tavrel-gtk.so build/win64/Tavrel.exe "$work/bin/"
echo 127.0.0.5 >"$work/servers.txt"
cd "$work"
linux="$work/bin/tavrel /SILENT /NOLOG"
windows="/usr/lib/wine/wine64 $work/bin/Tavrel.exe /SILENT /NOLOG"
export PYTHONPATH=$peers/usr/lib/python3/dist-packages
peer="python3 $peers/usr/bin/ntpdig -t 1 127.0.0.5"
# Not silent: the status window for the 1.1 s pause, the exchange and the 2.1 s after it.
windowed="$work/bin/tavrel /NOLOG"
# The same without a display: pauses and the undrawn window, no GUI library.
nodisplay="env -u DISPLAY -u WAYLAND_DISPLAY $work/bin/tavrel /NOLOG"
# The peer window: an Athena-widget message box, shown for 3 s.
xpeer="xmessage -timeout 3 Time adjusted OK"

echo "== wall time (hyperfine)"
hyperfine --warmup 2 --runs 10 --export-markdown "$work/times.md" \
  -n "tavrel (Linux)" "$linux" -n "Tavrel.exe (wine64)" "$windows" -n "ntpdig" "$peer" >/dev/null
cat "$work/times.md"

echo
echo "== peak resident memory (/usr/bin/time, KiB)"
$windowed >/dev/null 2>&1  # warm-up: the first GTK start may fill fontconfig's cache
for name in linux windows peer windowed nodisplay xpeer; do
  cmd=${!name}
  /usr/bin/time -f '%M' -o "$work/peak" $cmd >/dev/null 2>&1
  printf '%-10s %s\n' "$name" "$(tail -1 "$work/peak")"
done

echo
echo "== offset on loopback: our client (recording setter) against ntpdig"
"$root/build/linux/bench/offset_probe" 127.0.0.5 5
for _ in 1 2 3; do $peer | sed -n 's/.* \([-+][0-9.]*\) +\/- .*/ntpdig offset_s \1/p'; done
