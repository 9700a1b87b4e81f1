#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) in
# a build directory of its own and runs each for a bounded time, from its corpus in the tree
# (fuzz/corpus/<target>), the inputs that once found a fault (fuzz/findings/<target>) and, for
# some, seeds made at the start. Every target with a corpus directory is run.
#
# A crash, a sanitizer report, a finding of the harness, and a time-out (an input that runs
# longer than FUZZ_TIMEOUT: a hang or a walk that does not end) fail the script. The inputs that
# failed it are kept in $FUZZ_FINDINGS/<target>/ with the target's log; once the fault is mended,
# add the input to fuzz/findings/<target>/ so that the suite replays it on every run.
#
#   FUZZ_SECONDS   run time of each target (default 20)
#   FUZZ_TIMEOUT   seconds one input may take before it counts as a hang (default 10)
#   FUZZ_TARGETS   the targets to run (default: all of them)
#   FUZZ_FINDINGS  where failing inputs are kept (default $BUILD_DIR/findings)
#   BUILD_DIR      the build directory (default build-fuzz)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build-fuzz}
seconds=${FUZZ_SECONDS:-20}
timeout=${FUZZ_TIMEOUT:-10}
findings=${FUZZ_FINDINGS:-$build/findings}
targets=${FUZZ_TARGETS:-$(ls "$top/fuzz/corpus")}

"$top/scripts/setup-debian.sh" clang libclang-rt-14-dev
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVALDERON_FUZZ=ON -DVALDERON_TESTS=OFF -DVALDERON_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target make_seeds make_pcx_seeds valderon-help \
  $(for t in $targets; do printf '%s_fuzz ' "$t"; done)

# Seeds made at the start: valid card file sets of a few sizes for the engine's targets, the
# program's own help file for the help target, a small PCX file of every kind for the pictures.
rm -rf "$build/seeds"
"$build/fuzz/make_seeds" "$build/seeds" >/dev/null
mkdir -p "$build/seeds/help" "$build/seeds/pcx"
for t in 0 1 2 3; do
  { printf "\\x$(printf %02x "$t")\\x1b"; cat "$build/VALDERON.HLP"; } > "$build/seeds/help/hlp$t"
done
"$build/fuzz/make_pcx_seeds" "$build/seeds/pcx"

mkdir -p "$build/logs"
status=0
for t in $targets; do
  rm -rf "$build/artifacts/$t"
  mkdir -p "$build/corpus/$t" "$build/artifacts/$t"
  seeds=("$top/fuzz/corpus/$t")
  [ -d "$top/fuzz/findings/$t" ] && seeds+=("$top/fuzz/findings/$t")
  [ -d "$build/seeds/$t" ] && seeds+=("$build/seeds/$t")
  echo "fuzzing $t for ${seconds}s"
  log="$build/logs/$t.log"
  if ! "$build/fuzz/${t}_fuzz" "$build/corpus/$t" "${seeds[@]}" -max_total_time="$seconds" -timeout="$timeout" \
      -rss_limit_mb=2048 -artifact_prefix="$build/artifacts/$t/" -print_final_stats=1 >"$log" 2>&1; then
    what=failed
    grep -q 'ERROR: libFuzzer: timeout' "$log" && what="timed out (an input ran longer than ${timeout}s)"
    echo "FAILED: $t $what (see $log)"
    grep -E 'FINDING|ERROR|SUMMARY|Test unit written' "$log" | head -20 || true
    mkdir -p "$findings/$t"
    cp "$log" "$findings/$t/"
    for a in "$build/artifacts/$t"/*; do
      [ -f "$a" ] || continue
      cp "$a" "$findings/$t/"
      echo "  kept $findings/$t/$(basename "$a"); again: $build/fuzz/${t}_fuzz $findings/$t/$(basename "$a")"
    done
    status=1
  else
    grep -E 'stat::number_of_executed_units' "$log" || true
  fi
done
exit $status
