#pragma once

#include <QByteArray>
#include <QString>

namespace tobrin {

// The text of a page's <title>, whitespace collapsed, as a browser shows it
// in a tab; empty when the page has none. The page is decoded as the page
// document decodes it.
QString pageTitle(const QByteArray &bytes, const QByteArray &contentType);

} // namespace tobrin
