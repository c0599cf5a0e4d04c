#!/bin/sh
# Builds the fuzz target of the conflict check (libFuzzer with the address and
# undefined-behaviour sanitizers, clang) in build-fuzz/, outside the normal
# build, from every source of the tool, and runs it for SECONDS (default 300) on
# fuzz-corpus/conflicts. Each input is a grammar text; the target runs the
# conflict report over it and checks that the unfolded view of each choice's
# automaton agrees with the NFA store (see tests/fuzz/conflicts_fuzz.cc). The
# seeds are the inputs of the golden cases and, when build/tolvar exists, the
# grammars it extracts from the corpus. Further arguments go to libFuzzer, which
# runs in build-fuzz/ and leaves crash inputs and logs there.
#
#   scripts/fuzz-conflicts.sh [SECONDS] [LIBFUZZER-OPTIONS...]
#   scripts/fuzz-conflicts.sh 3600 -jobs=4 -workers=4
#   scripts/fuzz-conflicts.sh 0 crash-...               reruns one input
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-300}
[ $# -gt 0 ] && shift
out=build-fuzz
mkdir -p fuzz-corpus/conflicts
scripts/fuzz-build.sh conflicts

# Seeds: every input file of the golden cases, and the corpus grammars extracted.
python3 - <<'PY'
import glob, hashlib, os, subprocess, sys
sys.path.insert(0, "tests")
import run_cases
texts = []
for path in glob.glob("tests/cases/**/*.case", recursive=True):
    try:
        case = run_cases.parse_case(path)
    except run_cases.CaseError:
        continue
    texts += [content for name, content in case["files"] if name.endswith(".abnf")]
    if case["stdin"]:
        texts.append(case["stdin"])
if os.path.exists("build/tolvar"):
    for path in glob.glob("../shared/corpus/rfc/*.txt") + glob.glob("../shared/corpus/abnf/*.abnf"):
        out = subprocess.run(["build/tolvar", "-extract", path], capture_output=True).stdout
        if out:
            texts.append(out[:6000])
for text in texts:
    with open(os.path.join("fuzz-corpus/conflicts", hashlib.sha1(text).hexdigest()), "wb") as f:
        f.write(text)
PY

# The collector does not see the fake stacks of use-after-return detection.
export ASAN_OPTIONS=detect_stack_use_after_return=0:detect_leaks=0
export GC_MARKERS=1
root=$(pwd)
cd "$out"
if [ "$seconds" = 0 ]; then
  exec ./conflicts_fuzz "$@"
fi
exec ./conflicts_fuzz -max_total_time="$seconds" -max_len=6000 -timeout=30 -rss_limit_mb=4096 \
  -dict="$root/tests/fuzz/reader.dict" "$root/fuzz-corpus/conflicts" "$@"
