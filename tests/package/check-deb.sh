#!/usr/bin/env bash
# Checks the .deb that `cpack --preset deb` made: what it holds, that lintian finds no
# error, that it installs into a scratch root (an extracted tree under build/) whose
# unit files pass systemd-analyze verify, and that the installed program answers --help
# and --version without a log and keeps its log in /var/log/tavrel. The program runs
# only in a private mount namespace with a fresh /var/log, against a private chronyd on
# loopback; the whole check runs in the test sandbox (clock guard, private network).
#
#   tests/package/check-deb.sh DEB_BUILD_FOLDER PEERS_ROOT    exits 77 when there is no .deb
set -euo pipefail
build=$1
peers=$2
deb=$(find "$build" -maxdepth 1 -name 'tavrel_*.deb' | head -n 1)
[ -n "$deb" ] || { echo "no .deb in $build (cpack --preset deb): skipped"; exit 77; }
[ "${TAVREL_IN_SANDBOX:-}" = 1 ] || { echo "needs the sandbox of scripts/sandbox.sh: skipped"; exit 77; }

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

# What the package holds.
listing=$(dpkg-deb -c "$deb" | awk '{print $6}')
for path in ./usr/bin/tavrel ./usr/share/man/man1/tavrel.1.gz ./etc/tavrel/servers.txt \
  ./lib/systemd/system/tavrel.service ./lib/systemd/system/tavrel.timer \
  ./usr/share/doc/tavrel/copyright ./usr/share/doc/tavrel/changelog.gz \
  ./usr/share/doc/tavrel/README.md ./usr/share/doc/tavrel/examples/tavrel.desktop; do
  grep -qxF "$path" <<<"$listing" || fail "the package lacks $path"
done
grep -q '^\./var/' <<<"$listing" && fail "the package ships files under /var (the service makes its log folder)"
grep -q '^\./etc/systemd/' <<<"$listing" && fail "the package enables a unit (it must ship them disabled)"
dpkg-deb -I "$deb" conffiles | grep -qxF /etc/tavrel/servers.txt || fail "servers.txt is no conffile"
depends=$(dpkg-deb -f "$deb" Depends)
grep -q 'libcap2' <<<"$depends" || fail "Depends lacks libcap2: $depends"
grep -q 'gtk' <<<"$depends" && fail "GTK must not be a dependency: $depends"
for script in preinst postinst prerm postrm; do
  dpkg-deb -I "$deb" "$script" >/dev/null 2>&1 && fail "the package has a $script script"
done
pass "contents: $(wc -l <<<"$listing") entries; Depends: $depends"

# lintian: no error.
lint=$(lintian "$deb" 2>&1 | grep -v 'running with root privileges' || true)
if grep -q '^E:' <<<"$lint"; then fail "lintian: $lint"; else pass "lintian: no error"; fi

# The scratch root: the package extracted, plus the system's own targets and slices
# that the units' default dependencies name, so that systemd-analyze can load them.
scratch=$(dirname "$build")/package-root
rm -rf "$scratch"
mkdir -p "$scratch"
dpkg-deb -x "$deb" "$scratch"
cp -n /lib/systemd/system/*.target /lib/systemd/system/*.slice "$scratch/lib/systemd/system/"
units=(/lib/systemd/system/tavrel.service /lib/systemd/system/tavrel.timer)
# verify warns (an unknown key, say) on standard error without failing: any output fails.
if verify=$(systemd-analyze verify --man=no --root="$scratch" "${units[@]}" 2>&1) && [ -z "$verify" ]; then
  pass "systemd-analyze verify"
else
  fail "systemd-analyze verify: $verify"
fi
security=$(systemd-analyze security --offline=true --root="$scratch" "${units[0]}" 2>&1 | tail -n 1)
echo "systemd-analyze security: ${security#→ }"

# The installed program, in a private mount namespace with an empty /var/log.
unshare --mount --propagation private bash -euo pipefail -s "$scratch" "$peers" <<'INNER' || failures=$((failures + 1))
scratch=$1 peers=$2
fail() { echo "FAIL: $*"; exit 1; }
mount -t tmpfs tmpfs /var/log
tavrel=$scratch/usr/bin/tavrel
work=$(mktemp -d)
trap 'kill $(cat "$work/chronyd.pid" 2>/dev/null) 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir "$work/run"
cd "$work/run"
echo 127.0.0.5 >servers.txt

version=$("$tavrel" --version)
[ "$version" = "tavrel 1.0.2 (Build 21)" ] || fail "--version printed: $version"
help=$("$tavrel" --help)
grep -qxF "Log:         /var/log/tavrel/tavrel.log" <<<"$help" || fail "--help names another log: $help"
grep -qF "($work/run/servers.txt)" <<<"$help" || fail "--help names another server list: $help"
[ -z "$(ls -A /var/log)" ] || fail "--help or --version left something in /var/log: $(ls -A /var/log)"
echo "ok: --help and --version of the installed build, nothing logged"

# A real run: the log lands in /var/log/tavrel (made by the service's LogsDirectory; here
# by hand), never next to the executable.
printf 'bindaddress 127.0.0.5\nport 123\ncmdport 0\nbindcmdaddress /\nallow 127.0.0.0/8\nlocal stratum 8\npidfile %s/chronyd.pid\n' \
  "$work" >"$work/chronyd.conf"
"$peers/usr/sbin/chronyd" -x -u root -f "$work/chronyd.conf"
for _ in $(seq 100); do grep -q '0500007F:007B' /proc/net/udp && break; sleep 0.05; done
mkdir /var/log/tavrel
"$tavrel" /SILENT
grep -q ' Server: 127.0.0.5  Status: Time adjusted OK'$'\r''$' /var/log/tavrel/tavrel.log ||
  fail "the run's entry is not in /var/log/tavrel/tavrel.log: $(cat /var/log/tavrel/tavrel.log 2>&1)"
[ ! -e "$scratch/usr/bin/tavrel.log" ] || fail "the installed build logged next to the executable"
echo "ok: the installed build logs to /var/log/tavrel/tavrel.log"
INNER

echo "check-deb: $failures failed"
[ "$failures" = 0 ]
