#!/usr/bin/env bash
# Instructions per operation as the timed loops run it (operations.h) and
# through bare SQLite calls, counted by callgrind: unlike timings, the same
# on every run.
#   bench/compare/wrenmill/perf/instructions.sh [build dir] [operations]
set -euo pipefail
build=${1:-build}
times=${2:-20000}
bin=$build/bench/compare/wrenmill/perf/wrenmill_overhead
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file="$out/cg" \
  "$bin" --instructions "$times" 2>"$out/log" || { cat "$out/log" >&2; exit 1; }
# Each dump names its operation in its trigger line and holds its total.
declare -A ir
for f in "$out"/cg.*; do
  name=$(sed -n 's/^desc: Trigger: Client Request: //p' "$f")
  [ -n "$name" ] && ir[$name]=$(sed -n 's/^summary: //p' "$f")
done
printf '%-8s %14s %14s %8s\n' op "ops Ir/op" "bare Ir/op" ratio
for op in Insert Read Query Update; do
  s=${ir[${op}_ops]} b=${ir[${op}_bare]}
  awk -v op="$op" -v s="$s" -v b="$b" -v n="$times" \
    'BEGIN { printf "%-8s %14.1f %14.1f %8.4f\n", op, s / n, b / n, s / b }'
done
