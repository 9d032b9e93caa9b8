#!/usr/bin/env bash
# The whole check: installs what the build and the tests need (test peers privately, in
# runs every test inside the sandbox (clock guard, private network, private X server).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --for-tests

for preset in linux linux-asan win64 win32; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done
bash scripts/check-pe32.sh build/win32/Tavrel.exe

scripts/sandbox.sh bash -c '
  set -e
  ctest --preset linux
  ctest --preset win64
  ctest --preset linux-asan
'
