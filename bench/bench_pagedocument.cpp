// The cost of building a page document (decode + parse + links + innerText)
// against libxml2's own passes over the same bytes, on a corpus of
// journal-like pages made at start: 20 pages of 20-200 KB with a journal's
// header and navigation chrome, scripts, styles, comments, many links,
// Cyrillic text in windows-1251 and UTF-8, tables and nested divs; and on
// single pages of 1, 4 and 16 MiB made the same way (UTF-8). Measured: the
// pass over the parser's events (Stream, what the program uses; goal: at most
// 0.8 times the bare parse), the same asked for the text alone (Text, what a
// run reads of a post; goal: at most 0.95 times the SAX pass) or the links
// alone (Links, what it reads of a month page), the walk over libxml2's tree
// (Tree, the oracle of the fuzz checks, fuzz/treedocument.cpp), libxml2's
// bare parse (tree built and freed) and its SAX pass with callbacks that do
// nothing. The run ends with the ratios, taken from interleaved rounds.
//
//   build/bench/bench_pagedocument
//   build/bench/bench_pagedocument --ratios [rounds [all|journal|textheavy]]
//       only the ratios (at least 9 rounds); textheavy: only the posts with
//       long comment threads (thousands of short paragraphs and divs, some
//       80 % text) of 1, 4 and 16 MiB in UTF-8 and windows-1251, with the
//       text's cost per MB at each size against that at 1 MiB (goal: at most
//       1.15 times at 16 MiB)
//   build/bench/bench_pagedocument --peak=stream|text|tree|bare [MiB [SHAPE]]
//       builds one page of that size (default 16) once and prints the peak
//       resident memory it cost, against the page's size (goal for the
//       stream and the text: at most 4 times the page); SHAPE journal (the
//       default), thread-utf8 or thread-1251
//   build/bench/bench_pagedocument --write-corpus=DIR
//       writes the corpus as files (NN.html and NN.type, its Content-Type)
//       for bench/sidebyside.sh
//   build/bench/bench_pagedocument --write-pages=DIR
//       writes the large pages (journal-like and text-heavy, 1, 4 and 16
//       MiB) into a folder each, in the corpus's form
//   build/bench/bench_pagedocument --serve-corpus=DIR
//       times passes over such files as bench/sidebyside.sh asks for them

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
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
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

    // A post with a long comment thread, about target characters: little
    // chrome, then thousands of comments, each a few short paragraphs and
    // divs of words (some 80 % of the page is text).
    QString commentThread(int target, const QString &charsetMeta)
    {
        const QString nick = QStringLiteral("nick%1").arg(pick(50));
        QString h;
        h.reserve(target + 4096);
        h += QStringLiteral("<!DOCTYPE html>\n<html><head>\n") + charsetMeta
            + QStringLiteral("<title>") + nick
            + QStringLiteral(" - Журнал</title>\n</head>\n<body>\n<div class=\"entry\"><p>")
            + words(80) + QStringLiteral("</p></div>\n<div id=\"comments\">\n");
        int comment = 0;
        while (h.size() < target) {
            ++comment;
            h += QStringLiteral("<div class=\"c\" id=\"t%1\"><div class=\"u\"><b>friend%2</b>"
                                "</div>\n")
                     .arg(comment)
                     .arg(pick(300));
            const int paras = 1 + pick(4);
            for (int p = 0; p < paras; ++p) {
                h += QStringLiteral("<p>") + words(6 + pick(30));
                if (pick(3) == 0)
                    h += QStringLiteral("<br>\n") + words(3 + pick(10));
                h += QStringLiteral("</p>\n");
            }
            if (pick(2))
                h += QStringLiteral("<div>") + words(2 + pick(12)) + QStringLiteral("</div>\n");
            h += QStringLiteral("</div>\n");
        }
        h += QStringLiteral("</div>\n</body></html>\n");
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

// One text-heavy page (a post with a long comment thread) of about mib MiB,
// in UTF-8 or in windows-1251 (said by the server).
Page textHeavyPage(int mib, bool windows1251)
{
    const qsizetype target = qsizetype(mib) * 1024 * 1024;
    const QByteArray type
        = windows1251 ? "text/html; charset=windows-1251" : "text/html; charset=utf-8";
    const auto make = [&](int characters) {
        PageMaker maker(5000 + unsigned(mib));
        const QString page = maker.commentThread(
            characters, windows1251 ? QString() : QStringLiteral("<meta charset=\"utf-8\">\n"));
        return windows1251 ? QStringEncoder("windows-1251")(page) : page.toUtf8();
    };
    QByteArray bytes = make(int(target / 1.6));
    if (bytes.size() < target)
        bytes = make(int(double(target) * target / 1.6 / double(bytes.size())));
    return {bytes, type, QUrl(QStringLiteral("https://nick.livejournal.com/12345.html"))};
}

const Page &textHeavyPageCached(int mib, bool windows1251)
{
    static std::map<std::pair<int, bool>, Page> pages;
    auto it = pages.find({mib, windows1251});
    if (it == pages.end())
        it = pages.emplace(std::pair{mib, windows1251}, textHeavyPage(mib, windows1251)).first;
    return it->second;
}

constexpr int kParseOptions = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING
    | HTML_PARSE_NONET | HTML_PARSE_COMPACT | XML_PARSE_HUGE;

// The program's builder, or the tree builder the fuzz checks compare it with.
enum class Builder { Stream, Tree };

void buildDocument(const Page &p, Builder builder,
                   tobrin::PageDocument::Parts parts = tobrin::PageDocument::Parts::Both)
{
    const tobrin::PageDocument doc = builder == Builder::Stream
        ? tobrin::PageDocument::fromBytes(p.bytes, p.contentType, p.url, parts)
        : tobrin::fuzz::treeDocument(p.bytes, p.contentType, p.url);
    benchmark::DoNotOptimize(doc.links.size());
    benchmark::DoNotOptimize(doc.body.innerText.size());
}

// What a run reads of a post page: its text only.
void buildText(const Page &p)
{
    buildDocument(p, Builder::Stream, tobrin::PageDocument::Parts::Text);
}

// What a run reads of a month page: its links only.
void buildLinks(const Page &p)
{
    buildDocument(p, Builder::Stream, tobrin::PageDocument::Parts::Links);
}

// The SAX handler's callbacks of saxPass: each there, each doing nothing.
void noStart(void *, const xmlChar *, const xmlChar **)
{
}
void noEnd(void *, const xmlChar *)
{
}
void noText(void *, const xmlChar *, int)
{
}
void noComment(void *, const xmlChar *)
{
}
void noInstruction(void *, const xmlChar *, const xmlChar *)
{
}
void noSubset(void *, const xmlChar *, const xmlChar *, const xmlChar *)
{
}

// libxml2's own SAX pass over the same bytes with callbacks that do nothing:
// the least any reader on this parser can cost. The parser finds the
// encoding from the meta as it does by itself.
void saxPass(const Page &p)
{
    htmlParserCtxtPtr ctxt = htmlCreateMemoryParserCtxt(p.bytes.constData(), int(p.bytes.size()));
    if (!ctxt)
        return;
    htmlCtxtUseOptions(ctxt, kParseOptions);
    xmlSAXHandler handler;
    std::memset(&handler, 0, sizeof handler);
    handler.initialized = ctxt->sax->initialized;
    handler.startElement = noStart;
    handler.endElement = noEnd;
    handler.characters = noText;
    handler.cdataBlock = noText;
    handler.ignorableWhitespace = noText;
    handler.comment = noComment;
    handler.processingInstruction = noInstruction;
    handler.internalSubset = noSubset;
    *ctxt->sax = handler;
    ctxt->userData = ctxt;
    htmlParseDocument(ctxt);
    benchmark::DoNotOptimize(ctxt->nbChars);
    if (ctxt->myDoc)
        xmlFreeDoc(ctxt->myDoc);
    ctxt->myDoc = nullptr;
    htmlFreeParserCtxt(ctxt);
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

void BM_Text(benchmark::State &state)
{
    for (auto _ : state) {
        for (const Page &p : corpus())
            buildText(p);
    }
    state.SetBytesProcessed(state.iterations() * corpusBytes());
}

void BM_Links(benchmark::State &state)
{
    for (auto _ : state) {
        for (const Page &p : corpus())
            buildLinks(p);
    }
    state.SetBytesProcessed(state.iterations() * corpusBytes());
}

void BM_SaxPass(benchmark::State &state)
{
    xmlInitParser();
    for (auto _ : state) {
        for (const Page &p : corpus())
            saxPass(p);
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

void BM_BigText(benchmark::State &state)
{
    const Page &p = bigPageCached(int(state.range(0)));
    for (auto _ : state)
        buildText(p);
    state.SetBytesProcessed(state.iterations() * p.bytes.size());
}

void BM_BigSaxPass(benchmark::State &state)
{
    xmlInitParser();
    const Page &p = bigPageCached(int(state.range(0)));
    for (auto _ : state)
        saxPass(p);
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

// The text-heavy pages: range(0) MiB, range(1) 1 for windows-1251.
void BM_ThreadText(benchmark::State &state)
{
    const Page &p = textHeavyPageCached(int(state.range(0)), state.range(1) != 0);
    for (auto _ : state)
        buildText(p);
    state.SetBytesProcessed(state.iterations() * p.bytes.size());
}

void BM_ThreadSaxPass(benchmark::State &state)
{
    xmlInitParser();
    const Page &p = textHeavyPageCached(int(state.range(0)), state.range(1) != 0);
    for (auto _ : state)
        saxPass(p);
    state.SetBytesProcessed(state.iterations() * p.bytes.size());
}

double fastest(const std::vector<double> &v)
{
    return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
}

// Repeated, the repetitions shuffled among each other, each benchmark with
// its min and median. The ratios come after, from rounds of their own.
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
TOBRIN_CORPUS_BENCH(BM_Text);
TOBRIN_CORPUS_BENCH(BM_Links);
TOBRIN_CORPUS_BENCH(BM_Tree);
TOBRIN_CORPUS_BENCH(BM_BareParse);
TOBRIN_CORPUS_BENCH(BM_SaxPass);
TOBRIN_BIG_BENCH(BM_BigStream);
TOBRIN_BIG_BENCH(BM_BigText);
TOBRIN_BIG_BENCH(BM_BigTree);
TOBRIN_BIG_BENCH(BM_BigBareParse);
TOBRIN_BIG_BENCH(BM_BigSaxPass);
#define TOBRIN_THREAD_BENCH(fn)                                                                    \
    BENCHMARK(fn)                                                                                  \
        ->Unit(benchmark::kMillisecond)                                                            \
        ->ArgsProduct({{1, 4, 16}, {0, 1}})                                                        \
        ->MinTime(0.3)                                                                             \
        ->Repetitions(5)                                                                           \
        ->ComputeStatistics("min", fastest)
TOBRIN_THREAD_BENCH(BM_ThreadText);
TOBRIN_THREAD_BENCH(BM_ThreadSaxPass);

// One way of reading the pages that the ratios compare.
struct Contender {
    const char *name;
    void (*read)(const Page &);
};

void buildStream(const Page &p)
{
    buildDocument(p, Builder::Stream);
}

void buildTree(const Page &p)
{
    buildDocument(p, Builder::Tree);
}

const Contender kContenders[] = {
    {"document", buildStream}, {"text", buildText},       {"links", buildLinks},
    {"tree", buildTree},       {"bare parse", bareParse}, {"SAX pass", saxPass},
};

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// CPU seconds of one pass over the pages, as the mean of as many passes as
// fill minSeconds (at least one).
double cpuPerPass(const Contender &c, const QList<Page> &pages, double minSeconds)
{
    const double t0 = threadCpuSeconds();
    int passes = 0;
    double spent = 0;
    do {
        for (const Page &p : pages)
            c.read(p);
        ++passes;
        spent = threadCpuSeconds() - t0;
    } while (spent < minSeconds);
    return spent / passes;
}

double medianOf(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0.0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

// The ratios, taken round by round: in each round every contender reads
// the pages once after another (A, B, C, A, B, C...), and again, until each
// has spent 0.2 s, so a machine that slows down for a while weighs on every
// contender of a round alike (a round of whole 0.2 s stretches one after
// another let a swing of the machine's speed between them show as a ratio
// off by a third); each round gives one ratio of each pair, and the min and
// the median of those are printed.
// Returns the median CPU seconds of one pass of the text alone.
double printRatios(const char *label, const QList<Page> &pages, int rounds)
{
    constexpr size_t kCount = std::size(kContenders);
    std::vector<std::array<double, kCount>> times{size_t(rounds)};
    for (const Contender &c : kContenders)
        cpuPerPass(c, pages, 0.05); // warmed up: caches, first allocations
    for (int r = 0; r < rounds; ++r) {
        std::array<double, kCount> spent{};
        std::array<int, kCount> passes{};
        while (*std::min_element(spent.begin(), spent.end()) < 0.2) {
            for (size_t i = 0; i < kCount; ++i) {
                const double t0 = threadCpuSeconds();
                for (const Page &p : pages)
                    kContenders[i].read(p);
                spent[i] += threadCpuSeconds() - t0;
                ++passes[i];
            }
        }
        for (size_t i = 0; i < kCount; ++i)
            times[size_t(r)][i] = spent[i] / passes[i];
    }
    const auto index = [](const char *name) {
        for (size_t i = 0; i < kCount; ++i) {
            if (std::strcmp(kContenders[i].name, name) == 0)
                return i;
        }
        return size_t(0);
    };
    const struct {
        const char *a, *b, *goal;
    } pairs[] = {
        {"document", "bare parse", "at most 0.8"}, {"tree", "bare parse", nullptr},
        {"text", "SAX pass", "at most 0.95"},      {"links", "SAX pass", nullptr},
        {"document", "SAX pass", nullptr},
    };
    for (const auto &pair : pairs) {
        std::vector<double> ratios;
        for (const auto &round : times)
            ratios.push_back(round[index(pair.a)] / round[index(pair.b)]);
        std::printf("%-12s %-8s / %-10s = min %.3f, median %.3f%s%s%s\n", label, pair.a, pair.b,
                    *std::min_element(ratios.begin(), ratios.end()), medianOf(ratios),
                    pair.goal ? "  (goal: " : "", pair.goal ? pair.goal : "", pair.goal ? ")" : "");
    }
    std::fflush(stdout);
    std::vector<double> text;
    for (const auto &round : times)
        text.push_back(round[index("text")]);
    return medianOf(text);
}

// The text-heavy pages' cost per MB of the text alone at each size, against
// that at 1 MiB (goal: at most 1.15 at 16 MiB).
void printCostPerMb(const char *shape, const std::map<int, std::pair<double, qsizetype>> &byMib)
{
    const auto first = byMib.find(1);
    for (const auto &[mib, timed] : byMib) {
        const double msPerMb = timed.first * 1000.0 / (double(timed.second) / 1e6);
        std::printf("%-12s %2d MiB: text %.2f ms per MB", shape, mib, msPerMb);
        if (first != byMib.end() && mib != 1) {
            const double atOne
                = first->second.first * 1000.0 / (double(first->second.second) / 1e6);
            std::printf(", %.3f times that at 1 MiB%s", msPerMb / atOne,
                        mib == 16 ? "  (goal: at most 1.15)" : "");
        }
        std::printf("\n");
    }
    std::fflush(stdout);
}

// shapes: "all", "journal" (the corpus and the journal-like big pages) or
// "textheavy" (the comment threads, both encodings).
int interleavedRatios(int rounds, const std::string &shapes)
{
    xmlInitParser();
    std::printf("CPU time ratios over %d interleaved rounds (min and median of the rounds' "
                "ratios):\n",
                rounds);
    if (shapes != "textheavy") {
        printRatios("corpus", corpus(), rounds);
        for (const int mib : {1, 4, 16}) {
            const std::string label = std::to_string(mib) + " MiB page";
            printRatios(label.c_str(), {bigPageCached(mib)}, rounds);
        }
    }
    if (shapes == "journal")
        return 0;
    for (const bool windows1251 : {false, true}) {
        const char *shape = windows1251 ? "thread-1251" : "thread-utf8";
        std::map<int, std::pair<double, qsizetype>> byMib;
        for (const int mib : {1, 4, 16}) {
            const Page &page = textHeavyPageCached(mib, windows1251);
            const std::string label = std::string(shape) + " " + std::to_string(mib);
            byMib[mib] = {printRatios(label.c_str(), {page}, rounds), page.bytes.size()};
        }
        printCostPerMb(shape, byMib);
    }
    return 0;
}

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

// shape: "journal" (the journal-like page), "thread-utf8" or "thread-1251"
// (a post with a long comment thread in that encoding).
int peak(const std::string &what, int mib, const std::string &shape)
{
    Page p = shape == "journal" ? bigPage(mib) : textHeavyPage(mib, shape == "thread-1251");
    malloc_trim(0);
    // Peak resident memory from here on: the kernel's high-water mark, reset.
    if (FILE *f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
    const long before = statusKb("VmRSS:");
    if (what == "stream")
        buildDocument(p, Builder::Stream);
    else if (what == "text")
        buildText(p);
    else if (what == "tree")
        buildDocument(p, Builder::Tree);
    else
        bareParse(p);
    const long hwm = statusKb("VmHWM:");
    const double pageMiB = double(p.bytes.size()) / (1024.0 * 1024.0);
    const double grownMiB = double(hwm - before) / 1024.0;
    std::printf("%s over a %s page of %.1f MiB: peak %.1f MiB above the %.1f MiB resident before "
                "(the page itself among them): %.2f times the page%s\n",
                what.c_str(), shape.c_str(), pageMiB, grownMiB, double(before) / 1024.0,
                grownMiB / pageMiB, what == "stream" || what == "text" ? " (goal: at most 4)" : "");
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

// Writes the large pages, one folder each (journal-MM, thread-utf8-MM,
// thread-1251-MM, MM the size in MiB), as --write-corpus writes the corpus:
// for --serve-corpus, one page a pass.
int writePages(const QString &dir)
{
    for (const int mib : {1, 4, 16}) {
        const QString size = QStringLiteral("-%1").arg(mib, 2, 10, QChar(u'0'));
        const std::pair<QString, const Page *> pages[] = {
            {QStringLiteral("journal"), &bigPageCached(mib)},
            {QStringLiteral("thread-utf8"), &textHeavyPageCached(mib, false)},
            {QStringLiteral("thread-1251"), &textHeavyPageCached(mib, true)},
        };
        for (const auto &[name, page] : pages) {
            const QString folder = dir + u'/' + name + size;
            QDir().mkpath(folder);
            QFile html(folder + QStringLiteral("/00.html")),
                type(folder + QStringLiteral("/00.type"));
            if (!html.open(QIODevice::WriteOnly) || !type.open(QIODevice::WriteOnly))
                return 1;
            html.write(page->bytes);
            type.write(page->contentType);
        }
    }
    std::printf("pages written in %s\n", dir.toLocal8Bit().constData());
    return 0;
}

// Serves timed passes over the files of a written corpus, each page read into
// memory first, for bench/sidebyside.sh, which interleaves them with the
// other tools' passes: each line read names a contender ("document", "text",
// "bare parse", ...), and the wall seconds of one pass of it over all pages
// are written back.
int serveCorpus(const QString &dir)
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
    char line[64];
    while (std::fgets(line, sizeof line, stdin)) {
        line[std::strcspn(line, "\n")] = 0;
        const Contender *found = nullptr;
        for (const Contender &c : kContenders) {
            if (std::strcmp(c.name, line) == 0)
                found = &c;
        }
        if (!found) {
            std::printf("unknown\n");
        } else {
            const auto t0 = std::chrono::steady_clock::now();
            for (const Page &p : pages)
                found->read(p);
            const std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
            std::printf("%.6f\n", d.count());
        }
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--peak=", 0) == 0)
            return peak(a.substr(7), i + 1 < argc ? std::atoi(argv[i + 1]) : 16,
                        i + 2 < argc ? argv[i + 2] : "journal");
        if (a.rfind("--write-corpus=", 0) == 0)
            return writeCorpus(QString::fromLocal8Bit(argv[i] + 15));
        if (a.rfind("--write-pages=", 0) == 0)
            return writePages(QString::fromLocal8Bit(argv[i] + 14));
        if (a.rfind("--serve-corpus=", 0) == 0)
            return serveCorpus(QString::fromLocal8Bit(argv[i] + 15));
        if (a == "--ratios")
            return interleavedRatios(std::max(9, i + 1 < argc ? std::atoi(argv[i + 1]) : 9),
                                     i + 2 < argc ? argv[i + 2] : "all");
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
    // Told which benchmarks to run, only those run; else the ratios follow.
    bool filtered = false;
    for (int i = 1; i < argc; ++i)
        filtered = filtered || std::strncmp(argv[i], "--benchmark_filter", 18) == 0;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (filtered)
        return 0;
    std::printf("\n");
    return interleavedRatios(9, "all");
}
