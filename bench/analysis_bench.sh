#!/bin/sh
# Times the analysis checks on large grammars and prints the figures.
#
# Grammars: a generated one of 5,000 definitions (sequences, alternations,
# options, repetitions, lists, recursion, set differences), two long sequences of
# optional elements, and the largest grammar
# that -extract gets from the RFCs of the corpus, when the corpus is there.
#
# Usage: bench/analysis_bench.sh [TOLVAR] (default build/tolvar)
set -eu
cd "$(dirname "$0")/.."
tolvar=$(realpath "${1:-build/tolvar}")
corpus=../shared/corpus/rfc
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The generated grammar: definition i refers to higher-numbered definitions,
# and every 50th one back to a lower one, so that there are cycles.
python3 - "$work/generated.abnf" <<'EOF'
import random, sys
rng = random.Random(2234)
n = 5000
def ref(i):
    if i % 50 == 0 and i > 0:
        return "d%d" % rng.randrange(0, i)
    return "d%d" % rng.randrange(i + 1, n) if i + 1 < n else '"end"'
def element(i):
    k = rng.randrange(10)
    if k == 0: return '"%s"' % rng.choice(["a", "bc", "def", " ", ":"])
    if k == 1: return "%%d%d-%d" % (48 + rng.randrange(5), 60 + rng.randrange(40))
    if k == 2: return "[%s]" % ref(i)
    if k == 3: return "*%s" % ref(i)
    if k == 4: return "1#%s" % ref(i)
    if k == 5: return "(%%d0-255 - %%d%d)" % rng.randrange(256)
    if k == 6: return "2*4%s" % ref(i)
    return ref(i)
with open(sys.argv[1], "w") as f:
    for i in range(n):
        alts = []
        for _ in range(1 + rng.randrange(3)):
            alts.append(" ".join(element(i) for _ in range(1 + rng.randrange(4))))
        f.write("d%d = %s.\n" % (i, " | ".join(alts)))
EOF

# Long sequences of optional elements: one symbol many times, and many symbols
# once each (as many as the reader's stack allows definitions). The right context
# of each element is the rest of the sequence, so the follow grammar shares its
# parts; walked as trees they would cost the square of the length.
python3 - "$work/sequences.abnf" <<'EOF'
import sys
with open(sys.argv[1], "w") as f:
    f.write("same = %s e.\n" % " ".join("[e]" for _ in range(50000)))
    n = 4000
    f.write("many = %s e.\n" % " ".join("[x%d]" % i for i in range(n)))
    for i in range(n):
        f.write("x%d = \"x\".\n" % i)
    f.write("e = \"q\".\n")
EOF

# Prints the wall-clock seconds of one run of tolvar with the given arguments;
# the streams go to files in the work folder.
seconds() {
  python3 - "$tolvar" "$@" <<'EOF'
import subprocess, sys, time
start = time.perf_counter()
p = subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
elapsed = time.perf_counter() - start
print("%.3f" % elapsed + ("" if p.returncode == 0 else " (exit %d)" % p.returncode))
EOF
}

bench() {
  name=$1
  file=$2
  defs=$(grep -c '' "$file" || true)
  echo "$name: $defs definition lines"
  for checks in -check-empty -check-left-recursion -check-right-recursion -check-firstfollow \
      -check-white-edges -check-whitespace \
      "-check-empty -check-left-recursion -check-right-recursion -check-firstfollow -check-white-edges"; do
    # shellcheck disable=SC2086
    printf '  %-90s %s s\n' "$checks" "$(seconds $checks "$file")"
  done
  printf '  %-90s %s s\n' "(read and print only)" "$(seconds "$file")"
}

bench "generated grammar" "$work/generated.abnf"
bench "long sequences of optional elements" "$work/sequences.abnf"

if [ -d "$corpus" ]; then
  best=""
  best_defs=0
  for rfc in "$corpus"/*.txt; do
    out="$work/$(basename "$rfc" .txt).abnf"
    "$tolvar" -extract "$rfc" >"$out" 2>/dev/null || true
    defs=$(grep -c '' "$out" || true)
    if [ "$defs" -gt "$best_defs" ]; then
      best=$out
      best_defs=$defs
    fi
  done
  if [ -n "$best" ]; then
    bench "largest extracted grammar ($(basename "$best" .abnf))" "$best"
  else
    echo "no grammar extracted from $corpus"
  fi
else
  echo "corpus not found at $corpus: skipping the RFC grammars"
fi
