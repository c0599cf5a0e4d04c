#!/bin/sh
# Builds the fuzz target of the whole command line (libFuzzer with the address
# and undefined-behaviour sanitizers, clang) in build-fuzz/, outside the normal
# build, from every source of the tool, and runs it for SECONDS (default 300) on
# fuzz-corpus/cli. The seeds are the inputs of the golden cases and the corpus
# grammar files, each behind a few choices of options (the first four bytes of
# an input choose them; see tests/fuzz/cli_fuzz.cc). Further arguments go to
# libFuzzer, which runs in build-fuzz/ and leaves crash inputs and logs there.
#
#   scripts/fuzz-cli.sh [SECONDS] [LIBFUZZER-OPTIONS...]
#   scripts/fuzz-cli.sh 3600 -jobs=4 -workers=4
#   scripts/fuzz-cli.sh 0 crash-...               reruns one input
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-300}
[ $# -gt 0 ] && shift
out=build-fuzz
mkdir -p fuzz-corpus/cli
scripts/fuzz-build.sh cli

# Seeds: every input file of the golden cases and every corpus grammar file,
# behind option choices for printing, extraction, the checks, the generator,
# DOT, the term grammar and TARN.
python3 - <<'PY'
import glob, hashlib, os, sys
sys.path.insert(0, "tests")
import run_cases
texts = []
for path in glob.glob("tests/cases/**/*.case", recursive=True):
    try:
        case = run_cases.parse_case(path)
    except run_cases.CaseError:
        continue
    texts += [content for _, content in case["files"]]
    if case["stdin"]:
        texts.append(case["stdin"])
for path in glob.glob("../shared/corpus/abnf/*.abnf") + glob.glob("examples/*.abnf"):
    with open(path, "rb") as f:
        texts.append(f.read()[:8000])
prefixes = [bytes([result, flags, 0, 0]) for result, flags in
            [(0, 0), (1, 0), (2, 0), (4, 0), (5, 0), (6, 0), (8, 0), (16, 0), (1, 1)]]
for text in texts:
    for prefix in prefixes:
        data = prefix + text
        name = hashlib.sha1(data).hexdigest()
        with open(os.path.join("fuzz-corpus/cli", name), "wb") as f:
            f.write(data)
PY

# The collector does not see the fake stacks of use-after-return detection.
export ASAN_OPTIONS=detect_stack_use_after_return=0:detect_leaks=0
# One marker thread: a collection between runs is quick, waking more is not.
export GC_MARKERS=1
root=$(pwd)
# libFuzzer writes its logs (with -jobs) and crash inputs into build-fuzz/.
cd "$out"
if [ "$seconds" = 0 ]; then
  exec ./cli_fuzz "$@"
fi
exec ./cli_fuzz -max_total_time="$seconds" -max_len=8192 -timeout=30 -rss_limit_mb=4096 \
  -dict="$root/tests/fuzz/reader.dict" "$root/fuzz-corpus/cli" "$@"
