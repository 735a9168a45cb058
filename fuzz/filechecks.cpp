// The checks of the file writers and readers: the report (its text writer
// and the run's sink), the settings store and the cookie jar.
#include "fuzzchecks.h"

#include "platform/controlescape.h"
#include "platform/settingsstore.h"
#include "platform/textfile.h"
#include "report/reportblocks.h"
#include "report/reportsink.h"
#include "web/cookiejar.h"

#include <algorithm>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTemporaryDir>

namespace tobrin::fuzz {

namespace {

// Texts drawn from the bytes: byte 0 holds switches (bit 0: the rest is
// UTF-16 units, so lone surrogates and any code point come up; else UTF-8),
// then the texts, separated by NUL.
QStringList textsOf(const QByteArray &input, int count)
{
    if (input.isEmpty())
        return QStringList(count, QString());
    const bool units = input.at(0) & 1;
    const QByteArray rest = input.mid(1);
    QString all;
    if (units) {
        all.resize(rest.size() / 2);
        for (qsizetype i = 0; i < all.size(); ++i)
            all[i] = QChar(char16_t(uchar(rest.at(2 * i)) | (uchar(rest.at(2 * i + 1)) << 8)));
    } else {
        all = QString::fromUtf8(rest);
    }
    QStringList texts = all.split(QChar(u'\0'));
    while (texts.size() < count)
        texts.append(QString());
    // Whatever is past the last separator stays with the last text.
    while (texts.size() > count)
        texts[count - 1] += QChar(u'\0') + texts.takeAt(count);
    return texts;
}

// The text as the file should read back: every character as itself, half a
// surrogate pair standing alone as U+FFFD.
QString asStored(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += c;
            out += text.at(++i);
        } else if (c.isSurrogate()) {
            out += QChar(0xFFFD);
        } else {
            out += c;
        }
    }
    return out;
}

// The file read back as a browser would: windows-1251, then every numeric
// character reference the writer may have written.
QString readBack(const QByteArray &bytes)
{
    QStringDecoder decode("windows-1251");
    const QString text = decode(bytes);
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == u'&' && i + 2 < text.size() && text.at(i + 1) == u'#') {
            qsizetype end = i + 2;
            while (end < text.size() && text.at(end).isDigit())
                ++end;
            bool ok = false;
            const uint value = text.mid(i + 2, end - i - 2).toUInt(&ok);
            if (ok && end < text.size() && text.at(end) == u';' && value <= 0x10FFFF) {
                // By hand: a decoder would take a leading U+FEFF for a byte-order mark.
                if (QChar::requiresSurrogates(value)) {
                    out += QChar(QChar::highSurrogate(value));
                    out += QChar(QChar::lowSurrogate(value));
                } else {
                    out += QChar(char16_t(value));
                }
                i = end;
                continue;
            }
        }
        out += text.at(i);
    }
    return out;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

QString checkReportWriter(const QByteArray &input)
{
    const QStringList t = textsOf(input, 6);

    // The text writer: one byte per character windows-1251 holds, a reference
    // for any other, so the text reads back whole (a text with "&" of its own
    // is ambiguous to read back and left to the size check).
    const QString text = t.join(QChar(u'\n'));
    const QByteArray bytes = encodeWindows1251(text);
    if (bytes.size() > 10 * text.size())
        return QStringLiteral("%1 bytes written for %2 units").arg(bytes.size()).arg(text.size());
    if (!text.contains(u'&')) {
        const QString back = readBack(bytes);
        const QString stored = asStored(text);
        if (back != stored) {
            qsizetype at = 0;
            while (at < back.size() && at < stored.size() && back.at(at) == stored.at(at))
                ++at;
            return QStringLiteral("a text does not read back as written: from unit %1, U+%2 "
                                  "reads back as U+%3")
                .arg(at)
                .arg(at < stored.size() ? stored.at(at).unicode() : 0, 4, 16, QLatin1Char('0'))
                .arg(at < back.size() ? back.at(at).unicode() : 0, 4, 16, QLatin1Char('0'));
        }
    }

    // The run's sink over a whole report, in a folder of its own.
    QTemporaryDir dir;
    if (!dir.isValid())
        return {};
    report::ReportSink sink;
    report::ReportSettings settings;
    settings.nick = t.at(0);
    settings.year = t.at(1);
    settings.fromMonth = QStringLiteral("1");
    settings.toMonth = QStringLiteral("2");
    settings.searchString = t.at(2);
    settings.yearAddress = t.at(3);
    settings.helpPageAddress = QStringLiteral("https://help.example/");
    settings.journalServiceAddress = QStringLiteral("https://journal.example/");
    settings.form = (input.size() > 0 && (input.at(0) & 2)) ? report::HitForm::Pattern
                                                            : report::HitForm::Plain;
    settings.outputPath = dir.path();
    QString error;
    if (!sink.begin(settings, &error))
        return {}; // a name the file system refuses: nothing to check
    if (!sink.hit(t.at(4), 1, t.at(5), &error))
        return QStringLiteral("a hit block was not written: %1").arg(error);
    if (!sink.finish({1, 1}, &error))
        return QStringLiteral("the closing blocks were not written: %1").arg(error);
    const QByteArray report = readFile(sink.absolutePath());
    if (!report.startsWith(encodeWindows1251(report::headBlock())))
        return QStringLiteral("the report does not start with its head block");
    if (!report.endsWith(encodeWindows1251(report::closingBlock())))
        return QStringLiteral("the report does not end with its closing block");
    for (qsizetype i = 0; i < report.size(); ++i) {
        const uchar c = uchar(report.at(i));
        const bool lineEnd
            = c == '\n' || (c == '\r' && i + 1 < report.size() && report.at(i + 1) == '\n');
        if ((c < 0x20 && c != '\t' && !lineEnd) || c == 0x7F)
            return QStringLiteral("the report holds the control byte 0x%1 at %2")
                .arg(c, 2, 16, QLatin1Char('0'))
                .arg(i);
    }
    return {};
}

QString checkSettingsStore(const QByteArray &input)
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return {};
    const QString path = dir.filePath(QStringLiteral("tobrin.ini"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(input) != input.size())
            return {};
    }
    const SettingsStore store(path);

    // Whatever the file holds, the values that go into requests, addresses
    // and the report hold no control character.
    const QString texts[]
        = {store.userAgent(), store.journalServiceAddress(), store.helpPageAddress()};
    for (const QString &text : texts) {
        if (escapeControls(text, LineEnds::Lf) != text || text.contains(u'\n')
            || text.contains(u'\t'))
            return QStringLiteral("a setting holds a control character: %1")
                .arg(escapeControls(text));
    }
    (void)store.browserVersion();
    if (!store.journalServiceAddress().endsWith(u'/'))
        return QStringLiteral("the journal service address does not end in \"/\"");
    (void)store.globalUserOffline();
    (void)store.warnings();

    // What is written reads back as it was, text and whole number alike,
    // beside whatever else the file held.
    SettingsStore writable(path);
    const QString name = QStringLiteral("HKCU\\Software\\tobrin fuzz\\Value");
    const QString value = asStored(QString::fromUtf8(input.left(64)));
    QString error;
    if (writable.RegWrite(name, value, QStringLiteral("REG_SZ"), &error)) {
        const QVariant back = writable.RegRead(name);
        if (back.toString() != value || back.typeId() != QMetaType::QString)
            return QStringLiteral("a text written as %1 read back as %2")
                .arg(escapeControls(value), escapeControls(back.toString()));
    }
    const qint64 number = input.size() * 2654435761LL % 4294967296LL;
    if (writable.RegWrite(name, number, QStringLiteral("REG_DWORD"), &error)) {
        const QVariant back = writable.RegRead(name);
        if (back.typeId() != QMetaType::Int || quint32(back.toInt()) != quint32(number))
            return QStringLiteral("the number %1 read back as %2").arg(number).arg(back.toString());
    }
    return {};
}

namespace {

// One cookie as the file keeps it, for comparisons.
QByteArray cookieLine(const QNetworkCookie &c)
{
    return CookieJar::format({c}).split('\n').value(3);
}

QList<QByteArray> cookieLines(const QList<QNetworkCookie> &cookies)
{
    QList<QByteArray> lines;
    for (const QNetworkCookie &c : cookies)
        if (!c.isSessionCookie())
            lines.append(cookieLine(c));
    std::sort(lines.begin(), lines.end());
    return lines;
}

// What may stand in a Cookie header or a cookies.txt field unharmed.
bool headerSafe(const QByteArray &field)
{
    for (const char ch : field) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c >= 0x7F || c == ';')
            return false;
    }
    return true;
}

} // namespace

QString checkCookieJar(const QByteArray &input)
{
    QStringList warnings;
    const QList<QNetworkCookie> parsed = CookieJar::parse(input, &warnings);
    // However many lines are bad, only a few are told.
    if (warnings.size() > CookieJar::kMaxNamedWarnings + 1)
        return QStringLiteral("%1 warnings for one file").arg(warnings.size());
    for (const QString &w : warnings)
        if (escapeControls(w, LineEnds::Lf) != w || w.contains(u'\n'))
            return QStringLiteral("a warning holds a control character: %1").arg(escapeControls(w));
    for (const QNetworkCookie &c : parsed) {
        if (c.name().isEmpty() || c.name().contains('=') || !headerSafe(c.name())
            || !headerSafe(c.value()) || !headerSafe(c.domain().toLatin1())
            || !headerSafe(c.path().toLatin1()) || !c.path().startsWith(u'/'))
            return QStringLiteral("a cookie that would break a header or a line was taken: %1")
                .arg(escapeControls(QString::fromLatin1(c.toRawForm())));
        if (c.name().size() + c.value().size() > CookieJar::kMaxCookieBytes)
            return QStringLiteral("a cookie of %1 bytes was taken")
                .arg(c.name().size() + c.value().size());
    }
    // What the writer makes of it, the reader takes back whole.
    const QByteArray written = CookieJar::format(parsed);
    QStringList again;
    const QList<QNetworkCookie> reread = CookieJar::parse(written, &again);
    if (!again.isEmpty())
        return QStringLiteral("the jar's own file read back with warnings: %1").arg(again.first());
    if (cookieLines(reread) != cookieLines(parsed))
        return QStringLiteral("the jar's own file read back as other cookies");

    // And a jar on the file: bounded, private, and read back as written.
    QTemporaryDir dir;
    if (!dir.isValid())
        return {};
    const QString path = dir.filePath(QStringLiteral("tobrin/cookies.txt"));
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(input) != input.size())
            return {};
    }
    QList<QByteArray> kept;
    {
        CookieJar jar(path);
        jar.setService(QUrl(QStringLiteral("https://www.example.com/")));
        QNetworkCookie added("tobrin-fuzz", input.left(32).toHex());
        added.setDomain(QStringLiteral(".example.com"));
        added.setPath(QStringLiteral("/"));
        added.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(1));
        jar.merge({added});
        if (QString why; !jar.saved(&why))
            return QStringLiteral("the jar could not write its file: %1").arg(why);
        const QList<QNetworkCookie> live = jar.cookies();
        if (live.size() > CookieJar::kMaxCookies)
            return QStringLiteral("the jar holds %1 cookies").arg(live.size());
        // Whatever the file held, one request's Cookie header stays within
        // what servers take.
        for (const char *address : {"https://www.example.com/", "http://nick.example.com/1.html"})
            if (const qsizetype bytes
                = CookieJar::cookieHeaderBytes(jar.cookiesForUrl(QUrl(QLatin1String(address))));
                bytes > CookieJar::kMaxCookieHeaderBytes)
                return QStringLiteral("a Cookie header of %1 bytes for %2")
                    .arg(bytes)
                    .arg(QLatin1String(address));
        kept = cookieLines(live);
    }
    if (QFileInfo(path).size() > CookieJar::kMaxFileBytes)
        return QStringLiteral("the jar wrote more than its reader takes");
    const QFileDevice::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
        | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    if (QFile::permissions(path) & others)
        return QStringLiteral("the jar's file is not the user's alone");
    const CookieJar next(path);
    if (!next.warnings().isEmpty())
        return QStringLiteral("the jar's own file read back with warnings: %1")
            .arg(next.warnings().first());
    if (cookieLines(next.cookies()) != kept)
        return QStringLiteral("the jar's own file read back as other cookies");
    return {};
}

} // namespace tobrin::fuzz
