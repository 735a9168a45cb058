#include "platform/patternmatcher.h"

namespace tobrin {

struct PatternMatcher::Impl {
    QString pattern;
    bool ignoreCase = false;
    bool global = false;
};

PatternMatcher::PatternMatcher() : d(std::make_unique<Impl>()) {}
PatternMatcher::~PatternMatcher() = default;
void PatternMatcher::setPattern(const QString &p) { d->pattern = p; }
QString PatternMatcher::Pattern() const { return d->pattern; }
void PatternMatcher::setIgnoreCase(bool on) { d->ignoreCase = on; }
bool PatternMatcher::IgnoreCase() const { return d->ignoreCase; }
void PatternMatcher::setGlobal(bool on) { d->global = on; }
bool PatternMatcher::Global() const { return d->global; }
bool PatternMatcher::isValid() const { return false; }
bool PatternMatcher::Test(const QString &) { return false; }
QList<PatternMatch> PatternMatcher::Execute(const QString &) { return {}; }
QString PatternMatcher::errorString() const { return QStringLiteral("not built yet"); }

} // namespace tobrin
