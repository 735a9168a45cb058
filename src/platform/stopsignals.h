#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QSocketNotifier;

namespace tobrin {

// SIGINT and SIGTERM for both programs. The handler only counts and writes one
// byte into a socket pair; `received` is emitted on the main thread when its
// event loop turns (the runs' waits turn it). The third signal ends the
// program at once by the signal's default action, so a stuck program can
// always be ended from the terminal.
class StopSignals : public QObject {
    Q_OBJECT
public:
    StopSignals();
    ~StopSignals() override;

    // Installs the handlers. False, with the reason in *error, when they
    // could not be installed.
    bool install(QString *error);
    // Signals received since the program started.
    static int count();

Q_SIGNALS:
    void received(int count);

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace tobrin
