#pragma once

#include <QByteArray>
#include <QString>

// What the fuzz targets check, kept apart from libFuzzer so that the
// regression test can replay every input the fuzzers ever broke on.
namespace tobrin::fuzz {

// One input for the page document: the first line is the Content-Type header
// as a server would send it, the rest is the body. Empty when every promise of
// the page document held, else the promise that broke, in words.
QString checkPageDocument(const QByteArray &input);

// The same input through the page document's builder (one pass over the
// parser's events) and through the tree builder it is checked against (a
// walk over libxml2's tree, treedocument.h): empty when they give the same
// links, text, notes and title, else where they first differ, in words. Also
// that a document asked for one part (links or text) has that part as the
// whole document has it, and nothing of the other.
QString checkDocumentRoutes(const QByteArray &input);

// One input for the match context and the pattern matcher: a search string
// and a page text, drawn from the bytes (see fuzzchecks.cpp). Empty when every
// promise held, else the promise that broke, in words.
QString checkMatchContext(const QByteArray &input);

// One input for the report writer: byte 0 holds switches (bit 0: the texts
// are UTF-16 units, else UTF-8; bit 1: the pattern run's blocks), then six
// texts separated by NUL (nick, year, search string, year address, hit
// address, snippet). The text writer and a whole report are checked.
QString checkReportWriter(const QByteArray &input);

// One input for the settings store: the bytes of a tobrin.ini file.
QString checkSettingsStore(const QByteArray &input);

// One input for the cookie jar: the bytes of a cookies.txt file. What the
// reader takes is safe in a header, the writer's file reads back whole, and
// a jar on the file stays bounded and private.
QString checkCookieJar(const QByteArray &input);

} // namespace tobrin::fuzz
