#include "fuzzchecks.h"

#include "html/pagedocument.h"
#include "html/pagetitle.h"
#include "match/patternmatcher.h"
#include "search/matchcontext.h"
#include "treedocument.h"

#include <QList>
#include <QStringList>
#include <QUrl>

#include <algorithm>

namespace tobrin::fuzz {

namespace {

const QString kOpener = QStringLiteral("... ");
const QString kJoiner = QStringLiteral(" ... ");

// Index of the first UTF-16 unit that is half of a surrogate pair standing
// alone, or -1.
qsizetype loneSurrogateAt(const QString &s)
{
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c.isHighSurrogate()) {
            if (i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) {
                ++i;
                continue;
            }
            return i;
        }
        if (c.isLowSurrogate())
            return i;
    }
    return -1;
}

// Bytes that may legitimately decode to a lone surrogate: UTF-16 input (a BOM
// or an HTTP charset of the UTF-16 family) carries whatever units it holds.
bool mayBeUtf16(const QByteArray &contentType, const QByteArray &body)
{
    if (body.startsWith("\xFE\xFF") || body.startsWith("\xFF\xFE"))
        return true;
    const QByteArray ct = contentType.toLower();
    return ct.contains("16") || ct.contains("ucs") || ct.contains("unicode");
}

// An ASCII-compatible body whose markup can be read as bytes: no UTF-16 and
// no NUL (which a UTF-16 body without a BOM would be full of).
bool markupReadableAsBytes(const QByteArray &contentType, const QByteArray &body)
{
    return !mayBeUtf16(contentType, body) && !body.contains('\0');
}

qsizetype countCaseInsensitive(const QByteArray &hay, const QByteArray &needle)
{
    const QByteArray h = hay.toLower();
    qsizetype n = 0;
    for (qsizetype i = h.indexOf(needle); i >= 0; i = h.indexOf(needle, i + 1))
        ++n;
    return n;
}

QString show(const QString &s, qsizetype max = 300)
{
    QString out = s.left(max);
    out.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    out.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    return QLatin1Char('"') + out
        + (s.size() > max ? QStringLiteral("\"...") : QStringLiteral("\""));
}

// The URL standard's first step: leading and trailing C0 controls and spaces
// go (only those: QString::trimmed would keep U+0001 and take U+00A0).
QString withoutOuterControls(const QString &href)
{
    qsizetype from = 0;
    qsizetype to = href.size();
    while (from < to && href.at(from).unicode() <= 0x20)
        ++from;
    while (to > from && href.at(to - 1).unicode() <= 0x20)
        --to;
    return href.mid(from, to - from);
}

// Whether href resolves against a web base at all, as a browser reads it: a
// backslash before the query is a slash. One that does not (a host with a
// forbidden character, say) rightly stays as written.
bool resolvesAsWebAddress(const QUrl &base, QString href)
{
    href = withoutOuterControls(href);
    href.remove(u'\t');
    href.remove(u'\n');
    href.remove(u'\r');
    for (QChar &c : href) {
        if (c == u'?' || c == u'#')
            break;
        if (c == u'\\')
            c = u'/';
    }
    const QUrl rel(href, QUrl::TolerantMode);
    if (!rel.isValid())
        return false;
    const QUrl abs = base.resolved(rel);
    // A web address without a host is no address a browser would keep.
    const bool web
        = abs.scheme() == QLatin1String("http") || abs.scheme() == QLatin1String("https");
    return abs.isValid() && (!web || !abs.host().isEmpty());
}

// The spelling a browser gives a web address that is already absolute: what
// resolving it once more leaves (dot segments gone, a path of at least "/",
// no default port), fully encoded. Every link must already be spelled so,
// whichever way the page document resolved it.
QString webSpelling(const QUrl &base, const QString &href)
{
    QUrl abs = base.resolved(QUrl(href, QUrl::TolerantMode));
    if (!abs.host().isEmpty() && abs.path().isEmpty())
        abs.setPath(QStringLiteral("/"));
    if ((abs.port() == 80 && abs.scheme() == QLatin1String("http"))
        || (abs.port() == 443 && abs.scheme() == QLatin1String("https")))
        abs.setPort(-1);
    return abs.toString(QUrl::FullyEncoded);
}

} // namespace

QString checkDocumentRoutes(const QByteArray &input)
{
    const qsizetype nl = input.indexOf('\n');
    const QByteArray contentType = nl < 0 ? QByteArray() : input.left(nl);
    const QByteArray body = nl < 0 ? input : input.mid(nl + 1);
    const QUrl finalUrl(QStringLiteral("https://www.livejournal.com/~reader7/2005/03/"));
    const PageDocument tree = treeDocument(body, contentType, finalUrl);
    const PageDocument stream = PageDocument::fromBytes(body, contentType, finalUrl);
    if (tree.body.innerText != stream.body.innerText) {
        const QString &a = tree.body.innerText;
        const QString &b = stream.body.innerText;
        qsizetype at = 0;
        while (at < a.size() && at < b.size() && a.at(at) == b.at(at))
            ++at;
        const qsizetype from = std::max<qsizetype>(0, at - 40);
        return QStringLiteral("innerText differs at %1 of %2/%3: tree %4, stream %5")
            .arg(at)
            .arg(a.size())
            .arg(b.size())
            .arg(show(a.mid(from, 120)), show(b.mid(from, 120)));
    }
    if (tree.links.size() != stream.links.size())
        return QStringLiteral("%1 links by the tree, %2 by the stream")
            .arg(tree.links.size())
            .arg(stream.links.size());
    for (qsizetype i = 0; i < tree.links.size(); ++i) {
        if (tree.links.at(i).href != stream.links.at(i).href)
            return QStringLiteral("link %1 differs: tree %2, stream %3")
                .arg(i)
                .arg(show(tree.links.at(i).href), show(stream.links.at(i).href));
    }
    if (tree.partial != stream.partial || tree.failure != stream.failure)
        return QStringLiteral("notes differ: tree %1 / %2, stream %3 / %4")
            .arg(show(tree.partial), show(tree.failure), show(stream.partial),
                 show(stream.failure));
    // Asked for one part, the document has that part as the whole one has
    // it, and nothing of the other.
    const PageDocument links
        = PageDocument::fromBytes(body, contentType, finalUrl, PageDocument::Parts::Links);
    const PageDocument text
        = PageDocument::fromBytes(body, contentType, finalUrl, PageDocument::Parts::Text);
    if (!links.body.innerText.isEmpty() || !text.links.isEmpty())
        return QStringLiteral("a part not asked for was built: text %1, %2 links")
            .arg(show(links.body.innerText))
            .arg(text.links.size());
    if (text.body.innerText != stream.body.innerText)
        return QStringLiteral("the text asked for alone differs: %1, with the links %2")
            .arg(show(text.body.innerText), show(stream.body.innerText));
    if (links.links.size() != stream.links.size())
        return QStringLiteral("%1 links asked for alone, %2 with the text")
            .arg(links.links.size())
            .arg(stream.links.size());
    for (qsizetype i = 0; i < links.links.size(); ++i) {
        if (links.links.at(i).href != stream.links.at(i).href)
            return QStringLiteral("link %1 asked for alone differs: %2, with the text %3")
                .arg(i)
                .arg(show(links.links.at(i).href), show(stream.links.at(i).href));
    }
    if (links.partial != stream.partial || text.partial != stream.partial
        || links.address != stream.address || text.address != stream.address)
        return QStringLiteral("a document of one part has other notes or address");
    const QString treeText = treeTitle(body, contentType);
    const QString streamText = pageTitle(body, contentType);
    if (treeText != streamText)
        return QStringLiteral("titles differ: tree %1, stream %2")
            .arg(show(treeText), show(streamText));
    return {};
}

QString checkPageDocument(const QByteArray &input)
{
    // A real response is a QByteArray of its own, so copy rather than wrap.
    const qsizetype nl = input.indexOf('\n');
    const QByteArray contentType = nl < 0 ? QByteArray() : input.left(nl);
    const QByteArray body = nl < 0 ? input : input.mid(nl + 1);
    const QUrl finalUrl(QStringLiteral("https://www.livejournal.com/~reader7/2005/03/"));

    const PageDocument doc = PageDocument::fromBytes(body, contentType, finalUrl);

    if (!doc.loaded() && (!doc.links.isEmpty() || !doc.body.innerText.isEmpty()))
        return QStringLiteral("a failed document (%1) has links or text").arg(doc.failure);

    if (!mayBeUtf16(contentType, body)) {
        const qsizetype at = loneSurrogateAt(doc.body.innerText);
        if (at >= 0)
            return QStringLiteral("innerText holds a lone surrogate U+%1 at %2 of %3")
                .arg(doc.body.innerText.at(at).unicode(), 4, 16, QLatin1Char('0'))
                .arg(at)
                .arg(show(doc.body.innerText));
    }
    for (const PageLink &link : doc.links) {
        if (loneSurrogateAt(link.href) >= 0)
            return QStringLiteral("a link holds a lone surrogate: %1").arg(show(link.href));
    }

    if (markupReadableAsBytes(contentType, body)) {
        // Every link is an element with an href attribute, whose name cannot be
        // written with character references.
        const qsizetype hrefs = countCaseInsensitive(body, "href");
        if (doc.links.size() > hrefs)
            return QStringLiteral("%1 links from a body with %2 href attributes")
                .arg(doc.links.size())
                .arg(hrefs);
        // Without a <base> every link resolves against the final address, so a
        // valid address can never stay relative.
        if (countCaseInsensitive(body, "base") == 0) {
            for (const PageLink &link : doc.links) {
                const QUrl url(link.href);
                if (link.href.isEmpty())
                    return QStringLiteral("an empty link address");
                if (url.isValid() && url.isRelative() && resolvesAsWebAddress(finalUrl, link.href))
                    return QStringLiteral("a link stayed relative: %1").arg(show(link.href));
                const QString scheme = url.scheme();
                if (url.isValid()
                    && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
                    && resolvesAsWebAddress(finalUrl, link.href)) {
                    const QString again = webSpelling(finalUrl, link.href);
                    if (again != link.href)
                        return QStringLiteral("a link is not spelled as a browser spells it: %1, "
                                              "resolved again %2")
                            .arg(show(link.href), show(again));
                }
            }
        }
    }
    return {};
}

namespace {

// The bytes of a match-context input: byte 0 holds switches, byte 1 the
// length of the search string in bytes, then the search string, then the
// text. A switch on maps each byte to one token of a small alphabet, so the
// fuzzer reaches spaces, case pairs, surrogates and markup characters at once.
struct MatchInput {
    QString needle;
    QString text;
};

QList<QString> textTokens()
{
    QList<QString> t = {
        QStringLiteral("a"),      QStringLiteral("b"),
        QStringLiteral(" "),      QStringLiteral("A"),
        QStringLiteral("B"),      QStringLiteral("\u0418"),
        QStringLiteral("\u0438"), QStringLiteral("<"),
        QStringLiteral(">"),      QStringLiteral("&"),
        QStringLiteral("."),      QStringLiteral("\t"),
        QStringLiteral("\u00A0"), QStringLiteral("x"),
        QStringLiteral("\u00DF"), QStringLiteral("\u0130"),
        QStringLiteral("\u0345"), QStringLiteral("\u03B9"),
        QStringLiteral("lt"),     QStringLiteral("  "),
        QStringLiteral("\n"),     QString::fromUtf16(u"\U0001F600"),
    };
    t.append(QString(QChar(0xD83D))); // half a pair, as a broken page can hold
    t.append(QString(QChar(0xDE00)));
    return t;
}

QList<QString> patternTokens()
{
    return {
        QStringLiteral("a"),      QStringLiteral("b"),      QStringLiteral(" "),
        QStringLiteral("("),      QStringLiteral(")"),      QStringLiteral("*"),
        QStringLiteral("+"),      QStringLiteral("?"),      QStringLiteral("|"),
        QStringLiteral("["),      QStringLiteral("]"),      QStringLiteral("^"),
        QStringLiteral("$"),      QStringLiteral("\\b"),    QStringLiteral("\\d"),
        QStringLiteral("\\w"),    QStringLiteral("\\s"),    QStringLiteral("."),
        QStringLiteral("{2}"),    QStringLiteral("{2,}"),   QStringLiteral("(?="),
        QStringLiteral("(?!"),    QStringLiteral("(?:"),    QStringLiteral("\\1"),
        QStringLiteral("\u0418"), QStringLiteral("\u0438"), QStringLiteral("<"),
        QStringLiteral(">"),      QStringLiteral("*?"),     QStringLiteral("+?"),
        QStringLiteral("\\"),     QStringLiteral("-"),      QStringLiteral("x"),
        QStringLiteral("a+"),     QStringLiteral("(a+)+"),  QStringLiteral("A"),
    };
}

QString fromTokens(const QByteArray &bytes, const QList<QString> &tokens)
{
    QString s;
    for (char c : bytes)
        s += tokens.at(static_cast<unsigned char>(c) % tokens.size());
    return s;
}

MatchInput readMatchInput(const QByteArray &input)
{
    static const QList<QString> kText = textTokens();
    static const QList<QString> kPattern = patternTokens();
    MatchInput in;
    if (input.isEmpty())
        return in;
    const unsigned char flags = static_cast<unsigned char>(input.at(0));
    const qsizetype needleBytes = input.size() > 1
        ? qMin<qsizetype>(static_cast<unsigned char>(input.at(1)), input.size() - 2)
        : 0;
    const QByteArray needle = input.mid(2, needleBytes);
    const QByteArray text = input.mid(2 + needleBytes);
    in.needle = (flags & 1) ? fromTokens(needle, (flags & 4) ? kPattern : kText)
                            : QString::fromUtf8(needle);
    in.text = (flags & 2) ? fromTokens(text, kText) : QString::fromUtf8(text);
    return in;
}

// The occurrences getNeighborhood must find: case-insensitive as QString
// compares, overlapping, none for an empty search string. Every search starts
// at min(p + 1, n) (positions from 1): the first from the second character,
// except in a text of one character, where min(2, 1) is its only character.
QList<qsizetype> plainOccurrences(const QString &text, const QString &needle)
{
    QList<qsizetype> found;
    if (needle.isEmpty() || text.isEmpty())
        return found;
    for (qsizetype p
         = text.indexOf(needle, qMin<qsizetype>(1, text.size() - 1), Qt::CaseInsensitive);
         p >= 0; p = text.indexOf(needle, p + 1, Qt::CaseInsensitive))
        found.append(p);
    return found;
}

qsizetype countCaseInsensitiveNonOverlapping(const QString &hay, const QString &needle)
{
    qsizetype n = 0;
    for (qsizetype i = hay.indexOf(needle, 0, Qt::CaseInsensitive); i >= 0;
         i = hay.indexOf(needle, i + needle.size(), Qt::CaseInsensitive))
        ++n;
    return n;
}

// Excerpts of a snippet whose text holds no full stop, so that every " ... "
// in it is a joiner. Empty list and false when the snippet is malformed.
bool splitSnippet(const QString &snippet, QStringList *excerpts)
{
    if (!snippet.startsWith(kOpener))
        return false;
    const QString rest = snippet.mid(kOpener.size());
    if (rest.isEmpty()) {
        excerpts->clear();
        return true;
    }
    if (!rest.endsWith(kJoiner))
        return false;
    *excerpts = rest.left(rest.size() - kJoiner.size()).split(kJoiner);
    return true;
}

// Past kMaxExcerpts occurrences the snippet ends with one closing excerpt
// that tells how many more there are; false when it does not. The snippet
// then loses that excerpt, the list its occurrences past the bound, so the
// checks go on with what is shown.
template <typename List>
bool takeClosingExcerpt(QString &snippet, List &found)
{
    if (found.size() <= context::kMaxExcerpts)
        return true;
    const QString closing = context::closingExcerpt(found.size() - context::kMaxExcerpts) + kJoiner;
    if (!snippet.endsWith(closing))
        return false;
    snippet.chop(closing.size());
    found.resize(context::kMaxExcerpts);
    return true;
}

QString checkPlain(const QString &text, const QString &needle)
{
    QString snippet = context::getNeighborhood(text, needle);
    if (!snippet.startsWith(kOpener))
        return QStringLiteral("getNeighborhood: snippet does not start with \"... \": %1")
            .arg(show(snippet));
    QList<qsizetype> occ = plainOccurrences(text, needle);
    const qsizetype all = occ.size();
    if (!takeClosingExcerpt(snippet, occ))
        return QStringLiteral("getNeighborhood: no closing excerpt for %1 occurrences").arg(all);
    const qsizetype L = needle.size();
    // Each excerpt spans at most 80 units before and 80 after its occurrence.
    if (snippet.size() > kOpener.size() + occ.size() * (L + 161 + kJoiner.size()))
        return QStringLiteral("getNeighborhood: snippet of %1 units for %2 occurrences of %3 units")
            .arg(snippet.size())
            .arg(occ.size())
            .arg(L);

    if (!text.contains(QLatin1Char('.'))) {
        QStringList excerpts;
        if (!splitSnippet(snippet, &excerpts))
            return QStringLiteral("getNeighborhood: malformed snippet %1").arg(show(snippet));
        if (excerpts.size() != occ.size())
            return QStringLiteral("getNeighborhood: %1 excerpts for %2 occurrences of %3 in %4: %5")
                .arg(excerpts.size())
                .arg(occ.size())
                .arg(show(needle), show(text), show(snippet));
        for (qsizetype i = 0; i < occ.size(); ++i) {
            const QString &ex = excerpts.at(i);
            const qsizetype p = occ.at(i);
            // The excerpt is a stretch of the text that holds its occurrence:
            // it starts at or before the occurrence and ends at or after it.
            const qsizetype st
                = ex.isEmpty() ? -1 : text.indexOf(ex, qMax<qsizetype>(0, p + L - ex.size()));
            if (st < 0 || st > p)
                return QStringLiteral("getNeighborhood: excerpt %1 %2 does not hold the occurrence "
                                      "at %3 of %4 in %5")
                    .arg(i)
                    .arg(show(ex))
                    .arg(p)
                    .arg(show(needle), show(text));
        }
    }

    QString escaped = snippet;
    context::htmlSafeDecore(escaped);
    if (escaped.contains(QLatin1Char('<')) || escaped.contains(QLatin1Char('>')))
        return QStringLiteral("htmlSafeDecore left a bracket: %1").arg(show(escaped));
    const qsizetype brackets = snippet.count(QLatin1Char('<')) + snippet.count(QLatin1Char('>'));
    if (escaped.size() != snippet.size() + 3 * brackets)
        return QStringLiteral("htmlSafeDecore changed more than the brackets: %1 -> %2")
            .arg(show(snippet), show(escaped));

    QString marked = escaped;
    context::htmlMarkText(marked, needle);
    if (needle.isEmpty()) {
        if (marked != escaped)
            return QStringLiteral("htmlMarkText with an empty string changed the text");
    } else if (!needle.contains(QLatin1Char('<'))) {
        const qsizetype expected = countCaseInsensitiveNonOverlapping(escaped, needle);
        const qsizetype got = marked.count(QStringLiteral("<b>"));
        if (got != expected)
            return QStringLiteral("htmlMarkText: %1 marks for %2 occurrences of %3 in %4: %5")
                .arg(got)
                .arg(expected)
                .arg(show(needle), show(escaped), show(marked));
        // Each mark quotes the text's own letters: without the tags the text
        // is as it was.
        QString unmarked = marked;
        unmarked.remove(QStringLiteral("<b>")).remove(QStringLiteral("</b>"));
        if (unmarked != escaped)
            return QStringLiteral("htmlMarkText changed the letters it marked: %1 -> %2")
                .arg(show(escaped), show(marked));
        if (marked.size() != escaped.size() + expected * 7)
            return QStringLiteral("htmlMarkText: length %1, expected %2")
                .arg(marked.size())
                .arg(escaped.size() + expected * 7);
    }
    return {};
}

QString checkMatcher(PatternMatcher &m, const QString &text, bool global)
{
    m.setGlobal(global);
    QString err;
    const QList<PatternMatch> matches = m.Execute(text, &err);
    qsizetype end = 0;
    for (const PatternMatch &x : matches) {
        if (x.FirstIndex < end || x.Length < 0 || x.FirstIndex + x.Length > text.size())
            return QStringLiteral(
                       "Execute: match at %1 length %2 after one ending at %3 in a text of %4")
                .arg(x.FirstIndex)
                .arg(x.Length)
                .arg(end)
                .arg(text.size());
        if (x.Value != text.mid(x.FirstIndex, x.Length))
            return QStringLiteral("Execute: Value %1 is not the text at %2")
                .arg(show(x.Value))
                .arg(x.FirstIndex);
        end = x.FirstIndex + x.Length;
    }
    if (!global && matches.size() > 1)
        return QStringLiteral("Execute without Global gave %1 matches").arg(matches.size());
    if (matches.size() > 2 * (text.size() + 1))
        return QStringLiteral("Execute: %1 matches in a text of %2")
            .arg(matches.size())
            .arg(text.size());
    if (err.isEmpty()) {
        QString testError;
        const bool t = m.Test(text, &testError);
        if (testError.isEmpty() && t != !matches.isEmpty())
            return QStringLiteral("Test says %1 but Execute found %2 matches")
                .arg(t)
                .arg(matches.size());
    }
    return {};
}

QString checkPattern(const QString &text, const QString &pattern)
{
    PatternMatcher m;
    m.setPattern(pattern);
    m.setIgnoreCase(true);
    m.setGlobal(true);
    QString snippet = context::getHtmlNghbrhdRgxSel(text, pattern);
    if (QString why; !m.isValid(&why)) {
        if (why.isEmpty())
            return QStringLiteral("an invalid pattern %1 without a reason").arg(show(pattern));
        return {};
    }
    if (!snippet.startsWith(kOpener))
        return QStringLiteral("getHtmlNghbrhdRgxSel: snippet does not start with \"... \": %1")
            .arg(show(snippet));
    QString err;
    const QList<PatternMatch> allMatches = m.Execute(text, &err);
    QList<PatternMatch> matches = allMatches;
    const bool clean = err.isEmpty();
    if (clean && !takeClosingExcerpt(snippet, matches))
        return QStringLiteral("getHtmlNghbrhdRgxSel: no closing excerpt for %1 matches")
            .arg(allMatches.size());
    if (clean) {
        qsizetype budget = kOpener.size();
        for (const PatternMatch &x : matches) {
            // Escaping can make a unit four, marking adds "<b></b>" per mark.
            budget += 4 * (x.Length + 161) + kJoiner.size();
            if (x.Length > 0)
                budget += 7 * ((x.Length + 161) / x.Length + 1);
        }
        if (snippet.size() > budget)
            return QStringLiteral("getHtmlNghbrhdRgxSel: snippet of %1 units for %2 matches")
                .arg(snippet.size())
                .arg(matches.size());
        if (!text.contains(QLatin1Char('.')) && snippet.count(kJoiner) != matches.size())
            return QStringLiteral("getHtmlNghbrhdRgxSel: %1 joiners for %2 matches of %3 in %4: %5")
                .arg(snippet.count(kJoiner))
                .arg(matches.size())
                .arg(show(pattern), show(text), show(snippet));
        // Without full stops and brackets in the text, taking the marks out
        // of an excerpt gives the stretch of text it was cut from (but for
        // the letter case of what was marked): it holds
        // its match and stays within 81 units before it and 80 after.
        // (Texts with surrogates are left out: a cap may fall between the
        // halves of a pair, and half a pair does not compare by letter case.)
        QStringList excerpts;
        const bool surrogates
            = std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSurrogate(); });
        if (!text.isEmpty() && !surrogates && !text.contains(QLatin1Char('.'))
            && !text.contains(QLatin1Char('<')) && !text.contains(QLatin1Char('>'))
            && splitSnippet(snippet, &excerpts) && excerpts.size() == matches.size()) {
            for (qsizetype i = 0; i < matches.size(); ++i) {
                QString ex = excerpts.at(i);
                ex.remove(QStringLiteral("<b>"));
                ex.remove(QStringLiteral("</b>"));
                const PatternMatch &x = matches.at(i);
                const qsizetype lowest = qMax<qsizetype>(0, x.FirstIndex + x.Length - ex.size());
                // Marking writes each occurrence with the match's own letters.
                const qsizetype st
                    = ex.isEmpty() ? -1 : text.indexOf(ex, lowest, Qt::CaseInsensitive);
                if ((ex.isEmpty() && x.Length > 0)
                    || (!ex.isEmpty() && (st < 0 || st > x.FirstIndex))
                    || ex.size() > x.Length + 161)
                    return QStringLiteral("getHtmlNghbrhdRgxSel: excerpt %1 %2 does not hold the "
                                          "match at %3 (%4) of %5 in %6")
                        .arg(i)
                        .arg(show(ex))
                        .arg(x.FirstIndex)
                        .arg(show(x.Value), show(pattern), show(text));
            }
        }
    }
    for (bool global : {true, false}) {
        const QString broke = checkMatcher(m, text, global);
        if (!broke.isEmpty())
            return broke + QStringLiteral(" (pattern %1, text %2)").arg(show(pattern), show(text));
    }
    PatternMatcher caseExact;
    caseExact.setPattern(pattern);
    caseExact.setIgnoreCase(false);
    const QString broke = checkMatcher(caseExact, text, true);
    if (!broke.isEmpty())
        return broke
            + QStringLiteral(" (case-exact pattern %1, text %2)").arg(show(pattern), show(text));
    return {};
}

} // namespace

QString checkMatchContext(const QByteArray &input)
{
    const MatchInput in = readMatchInput(input);
    QString broke = checkPlain(in.text, in.needle);
    if (broke.isEmpty())
        broke = checkPattern(in.text, in.needle);
    return broke;
}

} // namespace tobrin::fuzz
