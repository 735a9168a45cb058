#include "search/commentpagetest.h"

#include <algorithm>

namespace tobrin {

QStringView CommentPageTest::ownPart(QStringView page, QStringView post)
{
    const qsizetype most = std::min(page.size(), post.size());
    qsizetype head = 0;
    while (head < most && page[head] == post[head])
        ++head;
    // Back to the start of the line where the two part.
    while (head > 0 && page[head - 1] != u'\n')
        --head;
    // The common end, never reaching into the common start.
    const qsizetype tailMost = std::min(page.size() - head, post.size() - head);
    qsizetype tail = 0;
    while (tail < tailMost && page[page.size() - 1 - tail] == post[post.size() - 1 - tail])
        ++tail;
    qsizetype end = page.size() - tail;
    // On to the end of the line where the two part.
    while (end < page.size() && page[end] != u'\n')
        ++end;
    return page.mid(head, end - head);
}

PageVerdict CommentPageTest::test(const QString &pageText, const MatchLimits &limits)
{
    return m_test->test(ownPart(pageText, m_postText).toString(), limits);
}

} // namespace tobrin
