#pragma once

#include <QString>

namespace tobrin {

// Writes one block of text to a file in windows-1251 with no byte-order mark,
// opening and closing the file for this block alone, so the file on disk is
// complete up to its last block at every moment. A character that code page
// cannot hold is written as an HTML numeric character reference (&#NNNN;,
// one reference for a surrogate pair).
//
// rewrite true: the file is created anew (an existing one replaced);
// false: the block is appended to the existing file, which must exist.
// Returns false with the reason in words in *error (never throws).
bool writeTextBlock(const QString &path, const QString &text, bool rewrite, QString *error);

// The bytes writeTextBlock would write for text.
QByteArray encodeWindows1251(const QString &text);

} // namespace tobrin
