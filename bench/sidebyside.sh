#!/usr/bin/env bash
# The page document's builder side by side with other HTML readers over one
# generated corpus (bench_pagedocument's 20 journal-like pages, 2.8 MB, half
# of them in windows-1251): the builder (parse, links, innerText), libxml2's
# bare parse (tree built and freed), lxml's parse and text_content() (its own
# libxml2 underneath), and `w3m -dump` (one process per page, as it is used).
# Prints each one's time and the ratios; goal: the builder at least 1.5 times
# faster than lxml.
#   bench/sidebyside.sh [repeats]
# Needs a build with benchmarks (build/, or $TOBRIN_BUILD_DIR). lxml and w3m
# are only for this comparison: they are installed here when missing, never
# by scripts/setup.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${TOBRIN_BUILD_DIR:-build}"
REPEATS="${1:-5}"
BENCH="$BUILD_DIR/bench/bench_pagedocument"

missing=()
for p in python3-lxml w3m; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "sidebyside: installing ${missing[*]}"
  SUDO=()
  if [ "$(id -u)" -ne 0 ]; then SUDO=(sudo); fi
  "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${missing[@]}"
fi
if [ ! -x "$BENCH" ]; then
  echo "sidebyside: $BENCH not built (scripts/build.sh builds the benchmarks)" >&2
  exit 1
fi

CORPUS="$(mktemp -d)"
trap 'rm -rf "$CORPUS"' EXIT
"$BENCH" --write-corpus="$CORPUS"

# The builder and the bare parse, timed inside one process, best of repeats.
read -r _ builder < <("$BENCH" --time-corpus="$CORPUS" "$REPEATS" | grep '^document')
read -r _ bare < <("$BENCH" --time-corpus="$CORPUS" "$REPEATS" | grep '^bare')

# lxml: each page read into memory first, parsed with the charset its
# Content-Type names (else lxml finds the meta), text taken; best of repeats.
lxml=$(/usr/bin/python3 - "$CORPUS" "$REPEATS" <<'EOF'
import glob, re, sys, time
import lxml.html
corpus, repeats = sys.argv[1], int(sys.argv[2])
pages = []
for path in sorted(glob.glob(corpus + "/*.html")):
    data = open(path, "rb").read()
    ctype = open(path[:-5] + ".type").read()
    m = re.search(r"charset=([\w-]+)", ctype)
    pages.append((data, lxml.html.HTMLParser(encoding=m.group(1)) if m else None))
best = 1e30
for _ in range(repeats):
    t0 = time.perf_counter()
    for data, parser in pages:
        doc = lxml.html.document_fromstring(data, parser=parser)
        text = doc.text_content()
    best = min(best, time.perf_counter() - t0)
print("%.6f" % best)
EOF
)

# w3m: one dump per page, its process start included; best of repeats.
w3m_time=$(/usr/bin/python3 - "$CORPUS" "$REPEATS" <<'EOF'
import glob, re, subprocess, sys, time
corpus, repeats = sys.argv[1], int(sys.argv[2])
pages = []
for path in sorted(glob.glob(corpus + "/*.html")):
    ctype = open(path[:-5] + ".type").read()
    m = re.search(r"charset=([\w-]+)", ctype)
    args = ["w3m", "-dump", "-T", "text/html", "-O", "UTF-8"]
    if m:
        args += ["-I", m.group(1)]
    pages.append(args + [path])
best = 1e30
for _ in range(max(1, repeats // 2)):
    t0 = time.perf_counter()
    for args in pages:
        subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    best = min(best, time.perf_counter() - t0)
print("%.6f" % best)
EOF
)

/usr/bin/python3 - "$builder" "$bare" "$lxml" "$w3m_time" <<'EOF'
import sys
builder, bare, lxml, w3m = map(float, sys.argv[1:])
print("corpus: 20 pages, best of the repeats")
for name, t in (("document builder", builder), ("libxml2 bare parse", bare),
                ("lxml parse + text", lxml), ("w3m -dump", w3m)):
    print("  %-20s %8.1f ms   %5.2f x the builder" % (name, t * 1000, t / builder))
print("builder / bare parse = %.3f (goal: at most 0.8)" % (builder / bare))
print("lxml / builder = %.2f (goal: at least 1.5)" % (lxml / builder))
print("w3m / builder = %.1f (w3m's process starts included)" % (w3m / builder))
EOF
