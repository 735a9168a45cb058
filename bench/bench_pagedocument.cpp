// The cost of building a page document (decode + parse + links + innerText)
// against libxml2's bare parse of the same bytes (tree built and freed), on a
// corpus of journal-like pages made at start: 20 pages of 20-200 KB with a
// journal's header and navigation chrome, scripts, styles, comments, many
// links, Cyrillic text in windows-1251 and UTF-8, tables and nested divs; and
// on single pages of 1, 4 and 16 MiB made the same way (UTF-8). Both builders
// are measured: the pass over the parser's events (Stream, what the program
// uses; goal: at most 0.8 times the bare parse) and the walk over libxml2's
// tree (Tree, the oracle of the fuzz checks, fuzz/treedocument.cpp). The run ends with the measured
// ratios.
//
//   build/bench/bench_pagedocument
//   build/bench/bench_pagedocument --peak=stream|tree|bare [MiB]
//       builds one page of that size (default 16) once and prints the peak
//       resident memory it cost, against the page's size (goal for the
//       stream: at most 4 times the page)
//   build/bench/bench_pagedocument --write-corpus=DIR
//       writes the corpus as files (NN.html and NN.type, its Content-Type)
//       for bench/sidebyside.sh
//   build/bench/bench_pagedocument --time-corpus=DIR [repeats]
//       times the stream builder and the bare parse over such files

#include "html/pagedocument.h"
#include "treedocument.h"

#include <benchmark/benchmark.h>
#include <libxml/HTMLparser.h>
#include <libxml/parser.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringEncoder>
#include <QUrl>

#include <QDir>
#include <QFile>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

struct Page {
    QByteArray bytes;
    QByteArray contentType;
    QUrl url;
};

const char *const kWordsRu[] = {
    "сегодня",    "вечером", "мы",      "ходили", "в",          "парк",   "и",
    "говорили",   "о",       "книгах",  "журнал", "записи",     "друзья", "комментарий",
    "погода",     "снова",   "хорошая", "Москва", "письмо",     "работа", "поездка",
    "фотографии", "музыка",  "Ёлка",    "щука",   "объявление",
};
const char *const kWordsEn[] = {"the",  "intel",   "board", "notes",  "and",    "a",
                                "mill", "reading", "list",  "spring", "photos", "friends"};

class PageMaker {
public:
    explicit PageMaker(unsigned seed) : m_rng(seed) { }

    QString words(int count)
    {
        QString s;
        for (int i = 0; i < count; ++i) {
            if (i)
                s += (pick(12) == 0) ? QStringLiteral(", ") : QStringLiteral(" ");
            s += QString::fromUtf8(pick(5) == 0 ? kWordsEn[pick(std::size(kWordsEn))]
                                                : kWordsRu[pick(std::size(kWordsRu))]);
            if (pick(30) == 0)
                s += QStringLiteral("&nbsp;&mdash;");
        }
        return s;
    }

    QString link(const QString &nick, int year, int month)
    {
        switch (pick(6)) {
        case 0:
            return QStringLiteral("https://%1.livejournal.com/%2.html")
                .arg(nick)
                .arg(100000 + pick(900000));
        case 1:
            return QStringLiteral("https://%1.livejournal.com/%2/%3/%4/")
                .arg(nick)
                .arg(year)
                .arg(month, 2, 10, QChar(u'0'))
                .arg(1 + pick(28), 2, 10, QChar(u'0'));
        case 2:
            return QStringLiteral("/%1.html?thread=%2#t%2")
                .arg(100000 + pick(900000))
                .arg(pick(99999999));
        case 3:
            return QStringLiteral("https://www.livejournal.com/userinfo.bml?user=friend%1")
                .arg(pick(300));
        case 4:
            return QStringLiteral("../tag/%D0%BA%D0%BD%D0%B8%D0%B3%D0%B8");
        default:
            return QStringLiteral("https://friend%1.livejournal.com/profile").arg(pick(300));
        }
    }

    // One journal page (month view or post with comments) of about target bytes.
    QString page(int target, const QString &charsetMeta, int year, int month)
    {
        const QString nick = QStringLiteral("nick%1").arg(pick(50));
        QString h;
        h.reserve(target + 8192);
        h += QStringLiteral("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\">\n"
                            "<html><head>\n")
            + charsetMeta + QStringLiteral("<title>") + nick
            + QStringLiteral(
                 " - Журнал</title>\n"
                 "<link rel=\"stylesheet\" href=\"https://l-stat.livejournal.net/css/s.css\">\n"
                 "<style type=\"text/css\">body{margin:0;font:13px Verdana} .entry{padding:4px}\n"
                 ".ljuser a{font-weight:bold} td.caption{color:#336}</style>\n"
                 "<script type=\"text/javascript\">var "
                 "Site={siteroot:'https://www.livejournal.com',"
                 "currentJournal:'")
            + nick
            + QStringLiteral("'};if(a<b&&c>d){document.write('<b>x</b>');}"
                             "</script>\n</head>\n<body class=\"s-schemius\">\n"
                             "<!-- header chrome -->\n<div id=\"lj_controlstrip\"><table><tr>");
        for (int i = 0; i < 6; ++i)
            h += QStringLiteral("<td class=\"cs\"><a href=\"") + link(nick, year, month)
                + QStringLiteral("\">") + words(2) + QStringLiteral("</a></td>");
        h += QStringLiteral("</tr></table></div>\n<div class=\"nav\"><ul>");
        for (int i = 0; i < 12; ++i)
            h += QStringLiteral("<li><a href=\"/%1/%2/\">%2</a></li>")
                     .arg(year)
                     .arg(i + 1, 2, 10, QChar(u'0'));
        h += QStringLiteral("</ul></div>\n<script>Site.ads=[1,2,3];</script>\n"
                            "<div class=\"entries\">\n");
        int entry = 0;
        while (h.size() < target) {
            ++entry;
            h += QStringLiteral(
                     "<div class=\"entry\" id=\"e%1\"><div class=\"head\"><div class=\"inner\">"
                     "<h3 class=\"subject\"><a href=\"")
                     .arg(entry)
                + link(nick, year, month) + QStringLiteral("\">") + words(4)
                + QStringLiteral("</a></h3></div></div>\n<div class=\"body\"><div class=\"text\">");
            const int paras = 1 + pick(5);
            for (int p = 0; p < paras; ++p) {
                h += QStringLiteral("<p>") + words(20 + pick(60));
                if (pick(2))
                    h += QStringLiteral(" <a href=\"") + link(nick, year, month)
                        + QStringLiteral("\">") + words(2) + QStringLiteral("</a> ");
                h += words(5 + pick(20)) + QStringLiteral("<br>\n") + words(10)
                    + QStringLiteral("</p>\n");
            }
            if (pick(4) == 0) {
                h += QStringLiteral("<table class=\"t\" border=1>");
                for (int r = 0; r < 4; ++r) {
                    h += QStringLiteral("<tr>");
                    for (int c = 0; c < 3; ++c)
                        h += QStringLiteral("<td>") + words(3) + QStringLiteral("</td>");
                    h += QStringLiteral("</tr>\n");
                }
                h += QStringLiteral("</table>\n");
            }
            h += QStringLiteral(
                     "<!-- entry footer -->\n<div class=\"footer\"><span class=\"ljuser\">"
                     "<a href=\"https://")
                + nick
                + QStringLiteral(".livejournal.com/profile\"><img src=\"/img/userinfo.gif\" "
                                 "alt=\"[info]\" width=17 height=17></a><a href=\"https://")
                + nick + QStringLiteral(".livejournal.com/\"><b>") + nick
                + QStringLiteral("</b></a></span> <a href=\"") + link(nick, year, month)
                + QStringLiteral("?mode=reply\">Ответить</a> | <a href=\"")
                + link(nick, year, month)
                + QStringLiteral("\">%1 комментариев</a></div>"
                                 "</div></div></div>\n")
                      .arg(pick(200));
            if (pick(3) == 0)
                h += QStringLiteral("<script>LJ.pageVar('e%1',{\"a\":\"<div>\"});</script>\n")
                         .arg(entry);
        }
        h += QStringLiteral(
                 "</div>\n<div class=\"footer\"><a href=\"/%1/%2/\">&lt;&lt; Назад</a> | "
                 "<a href=\"/%1/%3/\">Вперёд &gt;&gt;</a></div>\n"
                 "<noscript><img src=\"https://counter.example/c.gif\"></noscript>\n"
                 "</body></html>\n")
                 .arg(year)
                 .arg(month, 2, 10, QChar(u'0'))
                 .arg(month + 1, 2, 10, QChar(u'0'));
        return h;
    }

private:
    unsigned pick(size_t n) { return unsigned(m_rng() % n); }
    std::mt19937 m_rng;
};

const QList<Page> &corpus()
{
    static const QList<Page> pages = [] {
        QList<Page> out;
        PageMaker maker(20110301);
        for (int i = 0; i < 20; ++i) {
            const int target = 20 * 1024 + i * (180 * 1024) / 19;
            Page p;
            p.url = QUrl(QStringLiteral("https://nick.livejournal.com/2011/%1/").arg(1 + i % 12));
            switch (i % 4) {
            case 0: // windows-1251, said by the server
                p.bytes = QStringEncoder("windows-1251")(
                    maker.page(target, QString(), 2011, 1 + i % 12));
                p.contentType = "text/html; charset=windows-1251";
                break;
            case 1: // windows-1251, said by a meta only
                p.bytes = QStringEncoder("windows-1251")(maker.page(
                    target,
                    QStringLiteral("<meta http-equiv=\"Content-Type\" content=\"text/html; "
                                   "charset=windows-1251\">\n"),
                    2011, 1 + i % 12));
                p.contentType = "text/html";
                break;
            case 2: // UTF-8, said by the server
                p.bytes = maker
                              .page(target, QStringLiteral("<meta charset=\"utf-8\">\n"), 2011,
                                    1 + i % 12)
                              .toUtf8();
                p.contentType = "text/html; charset=utf-8";
                break;
            default: // UTF-8, said by a meta only
                p.bytes = maker
                              .page(target, QStringLiteral("<meta charset=\"utf-8\">\n"), 2011,
                                    1 + i % 12)
                              .toUtf8();
                p.contentType = "text/html";
                break;
            }
            out.append(p);
        }
        return out;
    }();
    return pages;
}

int64_t corpusBytes()
{
    int64_t n = 0;
    for (const Page &p : corpus())
        n += p.bytes.size();
    return n;
}

// One UTF-8 page of about mib MiB, made as the corpus is.
Page bigPage(int mib)
{
    const qsizetype target = qsizetype(mib) * 1024 * 1024;
    PageMaker maker(1000 + unsigned(mib));
    const QString meta = QStringLiteral("<meta charset=\"utf-8\">\n");
    // The text is about 60 % Cyrillic letters: some 1.6 bytes a character.
    QByteArray bytes = maker.page(int(target / 1.6), meta, 2011, 3).toUtf8();
    if (bytes.size() < target)
        bytes = PageMaker(1000 + unsigned(mib))
                    .page(int(double(target) * target / 1.6 / double(bytes.size())), meta, 2011, 3)
                    .toUtf8();
    return {bytes, "text/html; charset=utf-8",
            QUrl(QStringLiteral("https://nick.livejournal.com/2011/03/"))};
}

const Page &bigPageCached(int mib)
{
    static std::map<int, Page> pages;
    auto it = pages.find(mib);
    if (it == pages.end())
        it = pages.emplace(mib, bigPage(mib)).first;
    return it->second;
}

constexpr int kParseOptions = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING
    | HTML_PARSE_NONET | HTML_PARSE_COMPACT | XML_PARSE_HUGE;

// The program's builder, or the tree builder the fuzz checks compare it with.
enum class Builder { Stream, Tree };

void buildDocument(const Page &p, Builder builder)
{
    const tobrin::PageDocument doc = builder == Builder::Stream
        ? tobrin::PageDocument::fromBytes(p.bytes, p.contentType, p.url)
        : tobrin::fuzz::treeDocument(p.bytes, p.contentType, p.url);
    benchmark::DoNotOptimize(doc.links.size());
    benchmark::DoNotOptimize(doc.body.innerText.size());
}

// libxml2 alone, its tree built and freed, with the parser left to find the
// encoding from the meta as it does by itself.
void bareParse(const Page &p)
{
    xmlDocPtr doc
        = htmlReadMemory(p.bytes.constData(), int(p.bytes.size()), nullptr, nullptr, kParseOptions);
    benchmark::DoNotOptimize(doc);
    xmlFreeDoc(doc);
}

void BM_Stream(benchmark::State &state)
{
    for (auto _ : state) {
        for (const Page &p : corpus())
            buildDocument(p, Builder::Stream);
    }
    state.SetBytesProcessed(state.iterations() * corpusBytes());
}

void BM_Tree(benchmark::State &state)
{
    for (auto _ : state) {
        for (const Page &p : corpus())
            buildDocument(p, Builder::Tree);
    }
    state.SetBytesProcessed(state.iterations() * corpusBytes());
}

void BM_BareParse(benchmark::State &state)
{
    xmlInitParser();
    for (auto _ : state) {
        for (const Page &p : corpus())
            bareParse(p);
    }
    state.SetBytesProcessed(state.iterations() * corpusBytes());
}

void BM_BigStream(benchmark::State &state)
{
    const Page &p = bigPageCached(int(state.range(0)));
    for (auto _ : state)
        buildDocument(p, Builder::Stream);
    state.SetBytesProcessed(state.iterations() * p.bytes.size());
}

void BM_BigTree(benchmark::State &state)
{
    const Page &p = bigPageCached(int(state.range(0)));
    for (auto _ : state)
        buildDocument(p, Builder::Tree);
    state.SetBytesProcessed(state.iterations() * p.bytes.size());
}

void BM_BigBareParse(benchmark::State &state)
{
    xmlInitParser();
    const Page &p = bigPageCached(int(state.range(0)));
    for (auto _ : state)
        bareParse(p);
    state.SetBytesProcessed(state.iterations() * p.bytes.size());
}

double fastest(const std::vector<double> &v)
{
    return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
}

// Repeated and interleaved, so that a busy machine weighs on all alike. The
// ratios are taken between the fastest repetitions (the ones least disturbed
// by other work on the machine) and, for comparison, between the medians.
#define TOBRIN_CORPUS_BENCH(fn)                                                                    \
    BENCHMARK(fn)                                                                                  \
        ->Unit(benchmark::kMillisecond)                                                            \
        ->MinTime(0.5)                                                                             \
        ->Repetitions(9)                                                                           \
        ->ComputeStatistics("min", fastest)
#define TOBRIN_BIG_BENCH(fn)                                                                       \
    BENCHMARK(fn)                                                                                  \
        ->Unit(benchmark::kMillisecond)                                                            \
        ->Arg(1)                                                                                   \
        ->Arg(4)                                                                                   \
        ->Arg(16)                                                                                  \
        ->MinTime(0.3)                                                                             \
        ->Repetitions(5)                                                                           \
        ->ComputeStatistics("min", fastest)
TOBRIN_CORPUS_BENCH(BM_Stream);
TOBRIN_CORPUS_BENCH(BM_Tree);
TOBRIN_CORPUS_BENCH(BM_BareParse);
TOBRIN_BIG_BENCH(BM_BigStream);
TOBRIN_BIG_BENCH(BM_BigTree);
TOBRIN_BIG_BENCH(BM_BigBareParse);

// Prints the runs as usual, then the ratios of the builders to the bare parse.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            if (r.run_type == Run::RT_Aggregate)
                m_cpu[r.run_name.function_name
                      + (r.run_name.args.empty() ? std::string() : "/" + r.run_name.args) + "/"
                      + r.aggregate_name]
                    = r.GetAdjustedCPUTime();
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\n");
        const struct {
            const char *label, *stream, *tree, *bare;
        } groups[] = {
            {"corpus", "BM_Stream", "BM_Tree", "BM_BareParse"},
            {"1 MiB page", "BM_BigStream/1", "BM_BigTree/1", "BM_BigBareParse/1"},
            {"4 MiB page", "BM_BigStream/4", "BM_BigTree/4", "BM_BigBareParse/4"},
            {"16 MiB page", "BM_BigStream/16", "BM_BigTree/16", "BM_BigBareParse/16"},
        };
        for (const auto &g : groups) {
            for (const char *stat : {"min", "median"}) {
                const double stream = m_cpu[std::string(g.stream) + "/" + stat];
                const double tree = m_cpu[std::string(g.tree) + "/" + stat];
                const double bare = m_cpu[std::string(g.bare) + "/" + stat];
                if (stream > 0 && tree > 0 && bare > 0)
                    std::printf("%-12s stream / bare parse = %.3f, tree / bare parse = %.3f "
                                "(%s CPU time)%s\n",
                                g.label, stream / bare, tree / bare, stat,
                                std::strcmp(stat, "min") == 0 ? "  (goal: stream at most 0.8)"
                                                              : "");
            }
        }
    }

private:
    std::map<std::string, double> m_cpu;
};

// Kilobytes of a line of /proc/self/status ("VmRSS:", "VmHWM:").
long statusKb(const char *key)
{
    FILE *f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, key, std::strlen(key)) == 0) {
            kb = std::strtol(line + std::strlen(key), nullptr, 10);
            break;
        }
    }
    std::fclose(f);
    return kb;
}

int peak(const std::string &what, int mib)
{
    Page p = bigPage(mib);
    malloc_trim(0);
    // Peak resident memory from here on: the kernel's high-water mark, reset.
    if (FILE *f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
    const long before = statusKb("VmRSS:");
    if (what == "stream")
        buildDocument(p, Builder::Stream);
    else if (what == "tree")
        buildDocument(p, Builder::Tree);
    else
        bareParse(p);
    const long hwm = statusKb("VmHWM:");
    const double pageMiB = double(p.bytes.size()) / (1024.0 * 1024.0);
    const double grownMiB = double(hwm - before) / 1024.0;
    std::printf("%s over a page of %.1f MiB: peak %.1f MiB above the %.1f MiB resident before "
                "(the page itself among them): %.2f times the page%s\n",
                what.c_str(), pageMiB, grownMiB, double(before) / 1024.0, grownMiB / pageMiB,
                what == "stream" ? " (goal: at most 4)" : "");
    return 0;
}

int writeCorpus(const QString &dir)
{
    QDir().mkpath(dir);
    int i = 0;
    for (const Page &p : corpus()) {
        const QString base = dir + QStringLiteral("/%1").arg(i++, 2, 10, QChar(u'0'));
        QFile html(base + QStringLiteral(".html")), type(base + QStringLiteral(".type"));
        if (!html.open(QIODevice::WriteOnly) || !type.open(QIODevice::WriteOnly))
            return 1;
        html.write(p.bytes);
        type.write(p.contentType);
    }
    std::printf("%d pages, %lld bytes in %s\n", i, static_cast<long long>(corpusBytes()),
                dir.toLocal8Bit().constData());
    return 0;
}

// The stream builder and the bare parse over the files of a written corpus,
// each page read into memory first: seconds for all pages, best of repeats.
int timeCorpus(const QString &dir, int repeats)
{
    QList<Page> pages;
    for (const QString &name : QDir(dir).entryList({"*.html"}, QDir::Files, QDir::Name)) {
        QFile html(dir + u'/' + name);
        QFile type(dir + u'/'
                   + QString(name).replace(QLatin1String(".html"), QLatin1String(".type")));
        if (!html.open(QIODevice::ReadOnly))
            return 1;
        Page p;
        p.bytes = html.readAll();
        if (type.open(QIODevice::ReadOnly))
            p.contentType = type.readAll();
        p.url = QUrl(QStringLiteral("https://nick.livejournal.com/2011/03/"));
        pages.append(p);
    }
    xmlInitParser();
    // The two take turns, repeat by repeat, so that a machine that slows
    // down or speeds up for a while weighs on both alike.
    const auto timed = [&](auto &&work) {
        const auto t0 = std::chrono::steady_clock::now();
        for (const Page &p : pages)
            work(p);
        const std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
        return d.count();
    };
    double stream = 1e30, bare = 1e30;
    for (int r = 0; r < repeats; ++r) {
        stream = std::min(stream, timed([](const Page &p) { buildDocument(p, Builder::Stream); }));
        bare = std::min(bare, timed([](const Page &p) { bareParse(p); }));
    }
    std::printf("document %.6f\nbare %.6f\n", stream, bare);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--peak=", 0) == 0)
            return peak(a.substr(7), i + 1 < argc ? std::atoi(argv[i + 1]) : 16);
        if (a.rfind("--write-corpus=", 0) == 0)
            return writeCorpus(QString::fromLocal8Bit(argv[i] + 15));
        if (a.rfind("--time-corpus=", 0) == 0)
            return timeCorpus(QString::fromLocal8Bit(argv[i] + 14),
                              i + 1 < argc ? std::atoi(argv[i + 1]) : 5);
    }
    // Interleave the repetitions of the two unless told otherwise.
    std::vector<char *> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    qsizetype links = 0, text = 0, cyrillic = 0;
    for (const Page &p : corpus()) {
        const tobrin::PageDocument doc
            = tobrin::PageDocument::fromBytes(p.bytes, p.contentType, p.url);
        links += doc.links.size();
        text += doc.body.innerText.size();
        cyrillic += doc.body.innerText.count(QStringLiteral("журнал"));
    }
    std::fprintf(
        stderr,
        "corpus: %d pages, %lld bytes; %lld links, %lld text units (\"журнал\" %lld times)\n",
        int(corpus().size()), static_cast<long long>(corpusBytes()), static_cast<long long>(links),
        static_cast<long long>(text), static_cast<long long>(cyrillic));
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
