#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

namespace tobrin::fixture {

// A home of its own for a test: a temporary folder holding the XDG config,
// cache and data folders and a working folder, so that no test reads or
// writes the user's settings, page cache or cookies, nor another test's.
class IsolatedHome {
public:
    IsolatedHome();

    bool isValid() const { return m_dir.isValid() && !m_work.isEmpty(); }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }
    QString configDir() const { return filePath(QStringLiteral("config")); }
    QString cacheDir() const { return filePath(QStringLiteral("cache")); }
    QString dataDir() const { return filePath(QStringLiteral("data")); }
    // "work" inside the home, made when the home is, as its canonical path
    // (the path a program sees as its working directory).
    QString workDir() const { return m_work; }

    // Takes everything out of the working folder, so the next test starts
    // in an empty one.
    void emptyWorkDir() const;

    // Points this process's XDG_CONFIG_HOME, XDG_CACHE_HOME and XDG_DATA_HOME
    // into the home.
    void enter() const;
    // The system's environment with the same three folders, for a program
    // the test starts.
    QProcessEnvironment environment() const;

private:
    QTemporaryDir m_dir;
    QString m_work;
};

} // namespace tobrin::fixture
