// The bound on an answer's headers, against a server on loopback that sends
// as much as a row asks: what the system says each connection did, and when
// the watch calls an answer too large.
#include "web/connectionbytes.h"
#include "web/headerwatch.h"

#include <QHostAddress>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tobrin;

namespace {

// One connection to the server made by hand, so that the test alone says
// when it sends and whether what came is read.
class Client {
public:
    explicit Client(quint16 port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to = {};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_fd < 0 || ::connect(m_fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
            close();
            return;
        }
        ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
        sockaddr_in own = {};
        socklen_t length = sizeof own;
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&own), &length);
        m_localPort = ntohs(own.sin_port);
        struct stat st = {};
        ::fstat(m_fd, &st);
        m_id = quint64(st.st_ino);
        m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(),
                         [this] { readAll(); });
        m_notifier->setEnabled(false);
    }
    ~Client() { close(); }
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;

    bool ok() const { return m_fd >= 0; }
    quint16 localPort() const { return m_localPort; }
    quint64 id() const { return m_id; }
    qint64 read() const { return m_read; }

    bool send(const QByteArray &bytes)
    {
        return ::send(m_fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
    }
    // Whether what comes is taken out of the system's queue as it comes.
    void setReading(bool reading)
    {
        m_notifier->setEnabled(reading);
        if (reading)
            readAll();
    }
    // What waits in the system's queue, not yet read.
    int unread() const
    {
        int n = 0;
        return ::ioctl(m_fd, FIONREAD, &n) == 0 ? n : -1;
    }
    // A read that gives an error or the end, once the connection is cut.
    bool readFails()
    {
        char byte;
        const ssize_t n = ::recv(m_fd, &byte, 1, 0);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }

private:
    void readAll()
    {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            m_read += n;
        }
    }
    void close()
    {
        m_notifier.reset();
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    int m_fd = -1;
    quint16 m_localPort = 0;
    quint64 m_id = 0;
    qint64 m_read = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

// The server's side: each connection, found by the client's port, is sent
// an answer of so many bytes, or one of headers without end.
class Server {
public:
    bool listen() { return m_server.listen(QHostAddress::LocalHost); }
    quint16 port() const { return m_server.serverPort(); }

    // The server's socket of the client's connection.
    QTcpSocket *socketOf(const Client &client)
    {
        for (int i = 0; i < 200; ++i) {
            while (m_server.hasPendingConnections())
                m_accepted.append(m_server.nextPendingConnection());
            for (QTcpSocket *socket : std::as_const(m_accepted))
                if (socket->peerPort() == client.localPort())
                    return socket;
            m_server.waitForNewConnection(50);
        }
        return nullptr;
    }
    // An answer of so many bytes, a status line and then header lines; -1:
    // header lines without end, sent as the connection takes them.
    void pour(QTcpSocket *socket, qint64 bytes)
    {
        const QByteArray status = "HTTP/1.1 200 OK\r\n";
        const QByteArray line = "X-Padding: " + QByteArray(16 * 1024 - 13, 'a') + "\r\n";
        if (bytes >= 0) {
            QByteArray answer = status;
            while (answer.size() < bytes)
                answer += line;
            socket->write(answer.left(bytes));
            return;
        }
        const auto more = [socket, line] {
            while (socket->bytesToWrite() < 64 * 1024)
                socket->write(line);
        };
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
        socket->write(status);
        more();
    }

private:
    QTcpServer m_server;
    QList<QTcpSocket *> m_accepted;
};

// The system's count for the client's connection; nothing when it does not
// list it.
std::optional<ConnectionBytes> countOf(quint16 port, const Client &client)
{
    QList<ConnectionBytes> connections;
    if (!connectionsToPort(port, &connections))
        return std::nullopt;
    for (const ConnectionBytes &c : std::as_const(connections))
        if (c.id == client.id())
            return c;
    return std::nullopt;
}

constexpr qint64 kBound = 4 * 1024;
const QByteArray kRequest = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";

} // namespace

class TestHeaderWatch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void connectionBytes_data();
    void connectionBytes();
    void onlyConnectionsToThePort();
    void cutEndsOnlyTheConnectionsNamed();
    void tooLarge_data();
    void tooLarge();
};

// sent: what the client sends; answer: what the server sends back; read:
// whether the client reads it. takenIn counts only what was read.
void TestHeaderWatch::connectionBytes_data()
{
    QTest::addColumn<qint64>("sent");
    QTest::addColumn<qint64>("answer");
    QTest::addColumn<bool>("read");

    QTest::newRow("nothing yet") << qint64(0) << qint64(0) << true;
    QTest::newRow("a request, its answer read") << qint64(kRequest.size()) << qint64(5000) << true;
    QTest::newRow("an answer that waits unread")
        << qint64(kRequest.size()) << qint64(5000) << false;
    QTest::newRow("a large answer read") << qint64(10) << qint64(300 * 1000) << true;
}

void TestHeaderWatch::connectionBytes()
{
    QFETCH(qint64, sent);
    QFETCH(qint64, answer);
    QFETCH(bool, read);

    Server server;
    QVERIFY(server.listen());
    Client client(server.port());
    QVERIFY(client.ok());
    QTcpSocket *socket = server.socketOf(client);
    QVERIFY(socket);
    if (!countOf(server.port(), client))
        QSKIP("the system does not say what this process's connections did");

    client.setReading(read);
    QVERIFY(client.send(QByteArray(int(sent), 'r')));
    QTRY_COMPARE_WITH_TIMEOUT(socket->bytesAvailable(), sent, 10000);
    server.pour(socket, answer);
    if (read)
        QTRY_COMPARE_WITH_TIMEOUT(client.read(), answer, 10000);
    else
        QTRY_COMPARE_WITH_TIMEOUT(qint64(client.unread()), answer, 10000);

    const std::optional<ConnectionBytes> count = countOf(server.port(), client);
    QVERIFY(count);
    QCOMPARE(count->sent, sent);
    QCOMPARE(count->takenIn, read ? answer : qint64(0));
}

// The port picks the connections: the server's own sockets (its listening
// one, and those it accepted, whose peer is the client's port) and a
// connection to another port are not among them.
void TestHeaderWatch::onlyConnectionsToThePort()
{
    Server server;
    Server other;
    QVERIFY(server.listen());
    QVERIFY(other.listen());
    Client first(server.port());
    Client second(server.port());
    Client elsewhere(other.port());
    QVERIFY(first.ok() && second.ok() && elsewhere.ok());
    QVERIFY(server.socketOf(first) && server.socketOf(second) && other.socketOf(elsewhere));

    QList<ConnectionBytes> connections;
    if (!connectionsToPort(server.port(), &connections))
        QSKIP("the system does not say what this process's connections did");
    QList<quint64> ids;
    for (const ConnectionBytes &c : std::as_const(connections))
        ids << c.id;
    std::sort(ids.begin(), ids.end());
    QList<quint64> expected{first.id(), second.id()};
    std::sort(expected.begin(), expected.end());
    QCOMPARE(ids, expected);
}

void TestHeaderWatch::cutEndsOnlyTheConnectionsNamed()
{
    Server server;
    QVERIFY(server.listen());
    Client cut(server.port());
    Client kept(server.port());
    QVERIFY(cut.ok() && kept.ok());
    QVERIFY(server.socketOf(cut) && server.socketOf(kept));
    if (!countOf(server.port(), cut))
        QSKIP("the system does not say what this process's connections did");
    QCOMPARE(cutConnections({}), 0);
    QCOMPARE(cutConnections({cut.id()}), 1);
    QVERIFY(cut.readFails());
    QVERIFY(!kept.readFails());
    QVERIFY(kept.send(kRequest));
}

// answer: what the server sends the watched request (-1: headers without
// end); then: what the watch is told once the answer has begun ("" nothing,
// "headers" headersCame, "stop" stop); other: a second connection to the
// same port, "" none, "before" opened and asked before start() and sent
// without end after it, "silent" opened after start(), never sending, and
// sent without end. called: whether tooLarge is called.
void TestHeaderWatch::tooLarge_data()
{
    QTest::addColumn<qint64>("answer");
    QTest::addColumn<QString>("then");
    QTest::addColumn<QString>("other");
    QTest::addColumn<bool>("called");

    QTest::newRow("headers without end") << qint64(-1) << ""
                                         << "" << true;
    QTest::newRow("an answer within the bound") << kBound / 2 << ""
                                                << "" << false;
    QTest::newRow("past the bound by what Qt's buffers may hold")
        << kBound + HeaderWatch::kPhaseBufferBytes << ""
        << "" << false;
    QTest::newRow("the headers came first") << qint64(-1) << "headers"
                                            << "" << false;
    QTest::newRow("stopped first") << qint64(-1) << "stop"
                                   << "" << false;
    QTest::newRow("another connection asked before") << kBound / 2 << ""
                                                     << "before" << false;
    QTest::newRow("another connection that only takes in") << kBound / 2 << ""
                                                           << "silent" << false;
    QTest::newRow("headers without end beside another connection") << qint64(-1) << ""
                                                                   << "before" << true;
}

void TestHeaderWatch::tooLarge()
{
    QFETCH(qint64, answer);
    QFETCH(QString, then);
    QFETCH(QString, other);
    QFETCH(bool, called);

    Server server;
    QVERIFY(server.listen());
    const quint16 port = server.port();

    std::unique_ptr<Client> second;
    QTcpSocket *secondSocket = nullptr;
    if (other == QLatin1String("before")) {
        second = std::make_unique<Client>(port);
        QVERIFY(second->ok());
        secondSocket = server.socketOf(*second);
        QVERIFY(secondSocket);
        QVERIFY(second->send(kRequest));
        QTRY_COMPARE_WITH_TIMEOUT(secondSocket->bytesAvailable(), qint64(kRequest.size()), 10000);
    }

    int calls = 0;
    qint64 takenInAtCall = -1;
    std::unique_ptr<Client> client;
    HeaderWatch watch(kBound, [&] {
        ++calls;
        takenInAtCall = client->read();
    });
    watch.start(port);

    client = std::make_unique<Client>(port);
    QVERIFY(client->ok());
    QTcpSocket *socket = server.socketOf(*client);
    QVERIFY(socket);
    if (!countOf(port, *client))
        QSKIP("the system does not say what this process's connections did: the watch watches "
              "nothing");
    if (other == QLatin1String("silent")) {
        second = std::make_unique<Client>(port);
        QVERIFY(second->ok());
        secondSocket = server.socketOf(*second);
        QVERIFY(secondSocket);
    }
    client->setReading(true);
    QVERIFY(client->send(kRequest));
    QTRY_COMPARE_WITH_TIMEOUT(socket->bytesAvailable(), qint64(kRequest.size()), 10000);
    if (then == QLatin1String("headers"))
        watch.headersCame();
    else if (then == QLatin1String("stop"))
        watch.stop();
    server.pour(socket, answer);
    if (second) {
        second->setReading(true);
        server.pour(secondSocket, -1);
    }

    if (called) {
        QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 10000);
        // Called past the bound and what Qt holds of an answer in that phase.
        QVERIFY2(takenInAtCall > kBound + HeaderWatch::kPhaseBufferBytes,
                 qPrintable(QString::number(takenInAtCall)));
        // Once an answer.
        QTest::qWait(100);
        QCOMPARE(calls, 1);
        return;
    }
    // Long past the bound and every buffer for whatever pours in without end.
    const qint64 plenty = 1024 * 1024;
    if (answer < 0)
        QTRY_VERIFY_WITH_TIMEOUT(client->read() > plenty, 10000);
    else
        QTRY_COMPARE_WITH_TIMEOUT(client->read(), answer, 10000);
    if (second)
        QTRY_VERIFY_WITH_TIMEOUT(second->read() > plenty, 10000);
    QTest::qWait(100);
    QCOMPARE(calls, 0);
}

QTEST_GUILESS_MAIN(TestHeaderWatch)
#include "test_headerwatch.moc"
