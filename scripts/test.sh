#!/usr/bin/env bash
# Builds everything and runs every test (CTEST_ARGS: more options for ctest).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/build.sh"
ctest --test-dir "${BUILD_DIR:-$top/build}" --output-on-failure -j"$(nproc)" ${CTEST_ARGS:-}
