#!/bin/sh
# Builds tolvar and prints the bundled example grammar in canonical form.
set -eu
cd "$(dirname "$0")/.."
scripts/build.sh >/dev/null
./build/tolvar examples/uri.abnf
