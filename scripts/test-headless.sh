#!/usr/bin/env bash
# The headless build: configured with -DTOBRIN_GUI=OFF into build-headless (or
# $TOBRIN_BUILD_DIR), it builds the terminal tool and its tests without Qt
# Widgets or Qt Gui, proves that nothing it built links either, and runs the suite.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${TOBRIN_BUILD_DIR:-build-headless}"
scripts/setup.sh
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOBRIN_GUI=OFF \
  -DTOBRIN_BENCH=OFF >/dev/null
cmake --build "$BUILD_DIR" --parallel "$(nproc)"
if grep -q 'Qt6\(Widgets\|Gui\)' "$BUILD_DIR/build.ninja"; then
  echo "test-headless: the headless build links Qt Widgets or Qt Gui:" >&2
  grep -o '[^ ]*Qt6\(Widgets\|Gui\)[^ ]*' "$BUILD_DIR/build.ninja" | sort -u | head >&2
  exit 1
fi
if [ -e "$BUILD_DIR/src/app/tobrin" ]; then
  echo "test-headless: the window was built although TOBRIN_GUI is OFF" >&2
  exit 1
fi
ctest --test-dir "$BUILD_DIR" --output-on-failure --parallel "$(nproc)" --timeout 600
