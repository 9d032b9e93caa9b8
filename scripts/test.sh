#!/usr/bin/env bash
# The whole check: installs what the build and the tests need (the test peers only as a
# private copy under build/peers/), builds every preset and both packages, runs every
# test inside the sandbox (clock guard, private network, private X server) with the fuzz
# targets for about 30 s each, and shows that the machine's own time service and
# processes were left alone.
set -euo pipefail
cd "$(dirname "$0")/.."

host_state=build/host-check
bash tests/host/host-untouched.sh begin "$host_state"
trap 'bash tests/host/host-untouched.sh cleanup "$host_state"' EXIT

bash scripts/install-deps.sh --for-tests

for preset in linux linux-asan win64 win32 deb fuzz; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done
bash scripts/check-pe32.sh build/win32/Tavrel.exe
for preset in deb win32; do
  cpack --preset "$preset" >/dev/null
done

scripts/sandbox.sh bash -c '
  set -e
  ctest --preset linux
  ctest --preset win64
  ctest --preset linux-asan
  ctest --preset fuzz
'

bash tests/host/host-untouched.sh end "$host_state"
