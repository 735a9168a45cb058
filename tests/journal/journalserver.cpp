#include "journal/journalserver.h"

// Placeholder until the fixture server is written.
namespace tobrin::fixture {
struct JournalServer::Impl {};
JournalServer::JournalServer() : d(std::make_unique<Impl>()) {}
JournalServer::~JournalServer() = default;
bool JournalServer::loadDirectory(const QString &, QString *) { return false; }
void JournalServer::addRoute(const QString &, const Route &) {}
void JournalServer::removeRoute(const QString &) {}
bool JournalServer::start() { return false; }
void JournalServer::stop() {}
quint16 JournalServer::port() const { return 0; }
QString JournalServer::baseUrl() const { return {}; }
QStringList JournalServer::requestLog() const { return {}; }
int JournalServer::requestCount(const QString &) const { return 0; }
QList<QPair<QByteArray, QByteArray>> JournalServer::lastRequestHeaders(const QString &) const { return {}; }
void JournalServer::clearRequestLog() {}
QString fixtureDir() { return QStringLiteral(TOBRIN_FIXTURE_DIR); }
} // namespace tobrin::fixture
