#!/usr/bin/env bash
# Fresh machine to open window: installs what is missing, builds, starts tobrin.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
exec "${TOBRIN_BUILD_DIR:-build}/src/app/tobrin" "$@"
