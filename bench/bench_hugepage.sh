#!/usr/bin/env bash
# One month with one post of 16 MiB of a single repeated letter (and, for the
# pattern that backtracks, 256 KiB of "a"), searched through the terminal tool
# against the fixture journal server on loopback. For every case it prints the
# wall time, the peak resident memory (/usr/bin/time -v) and the report's size,
# against these goals:
#   - the repeated letter, plain and as a pattern: under 10 s, peak resident
#     memory under 5 x the page + 64 MB, report under 2 MB;
#   - \w+ over the same page: peak resident memory under 5 x the page + 64 MB;
#   - the backtracking pattern: the page given up on after about 2 s;
#   - a plain string of "b" and 999 "e" over the 16 MiB of "e" (half a
#     minute as one search): the page given up on after about 2 s;
#   - a 16 MiB page of short paragraphs of words, plain "e" and \w+: the
#     same memory goal (the page, its UTF-8 for the parser and its text);
#   - a 16 MiB post that is a long comment thread (short paragraphs and
#     divs, mostly Cyrillic text), in UTF-8 and in windows-1251: peak
#     resident memory under 20 MB + 4 x the page (the page, its decoded
#     form and its text are not all alive at once at full size).
# Best on a release build:
#   cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release && cmake --build build-release
#   bench/bench_hugepage.sh build-release
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${1:-${TOBRIN_BUILD_DIR:-build}}"
TOOL="$BUILD_DIR/src/app/tobrin-search"
SERVE="$BUILD_DIR/tests/journal-serve"
for f in "$TOOL" "$SERVE" /usr/bin/time; do
  [ -x "$f" ] || { echo "bench_hugepage: $f is not built or not installed" >&2; exit 1; }
done
# Each case runs in a folder of its own, so the tool is named by its full path
# (the build folder may be given either way).
TOOL="$(realpath "$TOOL")"

PAGE_BYTES=$((16 * 1024 * 1024))
work="$(mktemp -d)"
server=""
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The journal: one month page, one huge post, one post that makes a pattern
# backtrack.
mkdir -p "$work/journal"
cat >"$work/journal/month.route" <<'EOF'
path: /~reader7/2005/03/
header: Content-Type: text/html; charset=utf-8

<html><head><title>reader7: March 2005</title></head><body><dl>
<dd><a href="/p/big.html">entry</a></dd>
<dd><a href="/p/aaa.html">entry</a></dd>
</dl></body></html>
EOF
cat >"$work/journal/month4.route" <<'EOF'
path: /~reader7/2005/04/
header: Content-Type: text/html; charset=utf-8

<html><head><title>reader7: April 2005</title></head><body><dl>
<dd><a href="/p/words.html">entry</a></dd>
</dl></body></html>
EOF
printf 'path: /p/big.html\nheader: Content-Type: text/html; charset=utf-8\nbody-size: %d\n\ne' \
  "$PAGE_BYTES" >"$work/journal/big.route"
printf 'path: /p/words.html\nheader: Content-Type: text/html; charset=utf-8\nbody-size: %d\n\n%s' \
  "$PAGE_BYTES" '<p>we met at the mill and talked about intel chips for an hour</p>
' >"$work/journal/words.route"
for enc in utf8 cp1251; do
  month=05
  [ "$enc" = cp1251 ] && month=06
  printf 'path: /~reader7/2005/%s/\nheader: Content-Type: text/html; charset=utf-8\n\n%s\n' \
    "$month" "<html><body><dl><dd><a href=\"/p/thread-$enc.html\">entry</a></dd></dl></body></html>" \
    >"$work/journal/month-$enc.route"
done
thread='<div class="c"><div class="u"><b>friend7</b></div>
<p>сегодня вечером мы ходили в парк и говорили о книгах, the mill</p>
<p>погода снова хорошая, записи друзья комментарий<br>
письмо работа поездка</p><div>фотографии музыка</div></div>
'
printf 'path: /p/thread-utf8.html\nheader: Content-Type: text/html; charset=utf-8\nbody-size: %d\n\n%s' \
  "$PAGE_BYTES" "$thread" >"$work/journal/thread-utf8.route"
{
  printf 'path: /p/thread-cp1251.html\nheader: Content-Type: text/html; charset=windows-1251\n'
  printf 'body-size: %d\n\n' "$PAGE_BYTES"
  printf '%s' "$thread" | iconv -f UTF-8 -t CP1251
} >"$work/journal/thread-cp1251.route"
printf 'path: /p/aaa.html\nheader: Content-Type: text/html; charset=utf-8\nbody-size: %d\n\na' \
  $((256 * 1024)) >"$work/journal/aaa.route"

"$SERVE" "$work/journal" >"$work/serve.out" 2>&1 &
server=$!
for _ in $(seq 50); do
  base="$(head -n 1 "$work/serve.out" 2>/dev/null || true)"
  [[ "$base" == http://* ]] && break
  sleep 0.1
done
[[ "$base" == http://* ]] || { echo "bench_hugepage: the fixture server did not start" >&2; exit 1; }

limit_kib=$(((5 * PAGE_BYTES + 64 * 1000 * 1000) / 1024))
thread_limit_kib=$(((4 * PAGE_BYTES + 20 * 1000 * 1000) / 1024))
printf '%-34s %8s %12s %12s  %s\n' case seconds "peak KiB" "report B" goals
run_case() {
  local name="$1" mode="$2" search="$3" month="${4:-03}"
  local home="$work/home-$RANDOM"
  mkdir -p "$home/work" "$home/config" "$home/cache" "$home/data"
  local args=(--service "$base")
  [ "$mode" = pattern ] && args+=(--regex)
  (
    cd "$home/work"
    HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
      XDG_DATA_HOME="$home/data" QT_QPA_PLATFORM=offscreen \
      /usr/bin/time -v -o "$home/time.txt" "$TOOL" "${args[@]}" -- \
      reader7 2005 "$month" "$month" "$search" >"$home/log.txt" 2>"$home/err.txt" || true
  )
  local secs rss report size verdict=""
  secs="$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$home/time.txt" |
    awk -F: '{ if (NF == 3) print $1 * 3600 + $2 * 60 + $3; else print $1 * 60 + $2 }')"
  rss="$(awk -F': ' '/Maximum resident set size/ {print $2}' "$home/time.txt")"
  report="$(ls "$home/work"/results.tmp.*.htm 2>/dev/null | head -n 1 || true)"
  size="$([ -n "$report" ] && stat -c %s "$report" || echo 0)"
  if [ "$month" = 05 ] || [ "$month" = 06 ]; then
    [ "$rss" -lt "$thread_limit_kib" ] && verdict+="memory ok (20 MB + 4 x page)" ||
      verdict+="MEMORY OVER ${thread_limit_kib} KiB"
  else
    [ "$rss" -lt "$limit_kib" ] && verdict+="memory ok" || verdict+="MEMORY OVER ${limit_kib} KiB"
  fi
  if [ "$search" = e ] && [ "$month" = 03 ]; then
    awk -v s="$secs" 'BEGIN { exit !(s < 10) }' && verdict+=", time ok" || verdict+=", TIME OVER 10 s"
    [ "$size" -lt 2000000 ] && verdict+=", report ok" || verdict+=", REPORT OVER 2 MB"
  fi
  if grep -q "gave up on this page" "$home/log.txt"; then verdict+=", a page given up on"; fi
  if [ -n "$report" ]; then
    local closing
    closing="$(grep -ao '(and [0-9]* further occurrences' "$report" | head -n 1 | tr -dc '0-9' || true)"
    [ -n "$closing" ] && verdict+=", closing excerpt: $closing more"
  fi
  printf '%-34s %8s %12s %12s  %s\n' "$name" "$secs" "$rss" "$size" "$verdict"
}

run_case "16 MiB of e, plain \"e\"" plain e
run_case "16 MiB of e, pattern \"e\"" pattern e
run_case "16 MiB of e, pattern \\w+" pattern '\w+'
run_case "16 MiB of e, pattern (?:a|a){1,18}z" pattern '(?:a|a){1,18}z'
run_case "16 MiB of e, plain \"b\" + 999 \"e\"" plain "b$(printf 'e%.0s' $(seq 999))"
# Found nowhere: what loading and reading the page costs alone.
run_case "16 MiB of words, plain \"zq\" (none)" plain zq 04
run_case "16 MiB of words, plain \"e\"" plain e 04
run_case "16 MiB of words, pattern \w+" pattern '\w+' 04
run_case "16 MiB thread, UTF-8, plain \"zq\"" plain zq 05
run_case "16 MiB thread, cp1251, plain \"zq\"" plain zq 06
