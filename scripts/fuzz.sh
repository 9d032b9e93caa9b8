#!/usr/bin/env bash
# Runs one libFuzzer target for a while, inside the test sandbox:
#
#   scripts/fuzz.sh TARGET [SECONDS] [LIBFUZZER OPTION...]
#
# TARGET is command_line, server_list, run_log or ntp_reply (tests/fuzz/); SECONDS
# defaults to 30. It builds the fuzz preset (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) and the sandbox's tools first. The working corpus is
# build/fuzz/corpus/TARGET, seeded from tests/fuzz/corpus/TARGET and kept from run to run;
# an input that breaks a property lands in build/fuzz/artifacts/TARGET/ and the run fails.
# Nothing is written outside build/fuzz. A long run on a shared machine, for example:
#
#   nice scripts/fuzz.sh ntp_reply 3600 -jobs=1 -workers=1
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
usage="usage: scripts/fuzz.sh TARGET [SECONDS] [LIBFUZZER OPTION...]"
target=${1:?$usage}
seconds=${2:-30}
shift $(($# < 2 ? $# : 2))
dir=${TAVREL_FUZZ_DIR:-$root/build/fuzz}
[ -d "$root/tests/fuzz/corpus/$target" ] || { echo "$usage" >&2; exit 2; }

if [ "${TAVREL_IN_SANDBOX:-}" != 1 ]; then
  if [ "${TAVREL_FUZZ_NO_BUILD:-}" != 1 ]; then
    cd "$root"
    [ -f build/linux/CMakeCache.txt ] || cmake --preset linux >/dev/null
    cmake --build --preset linux --target clockguard nxdomain_dns >/dev/null
    [ -f build/fuzz/CMakeCache.txt ] || cmake --preset fuzz >/dev/null
    cmake --build --preset fuzz --target "fuzz_$target" >/dev/null
  fi
  # A Wine prefix of its own: the sandbox restarts its prefix's wineserver, which must not
  # be the one of a test run going on meanwhile.
  TAVREL_WINEPREFIX=${TAVREL_WINEPREFIX:-$dir/wineprefix} \
    exec "$root/scripts/sandbox.sh" bash "$0" "$target" "$seconds" "$@"
fi

corpus=$dir/corpus/$target
artifacts=$dir/artifacts/$target
mkdir -p "$corpus" "$artifacts"
cp -n "$root/tests/fuzz/corpus/$target"/* "$corpus"/
options=(-max_total_time="$seconds" -timeout=60 -rss_limit_mb=2048 -print_final_stats=1
  -artifact_prefix="$artifacts/")
[ -f "$root/tests/fuzz/$target.dict" ] && options+=(-dict="$root/tests/fuzz/$target.dict")
# libFuzzer's own files (the fuzz-N.log of -jobs) go to a working folder of the target's.
mkdir -p "$dir/logs/$target"
cd "$dir/logs/$target"
exec "$dir/tests/fuzz/fuzz_$target" "${options[@]}" "$@" "$corpus"
