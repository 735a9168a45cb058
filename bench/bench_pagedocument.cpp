// The cost of building a page document (decode + parse + links + innerText)
// against libxml2's bare parse of the same bytes, on a corpus of journal-like
// pages made at start: 20 pages of 20-200 KB with a journal's header and
// navigation chrome, scripts, styles, comments, many links, Cyrillic text in
// windows-1251 and UTF-8, tables and nested divs. Goal: the document costs at
// most 1.3 times the bare parse; the run ends with the measured ratio.
//
//   build/bench/bench_pagedocument

#include "html/pagedocument.h"

#include <benchmark/benchmark.h>
#include <libxml/HTMLparser.h>
#include <libxml/parser.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringEncoder>
#include <QUrl>

#include <algorithm>
#include <cstdio>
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

constexpr int kParseOptions = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING
    | HTML_PARSE_NONET | HTML_PARSE_COMPACT;

void BM_PageDocument(benchmark::State &state)
{
    const auto &pages = corpus();
    for (auto _ : state) {
        for (const Page &p : pages) {
            const tobrin::PageDocument doc
                = tobrin::PageDocument::fromBytes(p.bytes, p.contentType, p.url);
            benchmark::DoNotOptimize(doc.links.size());
            benchmark::DoNotOptimize(doc.body.innerText.size());
        }
    }
    state.SetBytesProcessed(state.iterations() * corpusBytes());
}

// The same bytes through libxml2 alone, with the parser left to find the
// encoding from the meta as it does by itself.
void BM_BareParse(benchmark::State &state)
{
    const auto &pages = corpus();
    xmlInitParser();
    for (auto _ : state) {
        for (const Page &p : pages) {
            xmlDocPtr doc = htmlReadMemory(p.bytes.constData(), int(p.bytes.size()), nullptr,
                                           nullptr, kParseOptions);
            benchmark::DoNotOptimize(doc);
            xmlFreeDoc(doc);
        }
    }
    state.SetBytesProcessed(state.iterations() * corpusBytes());
}

// Repeated and interleaved, so that a busy machine weighs on both alike; the
// ratio is taken between the medians.
double fastest(const std::vector<double> &v)
{
    return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
}

// Repeated and interleaved, so that a busy machine weighs on both alike. The
// ratio is taken between the fastest repetitions (the ones least disturbed
// by other work on the machine) and, for comparison, between the medians.
BENCHMARK(BM_PageDocument)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5)
    ->Repetitions(9)
    ->ComputeStatistics("min", fastest);
BENCHMARK(BM_BareParse)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5)
    ->Repetitions(9)
    ->ComputeStatistics("min", fastest);

// Prints the runs as usual, then the ratio of the two.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            if (r.run_type == Run::RT_Aggregate)
                m_cpu[r.run_name.function_name + "/" + r.aggregate_name] = r.GetAdjustedCPUTime();
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\n");
        for (const char *stat : {"min", "median"}) {
            const double doc = m_cpu[std::string("BM_PageDocument/") + stat];
            const double bare = m_cpu[std::string("BM_BareParse/") + stat];
            if (doc > 0 && bare > 0)
                std::printf("document / bare parse (%s CPU time) = %.3f%s\n", stat, doc / bare,
                            std::strcmp(stat, "min") == 0 ? "  (goal: at most 1.3)" : "");
        }
    }

private:
    std::map<std::string, double> m_cpu;
};

} // namespace

int main(int argc, char **argv)
{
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
