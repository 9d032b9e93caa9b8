#!/usr/bin/env bash
# Checks the .zip that `cpack --preset win32` made: one folder with the PE32 (i686)
# Tavrel.exe, the sample servers.txt and a README.txt that says where the log goes,
# which right setting the clock needs and how to run it at log-on. Nothing is run.
#
#   tests/package/check-zip.sh WIN32_BUILD_FOLDER SOURCE_FOLDER    exits 77 when there is no .zip
set -euo pipefail
build=$1
source=$2
zip=$(find "$(realpath "$build")" -maxdepth 1 -name 'Tavrel-*.zip' | head -n 1)
[ -n "$zip" ] || { echo "no .zip in $build (cpack --preset win32): skipped"; exit 77; }

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && cmake -E tar xf "$zip")
folder=$(find "$work" -mindepth 1 -maxdepth 1 -type d)
[ "$(find "$work" -mindepth 1 -maxdepth 1 | wc -l)" = 1 ] && [ -n "$folder" ] ||
  fail "the zip does not hold exactly one folder"
contents=$(cd "$folder" && find . -type f | sort | tr '\n' ' ')
[ "$contents" = "./README.txt ./Tavrel.exe ./servers.txt " ] || fail "the zip holds: $contents"

bash "$source/scripts/check-pe32.sh" "$folder/Tavrel.exe" >/dev/null || fail "Tavrel.exe is no sound PE32 program"
cmp -s "$folder/servers.txt" "$source/servers.txt" || fail "servers.txt differs from the sample list"
readme=$(tr -d '\r' <"$folder/README.txt")
for text in 'Tavrel.log next to Tavrel.exe' 'SeSystemtimePrivilege' \
  'schtasks /create /tn Tavrel /tr "cmd /c cd /d C:\Tavrel && Tavrel.exe /DELAY:30" /sc onlogon /rl highest'; do
  grep -qF -- "$text" <<<"$readme" || fail "README.txt lacks: $text"
done
grep -q $'[^\r]$' "$folder/README.txt" && fail "README.txt has a line without CR LF"

echo "check-zip: $(basename "$zip"): $failures failed"
[ "$failures" = 0 ]
