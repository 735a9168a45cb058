#pragma once

#include "journal/runcase.h"

#include <QTest>

#include <functional>

namespace tobrin::fixture {

// The end-to-end cases a test takes, one row each of a column "runCase",
// named by their titles. A case that cannot be read fails the test.
inline void addCaseRows(const std::function<bool(const RunCase &)> &takes)
{
    QTest::addColumn<RunCase>("runCase");
    QString error;
    const QList<RunCase> cases = runCases(&error);
    QVERIFY2(!cases.isEmpty(), qPrintable(error));
    for (const RunCase &c : cases) {
        if (takes(c))
            QTest::newRow(qPrintable(c.title)) << c;
    }
}

} // namespace tobrin::fixture
