#!/usr/bin/env bash
# Builds the fuzz targets of the data file engine with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) in a build directory of its own, makes the seed corpus and runs each
# target for a bounded time. A crash, a sanitizer report, a hang or a finding of the harness
# fails the script; its input is left in $BUILD_DIR/artifacts.
#
#   FUZZ_SECONDS   run time of each target (default 20)
#   FUZZ_TARGETS   the targets to run (default: all of them)
#   BUILD_DIR      the build directory (default build-fuzz)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build-fuzz}
seconds=${FUZZ_SECONDS:-20}
targets=${FUZZ_TARGETS:-"file_set key_file memo help pcx csv_import"}

"$top/scripts/setup-debian.sh" clang libclang-rt-14-dev
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVALDERON_FUZZ=ON -DVALDERON_TESTS=OFF -DVALDERON_BENCH=OFF >/dev/null
cmake --build "$build" --target make_seeds make_pcx_seeds valderon-help $(for t in $targets; do printf '%s_fuzz ' "$t"; done)

rm -rf "$build/seeds"
"$build/fuzz/make_seeds" "$build/seeds" >/dev/null
# The help target starts from the program's own help file, for each topic and a few keys.
mkdir -p "$build/seeds/help"
for t in 0 1 2 3; do
  { printf "\\x$(printf %02x "$t")\\x1b"; cat "$build/VALDERON.HLP"; } > "$build/seeds/help/hlp$t"
done
# The picture target starts from a small PCX file of every kind.
mkdir -p "$build/seeds/pcx"
"$build/fuzz/make_pcx_seeds" "$build/seeds/pcx"
# The CSV import's target starts from its corpus in the tree.
mkdir -p "$build/seeds/csv_import"
cp "$top/fuzz/corpus/csv_import/"* "$build/seeds/csv_import/"
mkdir -p "$build/artifacts"
status=0
for t in $targets; do
  mkdir -p "$build/corpus/$t"
  echo "fuzzing $t for ${seconds}s"
  if ! "$build/fuzz/${t}_fuzz" "$build/corpus/$t" "$build/seeds/$t" -max_total_time="$seconds" -timeout=5 \
      -rss_limit_mb=2048 -artifact_prefix="$build/artifacts/$t-" -print_final_stats=1 \
      >"$build/artifacts/$t.log" 2>&1; then
    echo "FAILED: $t (see $build/artifacts/$t.log)"
    grep -E 'FINDING|ERROR|SUMMARY|Test unit written' "$build/artifacts/$t.log" | head -20 || true
    status=1
  else
    grep -E 'stat::number_of_executed_units' "$build/artifacts/$t.log" || true
  fi
done
exit $status
