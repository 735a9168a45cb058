#include "platform/textfile.h"

namespace tobrin {

bool writeTextBlock(const QString &, const QString &, bool, QString *error)
{
    if (error)
        *error = QStringLiteral("not built yet");
    return false;
}

QByteArray encodeWindows1251(const QString &) { return {}; }

} // namespace tobrin
