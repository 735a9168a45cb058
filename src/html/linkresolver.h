#pragma once

#include "html/pagedocument.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <string>
#include <string_view>
#include <unordered_map>

namespace tobrin {

// Makes of each href of a page the address a browser makes of it. The common
// spellings of a journal page (already canonical, or plain paths under a
// canonical base) are resolved without QUrl; the rest go through QUrl.
class LinkResolver {
public:
    // documentUrl: the address the page came from after all redirects;
    // baseHref: the page's first <base href> as written (empty when none),
    // which takes precedence when it resolves.
    LinkResolver(const QUrl &documentUrl, const QString &baseHref);

    // An href as written: the absolute address, or the written text (white
    // space trimmed) when it does not resolve.
    QString resolve(const QString &written) const;
    // The same for an href given as UTF-8 bytes.
    QString resolve(std::string_view utf8) const;

private:
    QUrl m_base;
    std::string m_origin;    // "https://host" of a canonical base, for the fast path
    std::string m_directory; // "https://host/path/" up to the last '/' of the path
    bool m_fast = false;     // whether the base allows the fast path
};

// The links of one page, in document order, as both page document builders
// make them. Pages repeat the same links many times: each distinct href given
// as bytes resolves once, so those bytes must stay in place until take().
class PageLinkList {
public:
    PageLinkList(const LinkResolver &resolver, size_t expected);

    void add(std::string_view utf8);
    void add(const QString &written); // resolved each time
    QList<PageLink> take() { return std::move(m_links); }

private:
    const LinkResolver &m_resolver;
    QList<PageLink> m_links;
    std::unordered_map<std::string_view, qsizetype> m_seen; // href -> its first link
};

} // namespace tobrin
