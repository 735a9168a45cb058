/*
 * Works out the colours of hit lines and whether to use them. Parsing starts from the defaults and
 * replaces only what a well-formed item names, so unusable input changes nothing.
 */
#include "grepcolors.h"

#include <QList>

namespace tobrin {

namespace {

bool isSgrList(const QByteArray &value)
{
    // An empty value is refused too, so "ms=" keeps the default instead of clearing it.
    if (value.isEmpty() || value.size() > 32)
        return false;
    for (const char c : value)
        if ((c < '0' || c > '9') && c != ';')
            return false;
    return true;
}

} // namespace

GrepColors GrepColors::fromEnvironment(const QByteArray &grepColors)
{
    GrepColors colors;
    for (const QByteArray &item : grepColors.split(':')) {
        const qsizetype equals = item.indexOf('=');
        if (equals <= 0)
            continue;
        const QByteArray name = item.left(equals);
        const QByteArray value = item.mid(equals + 1);
        if (!isSgrList(value))
            continue;
        // Both names set one field and the later item wins: "ms=01;32:mt=04" leaves match at "04".
        if (name == "ms" || name == "mt")
            colors.match = QString::fromLatin1(value);
        else if (name == "fn")
            colors.address = QString::fromLatin1(value);
    }
    return colors;
}

bool useColor(ColorChoice choice, bool stdoutIsTerminal, const QByteArray &noColor)
{
    switch (choice) {
    case ColorChoice::Never:
        return false;
    case ColorChoice::Always:
        return true;
    case ColorChoice::Auto:
        return stdoutIsTerminal && noColor.isEmpty();
    }
    return false;
}

} // namespace tobrin
