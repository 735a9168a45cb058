#pragma once

#include "match/pagetest.h"

#include <QString>
#include <QStringView>

#include <memory>

namespace tobrin {

// The test of a post's further comment page: the run's own test, on what the
// comment page holds beyond the post page. A comment page repeats the
// journal's frame and, on Dreamwidth, the whole post (LiveJournal repeats it
// up to its cut); an occurrence there is the post page's, found there
// already, and is not found again. Runs where the page is built, as every
// page test does; it reads only what it was made with.
class CommentPageTest : public PageTest {
public:
    CommentPageTest(std::shared_ptr<PageTest> test, QString postText)
        : m_test(std::move(test)), m_postText(std::move(postText))
    {
    }

    PageVerdict test(const QString &pageText, const MatchLimits &limits) override;

    // The part of page that is its own: what lies between the text it starts
    // with and the text it ends with in common with post, each widened to
    // whole lines, so that a line that differs is read whole (a word cut at
    // the place the two part is never lost). All of page when they share no
    // line.
    static QStringView ownPart(QStringView page, QStringView post);

private:
    const std::shared_ptr<PageTest> m_test;
    const QString m_postText;
};

} // namespace tobrin
