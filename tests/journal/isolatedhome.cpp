/*
 * Lays out a temporary home and gives its XDG folders to this process or to a child's environment;
 * only the working folder is created here, the others are just paths.
 */
#include "journal/isolatedhome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tobrin::fixture {

IsolatedHome::IsolatedHome()
{
    // canonicalPath() is empty for a path that does not exist, so the folder is made first.
    if (m_dir.isValid() && QDir().mkpath(filePath(QStringLiteral("work"))))
        m_work = QDir(filePath(QStringLiteral("work"))).canonicalPath();
}

void IsolatedHome::emptyWorkDir() const
{
    // An empty path would make QDir mean the current directory, whose contents would then be
    // deleted.
    if (m_work.isEmpty())
        return;
    const QDir work(m_work);
    for (const QFileInfo &entry : work.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                     | QDir::NoDotAndDotDot)) {
        // A link to a folder is removed as a link, leaving its target alone.
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.absoluteFilePath()).removeRecursively();
        else
            QFile::remove(entry.absoluteFilePath());
    }
}

void IsolatedHome::enter() const
{
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configDir()));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cacheDir()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataDir()));
}

QProcessEnvironment IsolatedHome::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configDir());
    env.insert(QStringLiteral("XDG_CACHE_HOME"), cacheDir());
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataDir());
    return env;
}

} // namespace tobrin::fixture
