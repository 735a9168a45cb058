#include "journal/isolatedhome.h"

#include <QDir>
#include <QFile>

namespace tobrin::fixture {

IsolatedHome::IsolatedHome()
{
    if (m_dir.isValid() && QDir().mkpath(filePath(QStringLiteral("work"))))
        m_work = QDir(filePath(QStringLiteral("work"))).canonicalPath();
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
