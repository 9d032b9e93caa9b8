#!/usr/bin/env bash
# Unpacks private copies of the test peers (chronyd, ntpdate of ntpsec) under
# build/peers/root, from Debian's packages, without installing them: a time daemon
# installed system-wide could start as a service and steer this machine's clock.
# Safe to run again: it does nothing when the copies are there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
peers=$root/build/peers
[ -x "$peers/root/usr/sbin/chronyd" ] && [ -x "$peers/root/usr/sbin/ntpdate" ] && exit 0

mkdir -p "$peers/debs" "$peers/root"
cd "$peers/debs"
# The download runs as root into a folder the _apt user cannot enter; apt says so and
# goes on, which is fine for a private copy.
apt-get download chrony ntpsec-ntpdate ntpsec-ntpdig python3-ntp 2>/dev/null
for deb in *.deb; do dpkg-deb -x "$deb" "$peers/root"; done
