#!/bin/sh
# Builds tolvar and runs every test: unit tests and the golden command-line cases.
set -eu
cd "$(dirname "$0")/.."
scripts/build.sh
jobs=$(nproc 2>/dev/null || echo 2)
ctest --test-dir build --output-on-failure -j "$jobs"
