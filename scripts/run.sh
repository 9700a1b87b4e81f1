#!/usr/bin/env bash
# Builds the program and runs it; its data files are those of the current directory.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/build.sh"
exec "$top/build/valderon" "$@"
