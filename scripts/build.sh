#!/bin/sh
# Installs what is missing, then configures and builds tolvar and its tests.
# With "sanitize" as argument the build goes to build-asan/ with the address and
# undefined-behaviour sanitizers; otherwise to build/.
set -eu
cd "$(dirname "$0")/.."
scripts/setup.sh
if [ "${1:-}" = sanitize ]; then
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTOLVAR_SANITIZE=ON >/dev/null
  cmake --build build-asan
else
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build
fi
