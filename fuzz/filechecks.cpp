// The checks of the two file writers: the report (its text writer and the
// run's sink) and the settings store.
#include "fuzzchecks.h"

#include "platform/controlescape.h"
#include "platform/settingsstore.h"
#include "platform/textfile.h"
#include "report/reportblocks.h"
#include "report/reportsink.h"

#include <QFile>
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

} // namespace tobrin::fuzz
