#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer into
# build-asan (or $TOBRIN_BUILD_DIR) and runs the whole CTest suite under them.
# Any sanitizer report fails the test it happens in: errors halt the program,
# and a leak makes it exit non-zero. No leak needs suppressing on Debian 12
# (Qt, fontconfig and libxml2 free or keep reachable what they hold); should a
# system library ever need one, put it in a file named by
# LSAN_OPTIONS=suppressions=..., never one for our own code.
#   scripts/test-sanitized.sh [ctest arguments, e.g. -R faults]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${TOBRIN_BUILD_DIR:-build-asan}"

start=$(date +%s)
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOBRIN_SANITIZE=ON \
  -DTOBRIN_BENCH=OFF >/dev/null
cmake --build "$BUILD_DIR" --parallel "$(nproc)"
built=$(date +%s)

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1"
export LSAN_OPTIONS="${LSAN_OPTIONS:-print_suppressions=0}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

status=0
ctest --test-dir "$BUILD_DIR" --output-on-failure --parallel "$(nproc)" --timeout 1200 "$@" || status=$?
end=$(date +%s)
echo "sanitized build: $((built - start)) s to build, $((end - built)) s to test"
exit "$status"
