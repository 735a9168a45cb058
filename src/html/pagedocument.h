#pragma once

#include "html/adultnotice.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

namespace tobrin {

// One link of a page: an `a` or `area` element with an href.
struct PageLink {
    QString href; // absolute; an address that does not resolve stays as written
};

struct PageBody {
    QString innerText; // the visible text of the body, as a browser's innerText gives it
};

// The document of one loaded page: what the runs read of it, and nothing else.
// A failed load is a document with no links, an empty text and a reason.
struct PageDocument {
    QList<PageLink> links; // document order
    PageBody body;
    QString failure; // empty when the page loaded; else a short reason in words
    QString partial; // empty when the page was read whole; else what is missing, in words
    QUrl address;    // where the page came from, after all redirects; empty when it failed
    QString title;   // the text of its first <title>, white space collapsed; empty: none
    // Whether the page is an adult-content notice in place of the page asked
    // for, read in the same pass whichever parts are asked for.
    AdultNotice notice;

    bool loaded() const { return failure.isEmpty(); }

    // Which parts a reader wants: a month page is read for its links, a post
    // for its text. A part not asked for stays empty and costs nothing to
    // build; the other comes out as it does when both are asked for.
    enum class Parts { Links, Text, Both };

    // Builds the document from the bytes of a response. contentType is the
    // HTTP Content-Type header as sent (may be empty); finalUrl is the address
    // the bytes came from after all redirects, against which links resolve
    // (a <base href> in the page takes precedence).
    static PageDocument fromBytes(const QByteArray &bytes, const QByteArray &contentType,
                                  const QUrl &finalUrl, Parts parts = Parts::Both);
    static PageDocument failed(const QString &reason);
};

} // namespace tobrin
