#!/usr/bin/env bash
# Runs the libFuzzer targets under AddressSanitizer and UndefinedBehaviorSanitizer.
#   scripts/fuzz.sh <pagedocument|matchcontext|reportwriter|settingsstore|documentroutes|cookiejar|all>
#                   <seconds> [jobs]
# Builds build-fuzz (clang) when needed, then fuzzes each target for <seconds>
# with [jobs] parallel jobs (default 4; "all" runs every target at once).
# documentroutes compares the page document with the tree builder and starts from
# the page document's seeds; its findings go to regressions/pagedocument/.
# The committed seeds stay as they are: new inputs go to build-fuzz/corpus/,
# findings (crash-*, timeout-*, oom-*, leak-*) to build-fuzz/artifacts/<target>/,
# libFuzzer's own logs to build-fuzz/logs/<target>/.
# A finding is kept as a regression test: copy it to
# tests/journal/regressions/<target>/<what-broke> and run test_regressions.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$PWD"

if [ $# -lt 2 ]; then
  echo "usage: $0 <pagedocument|matchcontext|reportwriter|settingsstore|documentroutes|cookiejar|all>" \
    "<seconds> [jobs]" >&2
  exit 1
fi
WHAT="$1"
SECONDS_EACH="$2"
JOBS="${3:-4}"
BUILD_DIR="${TOBRIN_FUZZ_BUILD_DIR:-build-fuzz}"
TARGETS=(pagedocument matchcontext reportwriter settingsstore documentroutes cookiejar)

case "$WHAT" in
  all) ;;
  pagedocument|matchcontext|reportwriter|settingsstore|documentroutes|cookiejar) TARGETS=("$WHAT") ;;
  *) echo "$0: unknown target '$WHAT' (pagedocument, matchcontext, reportwriter, settingsstore, cookiejar," \
    "documentroutes or all)" >&2; exit 1 ;;
esac

if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTOBRIN_FUZZ=ON -DTOBRIN_BENCH=OFF >/dev/null
fi
cmake --build "$BUILD_DIR" --parallel "$(nproc)" --target "${TARGETS[@]/#/fuzz_}"

# Longest input per target: a journal page of a few tens of KB; a match
# context input of a few thousand units is long enough for every cap.
# The committed seeds of a target.
seeds_of() {
  case "$1" in
    documentroutes) echo "$ROOT/fuzz/corpus/pagedocument" ;;
    *) echo "$ROOT/fuzz/corpus/$1" ;;
  esac
}

max_len() {
  case "$1" in
    pagedocument|documentroutes) echo 32768 ;;
    matchcontext) echo 4096 ;;
    reportwriter) echo 4096 ;;
    settingsstore) echo 4096 ;;
  esac
}

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:detect_stack_use_after_return=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

run_one() {
  local t="$1"
  local corpus="$ROOT/$BUILD_DIR/corpus/$t" artifacts="$ROOT/$BUILD_DIR/artifacts/$t"
  local logs="$ROOT/$BUILD_DIR/logs/$t"
  mkdir -p "$corpus" "$artifacts" "$logs"
  # One log per run, named after its start, so earlier runs stay readable.
  local log="$logs/run-$(date +%Y%m%d-%H%M%S).log"
  cd "$logs"
  # Fork mode: JOBS child processes, a crash or timeout is saved and the run
  # goes on, and the corpus is merged as it grows; stops after SECONDS_EACH.
  "$ROOT/$BUILD_DIR/fuzz/fuzz_$t" \
    -fork="$JOBS" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 \
    -max_len="$(max_len "$t")" -print_final_stats=1 \
    -artifact_prefix="$artifacts/" \
    "$corpus" "$(seeds_of "$t")" >"$log" 2>&1 || true
  local found
  found=$(find "$artifacts" -type f -newer "$STAMP" | wc -l)
  echo "== fuzz_$t: ${SECONDS_EACH}s, $JOBS jobs, corpus $(find "$corpus" -type f | wc -l) inputs, $found findings in $artifacts"
  grep -E "^#[0-9]+: cov" "$log" | tail -n 1 || true
  grep -E "stat::|INFO: fuzzed for|Done" "$log" | tail -n 8 || true
}

STAMP="$ROOT/$BUILD_DIR/.fuzz-start"
mkdir -p "$ROOT/$BUILD_DIR"
touch "$STAMP"
pids=()
for t in "${TARGETS[@]}"; do
  run_one "$t" &
  pids+=($!)
done
status=0
for p in "${pids[@]}"; do wait "$p" || status=1; done

findings=$(find "$BUILD_DIR/artifacts" -type f -newer "$STAMP" 2>/dev/null | wc -l)
echo "== new findings in this run: $findings"
[ "$findings" -eq 0 ] || status=1
exit "$status"
