#!/usr/bin/env bash
# Builds the parser fuzz targets with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each for a bounded time from the
# corpus kept beside this script (new finds go to a scratch copy; with
# "merge", the inputs that add coverage are merged back into the corpus).
#   bench/compare/wrenmill/fuzz/run.sh [seconds per target] [merge]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(dirname "$here")
seconds=${1:-60}
merge=${2:-}
cxx=${CXX_FUZZ:-clang++-16}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# clang 16 implements what libstdc++'s <expected> needs but does not yet
# announce it in __cpp_concepts; say so, or <expected> comes out empty.
flags=(-std=c++2b -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
       -Wno-builtin-macro-redefined -Wno-macro-redefined -D__cpp_concepts=202002L -I"$src")
for t in count path target; do
  "$cxx" "${flags[@]}" "$here/${t}_fuzz.cc" "$src/cli.cc" "$src/target.cc" "$src/status.cc" \
    -lsqlite3 -o "$work/$t"
  mkdir -p "$work/corpus-$t"
  cp "$here/corpus/$t"/* "$work/corpus-$t/"
  echo "== fuzz $t for ${seconds}s"
  (cd "$work" && ./"$t" -max_total_time="$seconds" -print_final_stats=1 "corpus-$t" 2>"$t.log") ||
    { tail -50 "$work/$t.log"; exit 1; }
  grep -E 'stat::number_of_executed_units|stat::new_units_added' "$work/$t.log"
  if [ "$merge" = merge ]; then
    "$work/$t" -merge=1 "$here/corpus/$t" "$work/corpus-$t" 2>"$work/$t.merge.log"
  fi
done
