#include "jsonlines.h"

#include "terminalstreams.h"

#include "search/monthnumber.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace tobrin {

namespace {

QJsonValue orNull(const QString &text)
{
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

// A text without a number goes out as it stands, so a reader must expect either a number or a
// string in such a field.
QJsonValue numberOr(const std::optional<int> &n, const QString &text)
{
    return n ? QJsonValue(*n) : QJsonValue(text);
}

// A page's excerpt: its text and the marked parts, each at its start and
// length in UTF-16 units and in bytes of the text's UTF-8 form.
QJsonObject excerptObject(const context::Excerpt &excerpt)
{
    QJsonArray marks;
    for (const context::Excerpt::Part &part : excerpt.marked) {
        const qsizetype byteOffset = QStringView(excerpt.text).left(part.at).toUtf8().size();
        const qsizetype byteLength
            = QStringView(excerpt.text).mid(part.at, part.length).toUtf8().size();
        marks.append(QJsonObject{{"offset", qint64(part.at)},
                                 {"length", qint64(part.length)},
                                 {"byte_offset", qint64(byteOffset)},
                                 {"byte_length", qint64(byteLength)}});
    }
    QJsonObject object{{"text", excerpt.text}, {"marks", marks}};
    // Only an excerpt of one of the post's further comment pages says which.
    if (!excerpt.page.isEmpty())
        object.insert(QStringLiteral("page"), excerpt.page);
    return object;
}

} // namespace

JsonLines::JsonLines(TerminalStreams &streams) : m_streams(streams)
{
}

QByteArray JsonLines::line(const QJsonObject &object)
{
    // QJsonObject keeps its keys sorted, so they are written alphabetically, "address" before
    // "type", whatever order the handlers list them in.
    const QByteArray json = QJsonDocument(object).toJson(QJsonDocument::Compact);
    // JSON asks only for C0 controls to be escaped; DEL and the C1 controls
    // (U+0080 to U+009F, which some terminals obey) are escaped as well.
    QByteArray out;
    out.reserve(json.size());
    for (qsizetype i = 0; i < json.size(); ++i) {
        const uchar c = uchar(json[i]);
        if (c == 0x7F) {
            out += "\\u007f";
        } else if (c == 0xC2 && i + 1 < json.size() && uchar(json[i + 1]) >= 0x80
                   && uchar(json[i + 1]) <= 0x9F) {
            out += QByteArray("\\u00") + QByteArray::number(uchar(json[i + 1]), 16);
            ++i;
        } else {
            out += char(c);
        }
    }
    return out;
}

void JsonLines::write(const QJsonObject &object)
{
    m_streams.out(QString::fromUtf8(line(object)) + QLatin1Char('\n'));
}

void JsonLines::runStarted(const RunStarted &e)
{
    const SearchRequest &r = e.request;
    bool yearIsNumber = false;
    // toInt gives 0 for unreadable text as well as for "0", so the flag decides whether the number
    // or the text is written.
    const int year = r.year.toInt(&yearIsNumber);
    write({{"type", "begin"},
           {"journal", r.nick},
           {"service", e.settings.journalServiceAddress},
           {"year", yearIsNumber ? QJsonValue(year) : QJsonValue(r.year)},
           {"from_month", numberOr(monthNumber(r.fromMonth), r.fromMonth)},
           {"to_month", numberOr(monthNumber(r.toMonth), r.toMonth)},
           {"search", r.searchString},
           {"mode", r.mode == SearchMode::Pattern ? "pattern" : "plain"},
           {"posts_only", r.postsOnly}});
}

void JsonLines::pageLoaded(const PageLoaded &e)
{
    // A loaded page can still carry a reason, its partial text; when the text chosen is empty the
    // reason is null.
    write({{"type", "page"},
           {"kind", e.kind == PageKind::Month ? "month" : "post"},
           {"address", e.address},
           {"status", e.loaded ? "loaded" : "failed"},
           {"reason", orNull(e.loaded ? e.partial : e.failure)}});
}

void JsonLines::linkSkipped(const LinkSkipped &e)
{
    write({{"type", "page"},
           {"kind", "link"},
           {"address", e.href},
           {"status", "skipped"},
           {"reason", QJsonValue::Null}});
}

void JsonLines::pageGaveUp(const PageGaveUp &e)
{
    write({{"type", "page"},
           {"kind", "post"},
           {"address", e.address},
           {"status", "gave_up"},
           {"reason", e.reason}});
}

void JsonLines::redirectNotFollowed(const RedirectNotFollowed &e)
{
    write({{"type", "page"},
           {"kind", "post"},
           {"address", e.address},
           {"status", "skipped"},
           {"reason", QStringLiteral("redirect to another host not followed: ") + e.target}});
}

void JsonLines::adultNoticeMet(const AdultNoticeMet &e)
{
    // The token for programs, the log's words for people.
    const bool blocked = e.state == AdultNoticeState::Blocked;
    const bool confirmed = e.state == AdultNoticeState::Confirmed;
    // A state that is neither Blocked nor Confirmed is written as not confirmed, so a state added
    // to the enum would land there unnoticed.
    write({{"type", "page"},
           {"kind", e.kind == PageKind::Month ? "month" : "post"},
           {"address", e.address},
           {"status", "notice"},
           {"notice",
            blocked         ? "blocked"
                : confirmed ? "confirmed"
                            : "not_confirmed"},
           {"reason",
            blocked         ? "this account may not view it"
                : confirmed ? "confirmed"
                            : "not confirmed"}});
}

void JsonLines::hit(const Hit &e)
{
    QJsonArray excerpts;
    for (const context::Excerpt &excerpt : e.excerpts)
        excerpts.append(excerptObject(excerpt));
    write({{"type", "match"},
           {"address", e.address},
           {"title", e.title},
           {"hit", e.hitNumber},
           {"excerpts", excerpts},
           {"further", e.further}});
}

void JsonLines::runFinished(const RunFinished &e)
{
    m_hitLimitReached = e.hitLimitReached;
}

void JsonLines::end(const RunCounts &counts, const QString &outcome, int exitStatus)
{
    // The counts, outcome and status come from the caller; only the hit limit flag is remembered
    // from the run's events.
    write({{"type", "end"},
           {"outcome", outcome},
           {"hits", counts.hits},
           {"scanned", counts.scanned},
           {"month_pages_failed", counts.monthPagesFailed},
           {"post_pages_failed", counts.postPagesFailed},
           {"hit_limit_reached", m_hitLimitReached},
           {"status", exitStatus}});
}

} // namespace tobrin
