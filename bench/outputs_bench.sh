#!/bin/sh
# Times "-tarn" and "-termgrammar" on every grammar that -extract gets from the
# corpus (the RFC texts and the ABNF files), against the start-up time of an empty
# input, and prints for each grammar its number of definition lines, the best
# wall-clock milliseconds of several runs of each output and its exit status
# (the term grammar ends with status 1 where it meets prose or a difference of
# non-sets). The target is 200 ms for each; a figure above it is marked "SLOW".
#
#   bench/outputs_bench.sh [TOLVAR]
#
# TOLVAR defaults to build/tolvar; RUNS (default 5) sets the number of runs.
set -eu
cd "$(dirname "$0")/.."
tolvar=${1:-build/tolvar}
corpus=${TOLVAR_CORPUS:-../shared/corpus}
runs=${RUNS:-5}
if [ ! -x "$tolvar" ]; then
  echo "no tolvar at $tolvar: build first (scripts/build.sh)" >&2
  exit 1
fi
if [ ! -d "$corpus/rfc" ]; then
  echo "corpus not found at $corpus: set TOLVAR_CORPUS" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
now_ns() { date +%s%N; }

# Best milliseconds of $runs runs of tolvar with the given arguments.
best_ms() {
  best=""
  i=0
  while [ $i -lt "$runs" ]; do
    t0=$(now_ns)
    "$tolvar" "$@" >/dev/null 2>&1 || true
    t1=$(now_ns)
    t=$(( (t1 - t0) / 1000 ))
    if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
    i=$((i + 1))
  done
  awk -v u="$best" 'BEGIN { m = u / 1000; printf "%.2f%s", m, (m > 200 ? " SLOW" : "") }'
}

status() { "$tolvar" "$@" >/dev/null 2>&1 && echo 0 || echo $?; }

printf '%-40s %6s %12s %6s %12s %6s\n' grammar lines tarn_ms exit term_ms exit
: >"$work/empty.abnf"
printf '%-40s %6d %12s %6s %12s %6s\n' "(empty input: start-up)" 0 \
  "$(best_ms -tarn "$work/empty.abnf")" "$(status -tarn "$work/empty.abnf")" \
  "$(best_ms -termgrammar "$work/empty.abnf")" "$(status -termgrammar "$work/empty.abnf")"
for f in "$corpus"/rfc/*.txt "$corpus"/abnf/*.abnf; do
  g="$work/g.abnf"
  "$tolvar" -extract "$f" >"$g" 2>/dev/null || true
  printf '%-40s %6d %12s %6s %12s %6s\n' "$(basename "$f")" "$(grep -c '' "$g" || true)" \
    "$(best_ms -tarn "$g")" "$(status -tarn "$g")" \
    "$(best_ms -termgrammar "$g")" "$(status -termgrammar "$g")"
done
