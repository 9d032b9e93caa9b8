#!/usr/bin/env bash
# The portable core (run control, server list, log, NTP message, timestamps, exchange) may
# include only the C++ standard library and its own headers: everything that talks to an
# operating system lives under src/platform/.
set -euo pipefail
src=$(cd "$(dirname "$0")/../src" && pwd)

# Project headers of the core itself, and the standard library's.
bad=$(grep -nE '^\s*#\s*include' "$src"/run/* "$src"/sntp/* "$src"/ui/* $(ls "$src"/version/* 2>/dev/null) |
  grep -vE '#\s*include\s+"(run|sntp|ui|version)/[A-Za-z0-9_]+\.h"' |
  grep -vE '#\s*include\s+<(algorithm|array|atomic|bit|cctype|charconv|chrono|climits|cmath|compare|concepts|cstddef|cstdint|cstdio|cstdlib|cstring|exception|functional|iterator|limits|memory|numeric|optional|random|span|stdexcept|string|string_view|system_error|tuple|type_traits|utility|variant|vector)>' || true)

if [ -n "$bad" ]; then
  echo "The portable core includes headers outside the standard library:" >&2
  echo "$bad" >&2
  exit 1
fi
echo "portable core: only standard and own headers"
