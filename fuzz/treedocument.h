#pragma once

#include "html/pagedocument.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

// The page document built the earlier way, over libxml2's tree: the oracle the
// differential checks hold the program's one pass over the parser's events
// against. Nothing in the program uses it.
namespace tobrin::fuzz {

// The links, text and notes of a page, as PageDocument::fromBytes gives them,
// from a walk over the tree the parser builds. Character references are left
// to the parser here, so the program's own writing out of them is checked too.
PageDocument treeDocument(const QByteArray &bytes, const QByteArray &contentType,
                          const QUrl &finalUrl);

// The page's title as pageTitle gives it, from the first <title> of the tree.
QString treeTitle(const QByteArray &bytes, const QByteArray &contentType);

} // namespace tobrin::fuzz
