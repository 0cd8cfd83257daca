#!/usr/bin/env bash
# Builds the parser fuzz targets (CMake, -DWRENMILL_FUZZ=ON: libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer under clang, linked
# against the engine under test) in a build directory of their own, and runs
# each for a bounded time from the corpus kept beside this script (new finds
# go to a scratch copy; with "merge", the inputs that add coverage are merged
# back into the corpus). Arguments starting with -D go to CMake, e.g.
# -DWRENMILL_SQLITE=system or -DWRENMILL_SQLITE_CACHE=DIR.
#   bench/compare/wrenmill/fuzz/run.sh [seconds per target] [merge] [-DVAR=VALUE]...
# Environment: CC_FUZZ, CXX_FUZZ (default clang-16, clang++-16);
# WRENMILL_FUZZ_BUILD, the build directory (default build-fuzz at the top).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../../../.." && pwd)
seconds=60
merge=
defines=()
if (($#)) && [[ $1 != -D* ]]; then seconds=$1; shift; fi
for a in "$@"; do
  case $a in
    merge) merge=merge ;;
    -D*) defines+=("$a") ;;
    *) echo "run.sh: unknown argument \"$a\" (usage: run.sh [seconds] [merge] [-DVAR=VALUE]...)" >&2; exit 2 ;;
  esac
done
build=${WRENMILL_FUZZ_BUILD:-$top/build-fuzz}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake -S "$top" -B "$build" -DWRENMILL_FUZZ=ON -DWRENMILL_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER="${CC_FUZZ:-clang-16}" -DCMAKE_CXX_COMPILER="${CXX_FUZZ:-clang++-16}" \
  ${defines[@]+"${defines[@]}"} >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log" >&2; exit 1; }
grep "Engine under test" "$work/configure.log" || true
cmake --build "$build" --target wrenmill_fuzz --parallel "${FUZZ_JOBS:-6}"
for t in count path target; do
  mkdir -p "$work/corpus-$t"
  cp "$here/corpus/$t"/* "$work/corpus-$t/"
  echo "== fuzz $t for ${seconds}s"
  (cd "$work" && "$build/fuzz/$t" -max_total_time="$seconds" -print_final_stats=1 "corpus-$t" 2>"$t.log") ||
    { tail -50 "$work/$t.log"; exit 1; }
  grep -E 'stat::number_of_executed_units|stat::new_units_added' "$work/$t.log"
  if [ "$merge" = merge ]; then
    "$build/fuzz/$t" -merge=1 "$here/corpus/$t" "$work/corpus-$t" 2>"$work/$t.merge.log"
  fi
done
