#!/bin/sh
# Times "-extract" (extraction, then prose elimination, then printing) on RFC texts
# of the corpus and prints, for each file, its size, the number of lines of the
# printed grammar (one per definition, more where a prose text spans lines) and
# the best and median wall-clock time of several runs.
#
#   bench/rfc_bench.sh [TOLVAR [FILE...]]
#
# TOLVAR defaults to build/tolvar; with no FILE the five largest paginated RFCs of
# the corpus are timed. RUNS (default 11) sets the number of runs per file.
set -eu
cd "$(dirname "$0")/.."
tolvar=${1:-build/tolvar}
[ $# -gt 0 ] && shift
corpus=${TOLVAR_CORPUS:-../shared/corpus}
runs=${RUNS:-11}
if [ ! -x "$tolvar" ]; then
  echo "no tolvar at $tolvar: build first (scripts/build.sh)" >&2
  exit 1
fi
if [ $# -eq 0 ]; then
  if [ ! -d "$corpus/rfc" ]; then
    echo "corpus not found at $corpus: name files, or set TOLVAR_CORPUS" >&2
    exit 1
  fi
  set -- $(ls -S "$corpus"/rfc/*.txt | head -n 5)
fi
now_ns() { date +%s%N; }
empty=$(mktemp)
trap 'rm -f "$empty"' EXIT
printf '%-40s %9s %6s %9s %9s\n' file bytes lines best_ms median_ms
for f in "$empty" "$@"; do
  lines=$("$tolvar" -extract "$f" 2>/dev/null | wc -l)
  times=""
  i=0
  while [ $i -lt "$runs" ]; do
    t0=$(now_ns)
    "$tolvar" -extract "$f" >/dev/null 2>&1
    t1=$(now_ns)
    times="$times $(( (t1 - t0) / 1000 ))"
    i=$((i + 1))
  done
  sorted=$(printf '%s\n' $times | sort -n)
  best=$(printf '%s\n' "$sorted" | head -n 1)
  median=$(printf '%s\n' "$sorted" | sed -n "$(( (runs + 1) / 2 ))p")
  name=$(basename "$f")
  [ "$f" = "$empty" ] && name="(empty input: start-up)"
  printf '%-40s %9d %6d %9s %9s\n' "$name" "$(wc -c <"$f")" "$lines" \
    "$(awk -v u="$best" 'BEGIN { printf "%.2f", u / 1000 }')" \
    "$(awk -v u="$median" 'BEGIN { printf "%.2f", u / 1000 }')"
done
