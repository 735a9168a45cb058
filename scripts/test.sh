#!/usr/bin/env bash
# Fresh machine to test results: installs what is missing, builds, runs every test.
# Exits non-zero when any test fails; CTest prints its summary last.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh "$@"
export QT_QPA_PLATFORM=offscreen
cd "${TOBRIN_BUILD_DIR:-build}"
ctest --output-on-failure --parallel "$(nproc)" --timeout 600
