#!/usr/bin/env bash
# The page document's builder side by side with other HTML readers over one
# generated corpus (bench_pagedocument's 20 journal-like pages, 2.8 MB, half
# of them in windows-1251): the builder (parse, links, innerText), the builder
# asked for a post's text only, libxml2's bare parse (tree built and freed),
# libxml2's SAX pass with callbacks that do nothing, lxml's parse and
# text_content() (its own libxml2 underneath), and `w3m -dump` (one process
# per page, as it is used).
#
# The runs are interleaved: each round times one pass of every reader, one
# after another (A, B, C, A, B, C...), each in a process started once and
# kept warm, so that a machine whose speed swings weighs on every reader of a
# round alike. Each round gives one ratio of each pair; the min and the median
# of those ratios are printed. Goals: the builder at most 0.8 times the bare
# parse; the text alone at most 0.95 times the SAX pass; the text at least 1.5
# times faster than lxml.
#   bench/sidebyside.sh [rounds]      (at least 9; default 9)
# Needs a build with benchmarks (build/, or $TOBRIN_BUILD_DIR). lxml and w3m
# are only for this comparison: they are installed here when missing, never
# by scripts/setup.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${TOBRIN_BUILD_DIR:-build}"
ROUNDS="${1:-9}"
if ! [[ "$ROUNDS" =~ ^[0-9]+$ ]] || ((ROUNDS < 9)); then
  echo "sidebyside: at least 9 rounds (fewer give no median worth the name)" >&2
  exit 1
fi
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

# The driver: the builder's readers are served by one bench_pagedocument
# process (--serve-corpus: a line naming a reader in, the seconds of one pass
# out), lxml by one Python process of its own, w3m by a process per page.
# Every time is the wall time of one pass over all 20 pages.
/usr/bin/python3 - "$BENCH" "$CORPUS" "$ROUNDS" <<'EOF'
import glob, re, statistics, subprocess, sys, time

bench, corpus, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])

LXML = r'''
import glob, re, sys, time
import lxml.html
pages = []
for path in sorted(glob.glob(sys.argv[1] + "/*.html")):
    data = open(path, "rb").read()
    ctype = open(path[:-5] + ".type").read()
    m = re.search(r"charset=([\w-]+)", ctype)
    pages.append((data, lxml.html.HTMLParser(encoding=m.group(1)) if m else None))
for line in sys.stdin:
    t0 = time.perf_counter()
    for data, parser in pages:
        doc = lxml.html.document_fromstring(data, parser=parser)
        text = doc.text_content()
    print("%.6f" % (time.perf_counter() - t0), flush=True)
'''

def server(args):
    return subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

def ask(proc, line):
    proc.stdin.write(line + "\n")
    proc.stdin.flush()
    answer = proc.stdout.readline().strip()
    if not answer or answer == "unknown":
        sys.exit("sidebyside: no time for " + line)
    return float(answer)

w3m_runs = []
for path in sorted(glob.glob(corpus + "/*.html")):
    ctype = open(path[:-5] + ".type").read()
    m = re.search(r"charset=([\w-]+)", ctype)
    args = ["w3m", "-dump", "-T", "text/html", "-O", "UTF-8"]
    if m:
        args += ["-I", m.group(1)]
    w3m_runs.append(args + [path])

def w3m_pass():
    t0 = time.perf_counter()
    for args in w3m_runs:
        subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    return time.perf_counter() - t0

builder = server([bench, "--serve-corpus=" + corpus])
lxml = server(["/usr/bin/python3", "-c", LXML, corpus])
readers = [
    ("document builder", lambda: ask(builder, "document")),
    ("text alone", lambda: ask(builder, "text")),
    ("libxml2 bare parse", lambda: ask(builder, "bare parse")),
    ("libxml2 SAX pass", lambda: ask(builder, "SAX pass")),
    ("lxml parse + text", lambda: ask(lxml, "go")),
    ("w3m -dump", w3m_pass),
]
for _, run in readers:  # warmed up once, not counted
    run()
times = {name: [] for name, _ in readers}
for _ in range(rounds):
    for name, run in readers:
        times[name].append(run())
builder.stdin.close()
lxml.stdin.close()
builder.wait()
lxml.wait()

print("corpus: 20 pages, %d interleaved rounds; wall time of one pass" % rounds)
for name, _ in readers:
    t = times[name]
    print("  %-20s min %8.1f ms   median %8.1f ms" % (name, min(t) * 1000,
                                                     statistics.median(t) * 1000))
print("ratios, min and median of the rounds' ratios:")
for a, b, note in (
    ("document builder", "libxml2 bare parse", "goal: at most 0.8"),
    ("text alone", "libxml2 SAX pass", "goal: at most 0.95"),
    ("document builder", "libxml2 SAX pass", ""),
    ("lxml parse + text", "text alone", "goal: at least 1.5"),
    ("lxml parse + text", "document builder", ""),
    ("w3m -dump", "document builder", "w3m's process starts included"),
):
    r = [x / y for x, y in zip(times[a], times[b])]
    print("  %-18s / %-18s min %6.3f  median %6.3f%s" % (
        a, b, min(r), statistics.median(r), "  (%s)" % note if note else ""))
EOF
