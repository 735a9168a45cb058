#!/usr/bin/env bash
# Fresh machine to open window: installs what is missing, builds the window
# (only its own targets: the tests, benchmarks and fuzzers are scripts/build.sh's),
# starts tobrin.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
TOBRIN_BUILD_TARGETS=tobrin scripts/build.sh
exec "${TOBRIN_BUILD_DIR:-build}/src/app/tobrin" "$@"
