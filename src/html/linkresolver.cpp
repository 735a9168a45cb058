#include "html/linkresolver.h"

namespace tobrin {

namespace {

bool isAsciiWhitespace(QChar c)
{
    const char16_t u = c.unicode();
    return u == 0x09 || u == 0x0A || u == 0x0C || u == 0x0D || u == 0x20;
}

QString trimAsciiWhitespace(const QString &s)
{
    qsizetype from = 0, to = s.size();
    while (from < to && isAsciiWhitespace(s.at(from)))
        ++from;
    while (to > from && isAsciiWhitespace(s.at(to - 1)))
        --to;
    return (from == 0 && to == s.size()) ? s : s.sliced(from, to - from);
}

// The scheme an href names, lower-cased, or the base's when it names none.
QString schemeOf(const QString &href, const QUrl &base)
{
    for (qsizetype i = 0; i < href.size(); ++i) {
        const QChar c = href.at(i);
        if (c == u':' && i > 0)
            return href.first(i).toLower();
        const bool schemeChar = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')
            || (i > 0 && ((c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.'));
        if (!schemeChar)
            break;
    }
    return base.scheme();
}

bool isWebScheme(const QString &scheme)
{
    return scheme == u"http" || scheme == u"https" || scheme == u"ws" || scheme == u"wss"
        || scheme == u"ftp" || scheme == u"file";
}

// In web addresses browsers read a backslash before the query as a slash.
void slashBackslashes(QString &href)
{
    for (qsizetype i = 0; i < href.size(); ++i) {
        const QChar c = href.at(i);
        if (c == u'?' || c == u'#')
            break;
        if (c == u'\\')
            href[i] = u'/';
    }
}

// The address a browser makes of an href: leading and trailing C0 controls and
// spaces dropped, tabs and line breaks inside removed, resolved against the
// base. Empty when it does not resolve.
QUrl resolveHref(const QUrl &base, const QString &written)
{
    QString input = written;
    qsizetype from = 0, to = input.size();
    while (from < to && input.at(from).unicode() <= 0x20)
        ++from;
    while (to > from && input.at(to - 1).unicode() <= 0x20)
        --to;
    input = input.sliced(from, to - from);
    if (input.contains(u'\t') || input.contains(u'\n') || input.contains(u'\r')) {
        input.remove(u'\t');
        input.remove(u'\n');
        input.remove(u'\r');
    }
    if (input.isEmpty())
        return base; // an empty href is the document itself
    if (input.contains(u'\\') && isWebScheme(schemeOf(input, base)))
        slashBackslashes(input);
    const QUrl rel(input, QUrl::TolerantMode);
    if (!rel.isValid())
        return {};
    QUrl abs = base.isValid() && !base.isEmpty() ? base.resolved(rel) : rel;
    if (!abs.isValid())
        return {};
    // Browsers spell a web address with a path of at least "/" and without
    // the scheme's default port.
    const QString scheme = abs.scheme();
    const bool web = scheme == u"http" || scheme == u"https";
    if (web || scheme == u"ws" || scheme == u"wss" || scheme == u"ftp") {
        if (!abs.host().isEmpty() && abs.path().isEmpty())
            abs.setPath(QStringLiteral("/"));
        const int port = abs.port();
        if ((port == 80 && (scheme == u"http" || scheme == u"ws"))
            || (port == 443 && (scheme == u"https" || scheme == u"wss"))
            || (port == 21 && scheme == u"ftp"))
            abs.setPort(-1);
    }
    return abs;
}

// --- the common links without QUrl ---------------------------------------
//
// Most links of a journal page are already spelled the way a browser spells
// an address, or are plain paths under such an address. For those the
// result is known without a full parse: the written text, or the base's
// origin or directory followed by it. Anything else goes through QUrl.

constexpr bool isUnreserved(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
        || c == '.' || c == '_' || c == '~';
}

constexpr int upperHex(unsigned char c)
{
    return (c >= '0' && c <= '9') ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
}

// Path, query and fragment characters that keep their spelling, with
// percent-escapes only in upper case and only for what must be escaped; the
// path without "." or ".." segments.
bool isCanonicalTail(std::string_view s)
{
    bool inPath = true, sawHash = false;
    size_t segmentStart = 0;
    auto dotSegment = [&](size_t end) {
        const std::string_view seg = s.substr(segmentStart, end - segmentStart);
        return seg == "." || seg == "..";
    };
    for (size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (inPath && (c == '/' || c == '?' || c == '#')) {
            if (dotSegment(i))
                return false;
            segmentStart = i + 1;
            if (c != '/')
                inPath = false;
        }
        if (c == '#') {
            if (sawHash)
                return false;
            sawHash = true;
            continue;
        }
        if (isUnreserved(c))
            continue;
        if (c == '%') {
            if (i + 2 >= s.size())
                return false;
            const int hi = upperHex(static_cast<unsigned char>(s[i + 1]));
            const int lo = upperHex(static_cast<unsigned char>(s[i + 2]));
            if (hi < 0 || lo < 0 || isUnreserved(static_cast<unsigned char>(hi * 16 + lo)))
                return false;
            i += 2;
            continue;
        }
        if (std::string_view("!$&'()*+,/:;=?@[]").find(char(c)) == std::string_view::npos)
            return false;
    }
    return !(inPath && dotSegment(s.size()));
}

// Length of "scheme://host" when s is an http(s) address with a lower-case
// host name (no port, no user, not an IP address) followed by '/'; else 0.
size_t canonicalOriginLength(std::string_view s)
{
    size_t i;
    if (s.substr(0, 7) == "http://")
        i = 7;
    else if (s.substr(0, 8) == "https://")
        i = 8;
    else
        return 0;
    const size_t hostStart = i;
    size_t labelStart = i;
    for (; i < s.size() && s[i] != '/'; ++i) {
        const char c = s[i];
        if (c == '.') {
            if (i == labelStart)
                return 0; // empty label
            labelStart = i + 1;
        } else if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) {
            return 0;
        }
    }
    if (i == hostStart || i >= s.size() || labelStart == i)
        return 0;
    if (s[labelStart] >= '0' && s[labelStart] <= '9')
        return 0; // may be an IPv4 address, which has spellings of its own
    return i;
}

// The browser's spelling of href, when it is one of the common easy cases.
bool resolveFast(bool usable, const std::string &origin, const std::string &directory,
                 std::string_view href, QString *out)
{
    if (href.empty())
        return false;
    const unsigned char first = static_cast<unsigned char>(href.front());
    if (first <= 0x20 || static_cast<unsigned char>(href.back()) <= 0x20)
        return false; // white space to trim: the general way
    if (first == 'h') {
        const size_t origin = canonicalOriginLength(href);
        if (origin == 0 || !isCanonicalTail(href.substr(origin)))
            return false;
        *out = QString::fromLatin1(href.data(), qsizetype(href.size()));
        return true;
    }
    if (!usable)
        return false;
    if (first == '/') {
        if (href.size() > 1 && href[1] == '/')
            return false; // "//host/...": another origin
        if (!isCanonicalTail(href))
            return false;
        QString s;
        s.reserve(qsizetype(origin.size() + href.size()));
        s += QLatin1StringView(origin.data(), qsizetype(origin.size()));
        s += QLatin1StringView(href.data(), qsizetype(href.size()));
        *out = std::move(s);
        return true;
    }
    if (!isUnreserved(first) || first == '.')
        return false; // "?q", "#f", "./", "../" and the like
    // A relative path: its first segment must not look like a scheme.
    const size_t firstStop = href.find_first_of("/?#");
    if (href.substr(0, firstStop).find(':') != std::string_view::npos)
        return false;
    if (!isCanonicalTail(href))
        return false;
    QString s;
    s.reserve(qsizetype(directory.size() + href.size()));
    s += QLatin1StringView(directory.data(), qsizetype(directory.size()));
    s += QLatin1StringView(href.data(), qsizetype(href.size()));
    *out = std::move(s);
    return true;
}

} // namespace

LinkResolver::LinkResolver(const QUrl &documentUrl, const QString &baseHref) : m_base(documentUrl)
{
    if (!baseHref.isEmpty()) {
        const QUrl b = resolveHref(documentUrl, trimAsciiWhitespace(baseHref));
        if (b.isValid())
            m_base = b;
    }
    const QByteArray spelled = m_base.toString(QUrl::FullyEncoded).toUtf8();
    const std::string_view s(spelled.constData(), size_t(spelled.size()));
    const size_t origin = canonicalOriginLength(s);
    if (origin == 0 || !isCanonicalTail(s.substr(origin)))
        return;
    size_t pathEnd = s.find_first_of("?#", origin);
    if (pathEnd == std::string_view::npos)
        pathEnd = s.size();
    const size_t lastSlash = s.rfind('/', pathEnd - 1);
    m_origin = std::string(s.substr(0, origin));
    m_directory = std::string(s.substr(0, lastSlash + 1));
    m_fast = true;
}

QString LinkResolver::resolve(const QString &written) const
{
    const QString trimmed = trimAsciiWhitespace(written);
    const QUrl url = resolveHref(m_base, trimmed);
    return url.isValid() ? url.toString(QUrl::FullyEncoded) : trimmed;
}

QString LinkResolver::resolve(std::string_view utf8) const
{
    QString href;
    if (resolveFast(m_fast, m_origin, m_directory, utf8, &href))
        return href;
    return resolve(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())));
}

PageLinkList::PageLinkList(const LinkResolver &resolver, size_t expected) : m_resolver(resolver)
{
    m_links.reserve(qsizetype(expected));
}

void PageLinkList::add(std::string_view utf8)
{
    const auto it = m_seen.find(utf8);
    if (it != m_seen.end()) {
        m_links.append(m_links.at(it->second));
        return;
    }
    m_seen.emplace(utf8, m_links.size());
    m_links.append(PageLink{m_resolver.resolve(utf8)});
}

void PageLinkList::add(const QString &written)
{
    m_links.append(PageLink{m_resolver.resolve(written)});
}

} // namespace tobrin
