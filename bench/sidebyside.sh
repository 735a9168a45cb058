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
#
# Then the text-heavy posts (long comment threads) of 1, 4 and 16 MiB in
# UTF-8 and windows-1251 beside the journal-like pages (bench_pagedocument
# --ratios, interleaved in one process) and their peak memory; and the
# repeat search beside ripgrep (see cache_part below).
#   bench/sidebyside.sh [rounds [corpus|pages|cache|all]]
#       (at least 9 rounds; default 9, all parts)
# Needs a build with benchmarks (build/, or $TOBRIN_BUILD_DIR). lxml and w3m
# are only for this comparison: they are installed here when missing, never
# by scripts/setup.sh; ripgrep is (for the benchmarks only).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${TOBRIN_BUILD_DIR:-build}"
ROUNDS="${1:-9}"
if ! [[ "$ROUNDS" =~ ^[0-9]+$ ]] || ((ROUNDS < 9)); then
  echo "sidebyside: at least 9 rounds (fewer give no median worth the name)" >&2
  exit 1
fi
PART="${2:-all}"
case "$PART" in corpus | pages | cache | all) ;; *)
  echo "sidebyside: the part is corpus, pages, cache or all" >&2
  exit 1
  ;;
esac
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

CORPUS=""
CACHE_WORK=""
CACHE_SERVER=""
cleanup() {
  if [ -n "$CACHE_SERVER" ]; then kill "$CACHE_SERVER" 2>/dev/null || true; fi
  rm -rf "$CORPUS" "$CACHE_WORK"
}
trap cleanup EXIT

# --- repeat searches: the offline run beside ripgrep, one core against all --
# A journal of 16 years of 400 posts each (about 90 KB a post: chrome, the
# entry, 250 comments; a tenth of them hold the pattern) on the fixture
# server. Two caches are filled as users fill them, by paced runs: one year
# (412 pages), and all 16 years, by 16 runs at once, a year each (6,592
# pages). Then, interleaved, each round: the offline pattern search over
# each cache on all cores, the same pinned to one core (taskset -c 0), and
# `rg -il` with the same pattern over the same cache folder. Goals: the
# offline run at most 2 times rg's wall time; all cores at most 0.4 times one
# core's wall time and at most 1.25 times its CPU time.
cache_part() {
  local tool="$BUILD_DIR/src/app/tobrin-search" serve="$BUILD_DIR/tests/journal-serve"
  for f in "$tool" "$serve"; do
    [ -x "$f" ] || { echo "sidebyside: $f not built" >&2; exit 1; }
  done
  command -v rg >/dev/null || { echo "sidebyside: rg missing (scripts/setup.sh installs ripgrep)" >&2; exit 1; }
  tool="$(realpath "$tool")"
  # SIDEBYSIDE_CACHE=DIR keeps the journal and the filled caches in DIR (and
  # takes them from there when an earlier run left them), for a profile.
  local work="${SIDEBYSIDE_CACHE:-}" base=""
  if [ -z "$work" ]; then
    work="$(mktemp -d)"
    CACHE_WORK="$work"
  elif [ -f "$work/filled" ]; then
    base="$(cat "$work/filled")"
  fi
  [ -n "$base" ] || fill_caches "$work"
  base="$(cat "$work/filled")"
  cache_rounds "$work" "$base"
}

fill_caches() {
  local work="$1" tool serve
  tool="$(realpath "$BUILD_DIR/src/app/tobrin-search")"
  serve="$BUILD_DIR/tests/journal-serve"
  mkdir -p "$work"
  rm -rf "$work/journal" "$work/one" "$work/all"
  /usr/bin/python3 - "$work/journal" <<'EOF'
import os, sys
root = sys.argv[1]
os.makedirs(root)
head = "header: Content-Type: text/html; charset=utf-8\n\n"
chrome = "".join('<a href="/tools/x%d.bml">tool %d</a> ' % (i, i) for i in range(150))
post = 1
for year in range(2001, 2017):
    for month in range(1, 13):
        count = 400 // 12 + (1 if month <= 400 % 12 else 0)
        mm = "%02d" % month
        links = "".join('<a href="/~soak/%d/%s/%d/">d</a> ' % (year, mm, d) for d in (1, 8, 15, 22))
        links += '<a href="/~soak/profile.bml">profile</a>'
        links += "".join('<p><a href="/~soak/%d.html">entry</a></p>' % (post + i) for i in range(count))
        with open("%s/m%d-%s.route" % (root, year, mm), "w") as f:
            f.write("path: /~soak/%d/%s/\n%s<html><body><h1>%d/%s</h1>%s</body></html>"
                    % (year, mm, head, year, mm, links))
        for i in range(count):
            n = post + i
            body = ['<html><head><title>entry %d</title><style>.x{color:red}</style></head>'
                    '<body><div class="chrome">%s</div><div class="entry"><p>Entry number %d: '
                    'we met at the mill and talked for an hour.' % (n, chrome, n)]
            if n % 10 == 0:
                body.append(" The mill marker stands here.")
            body.append("</p>")
            body.extend('<div class="comment"><a href="/~soak/%d.html?thread=%d">link</a><p>A '
                        'comment on the entry, with some words about the weather, the river, the '
                        'road to town, and Снег в марте again.</p></div>' % (n, c) for c in range(250))
            body.append("</body></html>")
            with open("%s/p%d.route" % (root, n), "w") as f:
                f.write("path: /~soak/%d.html\n%s%s" % (n, head, "".join(body)))
        post += count
EOF
  "$serve" "$work/journal" >"$work/serve.out" 2>&1 &
  CACHE_SERVER=$!
  local base=""
  for _ in $(seq 100); do
    base="$(head -n 1 "$work/serve.out" 2>/dev/null || true)"
    [[ "$base" == http://* ]] && break
    sleep 0.2
  done
  [[ "$base" == http://* ]] || { echo "sidebyside: the fixture server did not start" >&2; exit 1; }
  local h
  for h in one all; do mkdir -p "$work/$h/work" "$work/$h/config" "$work/$h/cache" "$work/$h/data"; done
  in_home() { # HOME-NAME COMMAND...: runs COMMAND in that home's folders
    local home="$work/$1"
    shift
    (cd "$home/work" && HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
      XDG_DATA_HOME="$home/data" QT_QPA_PLATFORM=offscreen "$@")
  }
  echo "sidebyside: filling the caches (paced runs at once: 1 year, and 16 years a year each)"
  local fills=() started=$SECONDS y
  in_home one "$tool" --service "$base" --no-report -q soak 2001 1 12 zzqq >/dev/null 2>&1 &
  fills+=($!)
  for y in $(seq 2001 2016); do
    in_home all "$tool" --service "$base" --no-report -q soak "$y" 1 12 zzqq >/dev/null 2>&1 &
    fills+=($!)
  done
  for p in "${fills[@]}"; do wait "$p" || true; done
  echo "sidebyside: caches filled in $((SECONDS - started)) s:" \
    "$(find "$work/one/cache" -type f | wc -l) and $(find "$work/all/cache" -type f | wc -l) files"
  in_home one "$tool" --offline >/dev/null 2>&1
  in_home all "$tool" --offline >/dev/null 2>&1
  kill "$CACHE_SERVER" 2>/dev/null || true
  wait "$CACHE_SERVER" 2>/dev/null || true
  CACHE_SERVER=""
  echo "$base" >"$work/filled"
}

cache_rounds() {
  local work="$1" base="$2" tool
  tool="$(realpath "$BUILD_DIR/src/app/tobrin-search")"
  echo "load before the rounds: $(uptime)"
  /usr/bin/python3 - "$tool" "$work" "$base" "$ROUNDS" "$(realpath "$BENCH")" <<'EOF'
import glob, os, resource, statistics, subprocess, sys, time
tool, work, base, rounds, bench = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5]
pattern = r"mill\s+marker|Снег\s+в\s+апреле"

def env(home):
    h = os.path.join(work, home)
    e = dict(os.environ, HOME=h, XDG_CONFIG_HOME=h + "/config", XDG_CACHE_HOME=h + "/cache",
             XDG_DATA_HOME=h + "/data", QT_QPA_PLATFORM="offscreen")
    return e, h + "/work", h + "/cache"

def timed(args, home):
    e, cwd, _ = env(home)
    r0 = resource.getrusage(resource.RUSAGE_CHILDREN)
    t0 = time.perf_counter()
    out = subprocess.run(args, env=e, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    wall = time.perf_counter() - t0
    r1 = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (r1.ru_utime - r0.ru_utime) + (r1.ru_stime - r0.ru_stime)
    return wall, cpu, out.stdout.decode(errors="replace").strip()

# The floor no search of these pages can go below: libxml2's SAX pass with
# callbacks that do nothing, over the posts' own bytes, on one core; spread
# without loss over every core it is the least wall time a run that must
# parse the pages could take.
def posts_corpus(years, folder):
    if not os.path.isdir(folder):
        os.makedirs(folder)
        for route in glob.glob(os.path.join(work, "journal", "p*.route")):
            text = open(route, encoding="utf-8").read()
            head, body = text.split("\n\n", 1)
            n = int(os.path.basename(route)[1:-6])
            if n > 400 and years == "2001":
                continue
            with open(os.path.join(folder, "%05d.html" % n), "w", encoding="utf-8") as f:
                f.write(body)
            with open(os.path.join(folder, "%05d.type" % n), "w") as f:
                f.write("text/html; charset=utf-8")
    return subprocess.Popen([bench, "--serve-corpus=" + folder], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, text=True)

def sax_pass(server):
    server.stdin.write("SAX pass\n")
    server.stdin.flush()
    return float(server.stdout.readline())

cases = (("400 posts", "one", "2001"), ("6,400 posts", "all", "2001-2016"))
for label, home, years in cases:
    floor = posts_corpus(years, os.path.join(work, "corpus-" + home))
    sax_pass(floor)
    cache = env(home)[2]
    run = [tool, "--service", base, "--regex", "-c", "--no-report", "soak", years, "1", "12", pattern]
    readers = {
        "offline, all cores": run,
        "offline, one core": ["taskset", "-c", "0"] + run,
        "rg -il": ["rg", "-il", "-e", pattern, cache],
    }
    found = {}
    for name, args in readers.items():  # warmed up once (the cache in memory), not counted
        w, c, out = timed(args, home)
        found[name] = len(out.splitlines()) if name == "rg -il" else out
    t = {name: [] for name in readers}
    sax = []
    for _ in range(rounds):
        for name, args in readers.items():
            t[name].append(timed(args, home)[:2])
        sax.append(sax_pass(floor))
    floor.stdin.close()
    floor.wait()
    print("%s: %d interleaved rounds; posts with a hit: offline %s, rg %s files"
          % (label, rounds, found["offline, all cores"], found["rg -il"]))
    for name in readers:
        walls = [w for w, _ in t[name]]
        cpus = [c for _, c in t[name]]
        print("  %-20s wall min %7.3f s median %7.3f s   CPU median %7.3f s"
              % (name, min(walls), statistics.median(walls), statistics.median(cpus)))
    def ratio(a, b, i, goal):
        r = [x[i] / y[i] for x, y in zip(t[a], t[b])]
        print("  %-18s / %-18s %s min %6.3f  median %6.3f  (goal: %s)"
              % (a, b, "wall" if i == 0 else "CPU ", min(r), statistics.median(r), goal))
    ratio("offline, all cores", "rg -il", 0, "at most 2")
    cores = os.cpu_count()
    r = [s / cores / x[0] for s, x in zip(sax, t["rg -il"])]
    print("  libxml2's SAX pass alone, one core: median %.3f s; spread over %d cores without "
          "loss / rg -il wall: min %6.3f  median %6.3f (the floor of any run that parses)"
          % (statistics.median(sax), cores, min(r), statistics.median(r)))
    ratio("offline, all cores", "offline, one core", 0, "at most 0.4")
    ratio("offline, all cores", "offline, one core", 1, "at most 1.25")
    sys.stdout.flush()
EOF
}

pages_part() {
  echo "load: $(uptime)"
  "$BENCH" --ratios "$ROUNDS" textheavy
  local shape
  for shape in thread-utf8 thread-1251; do "$BENCH" --peak=text 16 "$shape"; done
}

corpus_part() {
CORPUS="$(mktemp -d)"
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
}

case "$PART" in
corpus) corpus_part ;;
pages) pages_part ;;
cache) cache_part ;;
all)
  corpus_part
  pages_part
  cache_part
  ;;
esac
