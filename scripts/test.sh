#!/bin/sh
# Builds tolvar and runs every test (unit tests and the golden command-line cases),
# first in the normal build, then again under the sanitizers.
set -eu
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
scripts/build.sh
ctest --test-dir build --output-on-failure -j "$jobs"
scripts/build.sh sanitize
ctest --test-dir build-asan --output-on-failure -j "$jobs"
