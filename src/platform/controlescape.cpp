/*
 * Scans for the first character that needs an escape, and only if there is one builds a new
 * string: the part before it is copied whole, the rest character by character.
 */
#include "platform/controlescape.h"

namespace tobrin {

namespace {

bool isControl(char16_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

bool kept(const QString &text, qsizetype i, LineEnds lineEnds)
{
    const char16_t c = text.at(i).unicode();
    if (c == u'\t' || c == u'\n')
        return true;
    // The bounds check comes before the look ahead, so a CR that ends the text is escaped.
    return c == u'\r' && lineEnds == LineEnds::CrLf && i + 1 < text.size()
        && text.at(i + 1) == QLatin1Char('\n');
}

} // namespace

QString escapeControls(const QString &text, LineEnds lineEnds)
{
    qsizetype first = 0;
    while (first < text.size()
           && (!isControl(text.at(first).unicode()) || kept(text, first, lineEnds)))
        ++first;
    if (first == text.size())
        return text;

    static const char hex[] = "0123456789abcdef";
    QString out;
    out.reserve(text.size() + 16);
    out.append(QStringView(text).left(first));
    for (qsizetype i = first; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (!isControl(c) || kept(text, i, lineEnds)) {
            out.append(QChar(c));
            continue;
        }
        out.append(QLatin1String("\\x"));
        // isControl admits nothing above 0x9F, so two digits suffice: 0x1B gives 1 and b.
        out.append(QLatin1Char(hex[c >> 4]));
        out.append(QLatin1Char(hex[c & 0xF]));
    }
    return out;
}

} // namespace tobrin
