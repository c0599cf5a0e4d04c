#!/bin/sh
# Builds the libFuzzer target tests/fuzz/NAME_fuzz.cc (clang, with the address
# and undefined-behaviour sanitizers) in build-fuzz/, outside the normal build,
# from every source of the tool but main.cc, so that new folders join by
# themselves. The fuzz scripts call it; it is not meant to be run alone.
#
#   scripts/fuzz-build.sh NAME
set -eu
cd "$(dirname "$0")/.."
name=$1
out=build-fuzz
mkdir -p "$out/$name/reader"
bison -Wall -o "$out/$name/reader/parse.tab.cc" --defines="$out/$name/reader/parse.tab.h" reader/parse.y
sources=$(find grammar reader rfc charset analysis automata conflicts gen outputs driver -name '*.cc' \
          ! -path driver/main.cc 2>/dev/null | sort)
version=$(sed -n 's/^project(tolvar VERSION \([^ ]*\).*/\1/p' CMakeLists.txt)
clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -DTOLVAR_VERSION="\"$version\"" -I. -Itests -I"$out/$name" $(pkg-config --cflags bdw-gc) \
  "tests/fuzz/${name}_fuzz.cc" $sources "$out/$name/reader/parse.tab.cc" \
  -lgccpp $(pkg-config --libs bdw-gc) -lpthread -o "$out/${name}_fuzz"
