#!/usr/bin/env bash
# Configures and builds tobrin into build/ (or $TOBRIN_BUILD_DIR): every target,
# or only those named in $TOBRIN_BUILD_TARGETS (space-separated, as
# scripts/run.sh names the window's).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${TOBRIN_BUILD_DIR:-build}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" "$@" >/dev/null
targets=()
for target in ${TOBRIN_BUILD_TARGETS:-}; do
  targets+=(--target "$target")
done
cmake --build "$BUILD_DIR" --parallel "$(nproc)" "${targets[@]}"
