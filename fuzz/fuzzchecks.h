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

// One input for the match context and the pattern matcher: a search string
// and a page text, drawn from the bytes (see fuzzchecks.cpp). Empty when every
// promise held, else the promise that broke, in words.
QString checkMatchContext(const QByteArray &input);

} // namespace tobrin::fuzz
