#!/usr/bin/env bash
# The whole check: installs what the build and the tests need, builds every preset and
# runs every test inside the sandbox (clock guard, private network, private X server),
# the fuzz targets for about 30 s each.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

for preset in linux linux-asan win64 win32 fuzz; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done
bash scripts/check-pe32.sh build/win32/Tavrel.exe

scripts/sandbox.sh bash -c '
  set -e
  ctest --preset linux
  ctest --preset win64
  ctest --preset linux-asan
  ctest --preset fuzz
'
