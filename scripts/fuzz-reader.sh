#!/bin/sh
# Builds the grammar reader's fuzz target (libFuzzer with the address and
# undefined-behaviour sanitizers, clang) in build-fuzz/, outside the normal
# build, and runs it for SECONDS (default 300) on fuzz-corpus/reader, seeded with
# the inputs of the golden cases and the examples. Further arguments go to
# libFuzzer, which runs in build-fuzz/ and leaves crash inputs and logs there.
#
#   scripts/fuzz-reader.sh [SECONDS] [LIBFUZZER-OPTIONS...]
#   scripts/fuzz-reader.sh 300 -jobs=4 -workers=4
#   scripts/fuzz-reader.sh 0 crash-...               reruns one input
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-300}
[ $# -gt 0 ] && shift
out=build-fuzz
mkdir -p "$out/reader" fuzz-corpus/reader

bison -Wall -o "$out/reader/parse.tab.cc" --defines="$out/reader/parse.tab.h" reader/parse.y
clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I. -Itests -I"$out" $(pkg-config --cflags bdw-gc) \
  tests/fuzz/reader_fuzz.cc reader/lex.cc "$out/reader/parse.tab.cc" \
  grammar/bnf.cc grammar/util.cc grammar/pr.cc grammar/namespaces.cc grammar/graph.cc grammar/sets.cc \
  -lgccpp $(pkg-config --libs bdw-gc) -o "$out/reader_fuzz"

# Seeds: every input file of the golden cases, and the example grammars.
python3 - <<'PY'
import glob, hashlib, os, sys
sys.path.insert(0, "tests")
import run_cases
for path in glob.glob("tests/cases/**/*.case", recursive=True):
    try:
        case = run_cases.parse_case(path)
    except run_cases.CaseError:
        continue
    for _, content in case["files"] + ([("stdin", case["stdin"])] if case["stdin"] else []):
        name = hashlib.sha1(content).hexdigest()
        with open(os.path.join("fuzz-corpus/reader", name), "wb") as f:
            f.write(content)
for path in glob.glob("examples/*.abnf"):
    with open(path, "rb") as src, open(os.path.join("fuzz-corpus/reader", os.path.basename(path)), "wb") as f:
        f.write(src.read())
PY

# The collector does not see the fake stacks of use-after-return detection.
export ASAN_OPTIONS=detect_stack_use_after_return=0:detect_leaks=0
root=$(pwd)
# libFuzzer writes its logs (with -jobs) and crash inputs into build-fuzz/.
cd "$out"
if [ "$seconds" = 0 ]; then
  exec ./reader_fuzz "$@"
fi
exec ./reader_fuzz -max_total_time="$seconds" -max_len=20000 -timeout=10 \
  -dict="$root/tests/fuzz/reader.dict" "$root/fuzz-corpus/reader" "$@"
