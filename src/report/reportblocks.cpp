#include "report/reportblocks.h"

namespace tobrin::report {

namespace {

const QString CRLF = QStringLiteral("\r\n");
const QString Q = QStringLiteral("\"");
const QString kFourSpaces = QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;");

// The signature's 17 x 17 icon (the calendar page under a magnifying glass,
// as in the window's icon), inside the report so that opening one fetches
// nothing from the network.
const QString kIconAddress
    = QStringLiteral("data:image/png;base64,"
                     "iVBORw0KGgoAAAANSUhEUgAAABEAAAARCAMAAAAMs7fIAAAAIVBMVEUAAAAAAAD/AACAgICAAAD//"
                     "/8AAIAAgIAA//+AgAD/"
                     "/wAbUySYAAAAAXRSTlMAQObYZgAAAAlwSFlzAAAOxAAADsQBlSsOGwAAAFVJREFUGJVtj1EWgCAIB"
                     "F2JoO5/4CgF9/ka+HFA"
                     "lNb+QGaeiWk6eqZMU6Q5ijRalDkj9JvMPbCADczV3bBuhXEyo2cz25z11tiD/"
                     "4ML26aC+1VCRP0BUs8CuGgyULAAAAAASUVO"
                     "RK5CYII=");

// For an address inside a double-quoted attribute (href, src).
QString escapeAttribute(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&':
            out += QStringLiteral("&amp;");
            break;
        case '"':
            out += QStringLiteral("&quot;");
            break;
        case '<':
            out += QStringLiteral("&lt;");
            break;
        case '>':
            out += QStringLiteral("&gt;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

// For a path shown as text of the page; the double quote too, since the
// notices set the path between quote characters.
QString escapeHtmlText(const QString &text)
{
    return escapeAttribute(text);
}

// The folder is handed to window.open as an address relative to the
// report's own file: address; these four would otherwise be read as an
// escape, a fragment, a query or (in file: addresses) a slash.
QString asAddressPath(const QString &folder)
{
    QString out;
    out.reserve(folder.size());
    for (const QChar c : folder) {
        switch (c.unicode()) {
        case '%':
            out += QStringLiteral("%25");
            break;
        case '#':
            out += QStringLiteral("%23");
            break;
        case '?':
            out += QStringLiteral("%3F");
            break;
        case '\\':
            out += QStringLiteral("%5C");
            break;
        default:
            out += c;
        }
    }
    return out;
}

// For text inside a double-quoted JavaScript string that itself stands in a
// single-quoted HTML attribute: every character that could end the string or
// the attribute, or start markup, becomes a \uXXXX escape.
QString escapeJsString(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool escape = u < 0x20 || u == 0x7f || u == 0x2028 || u == 0x2029 || u == '\\'
            || u == '"' || u == '\'' || u == '<' || u == '>' || u == '&';
        if (escape)
            out += QStringLiteral("\\u%1").arg(uint(u), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

// The JavaScript text as an attribute value delimited by single quotes.
QString escapeSingleQuotedAttribute(const QString &text)
{
    QString out = escapeAttribute(text);
    out.replace(QLatin1Char('\''), QStringLiteral("&#39;"));
    return out;
}

} // namespace

QString headBlock()
{
    return QStringLiteral("<html>") + CRLF + CRLF + QStringLiteral("<head>") + CRLF;
}

QString metaBlock()
{
    return QStringLiteral("<meta http-equiv=") + Q + QStringLiteral("Content-Type") + Q
        + QStringLiteral(" content=") + Q + QStringLiteral("text/html; charset=windows-1251") + Q
        + QStringLiteral(">") + CRLF;
}

QString bodyOpenBlock()
{
    return QStringLiteral("</head>") + CRLF + CRLF + QStringLiteral("<body>") + CRLF + CRLF;
}

// The settings go in as typed: stored reports and their readers have always
// seen them so, markup included.
QString settingsBlock(const ReportSettings &s)
{
    return CRLF + QStringLiteral("nick: ") + Q + s.nick + Q + QStringLiteral("; <br>") + CRLF
        + QStringLiteral("year: ") + Q + s.year + Q + QStringLiteral("; <br>") + CRLF
        + QStringLiteral("search-string: ") + Q + s.searchString + Q + QStringLiteral("; <br>")
        + CRLF + QStringLiteral("link: ") + Q + s.yearAddress + Q + QStringLiteral("; <br>") + CRLF
        + QStringLiteral("from month: ") + s.fromMonth + QStringLiteral("; <br>") + CRLF
        + QStringLiteral("to month: ") + s.toMonth + QStringLiteral(";")
        + QStringLiteral(" <br><br>") + CRLF + CRLF;
}

QString hitLinkBlockPlain(const QString &linkAddress, const QString &searchString, qint64 hitNumber)
{
    return QStringLiteral("<a href=") + Q + escapeAttribute(linkAddress) + Q + QStringLiteral(">")
        + searchString + QStringLiteral("(") + QString::number(hitNumber)
        + QStringLiteral(") </a><br>") + CRLF + CRLF;
}

QString hitLinkBlockPattern(const QString &linkAddress, const QString &searchString,
                            qint64 hitNumber)
{
    return QStringLiteral("<a href=") + Q + escapeAttribute(linkAddress) + Q + QStringLiteral(">")
        + Q + searchString + Q + QStringLiteral("(") + QString::number(hitNumber)
        + QStringLiteral(") </a><br>") + CRLF + CRLF;
}

QString hitContextBlockPlain(const QString &markedSnippet)
{
    return kFourSpaces + QStringLiteral(" ") + markedSnippet + QStringLiteral("<br>") + CRLF;
}

QString hitContextBlockPattern(const QString &snippet)
{
    return snippet;
}

QString summaryBlock(qint64 hitCount, qint64 scannedCount)
{
    return CRLF + QStringLiteral("<br>") + QStringLiteral("summary: ") + QString::number(hitCount)
        + QStringLiteral(" links found; <br>") + CRLF + QString::number(scannedCount)
        + QStringLiteral(" links scanned;<br>") + CRLF;
}

QString locationNoticeEnglish(const QString &absolutePath, const QString &folderAddress)
{
    return CRLF + QStringLiteral("<br>") + CRLF
        + QStringLiteral("<i>This temporary file is located on Your hard disk at </i><br>") + CRLF
        + kFourSpaces + Q + escapeHtmlText(absolutePath) + Q + QStringLiteral("<br>") + CRLF
        + QStringLiteral("<i>it's up to You to remove it.</i><br>") + CRLF + QStringLiteral("<br>")
        + CRLF
        + QStringLiteral("<Input type ='button' value = 'Open Containing Folder' "
                         "onclick='window.open(")
        + Q + escapeSingleQuotedAttribute(escapeJsString(asAddressPath(folderAddress))) + Q
        + QStringLiteral(");'>") + QStringLiteral("<br>") + CRLF;
}

QString locationNoticeRussian(const QString &absolutePath)
{
    return CRLF + QStringLiteral("<br>") + CRLF
        + QStringLiteral("<i>Этот временный файл лежит у Вас на диске по адресу </i><br>") + CRLF
        + kFourSpaces + Q + escapeHtmlText(absolutePath) + Q + QStringLiteral("<br>") + CRLF
        + QStringLiteral("<i> Он не будет стерт автоматически, так что вопрос, когда его стирать, "
                         "оставлен целиком на Ваше усмотрение :-) </i><br>")
        + QStringLiteral("<br>") + CRLF;
}

QString signatureBlock(const QString &helpPageAddress, const QString &journalServiceAddress)
{
    return CRLF + QStringLiteral("<br>Made with <a href=") + Q + escapeAttribute(helpPageAddress)
        + Q + QStringLiteral("><img src=") + Q + kIconAddress + Q
        + QStringLiteral(" width=\"17\" height=\"17\" border=\"0\" align=\"absmiddle\" "
                         "alt=\"tobrin\"></a> <b><a href=")
        + Q + escapeAttribute(journalServiceAddress) + Q
        + QStringLiteral(">tobrin</a></b> journal search <br>") + CRLF;
}

QString closingBlock()
{
    return CRLF + QStringLiteral("</body>") + CRLF + CRLF + QStringLiteral("</html>") + CRLF;
}

} // namespace tobrin::report
