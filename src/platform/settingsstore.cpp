#include "platform/settingsstore.h"

#include "platform/safefile.h"
#include "tobrin/version.h"

#include <QDir>

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace tobrin {

const QString SettingsStore::kVersionValue
    = QStringLiteral("HKLM\\Software\\Microsoft\\Internet Explorer\\Version");
const QString SettingsStore::kOfflineValue
    = QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet "
                     "Settings\\GlobalUserOffline");
const QString SettingsStore::kInlineVideosValue = QStringLiteral(
    "HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\Main\\Display Inline Videos");
const QString SettingsStore::kInlineImagesValue = QStringLiteral(
    "HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\Main\\Display Inline Images");
const QString SettingsStore::kBackgroundSoundsValue = QStringLiteral(
    "HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\Main\\Play_Background_Sounds");

const QString SettingsStore::kDefaultJournalServiceAddress
    = QStringLiteral("https://www.livejournal.com/");
// The journal service's own support pages, in Russian as the menu item promises.
const QString SettingsStore::kDefaultHelpPageAddress
    = QStringLiteral("https://www.livejournal.com/support/?lang=ru");

namespace {

// Whole numbers are kept as "dword:NNNNNNNN" (the form .reg files use), so a
// value read back keeps the type it was written with. A bare number that a
// user typed into the file by hand is read as text, as the registry would.
// A text that itself begins with one of the two prefixes is kept behind
// "sz:", so that it reads back as the same text and not as a number.
const QString kDwordPrefix = QStringLiteral("dword:");
const QString kTextPrefix = QStringLiteral("sz:");

QString defaultPath()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/tobrin/tobrin.ini");
}

QString ourKey(const char *name)
{
    return QStringLiteral("tobrin/") + QLatin1String(name);
}

const char *const kOwnTextSettings[] = {"JournalServiceAddress", "HelpPageAddress", "UserAgent"};

} // namespace

// A control character (C0, DEL, C1) in a setting that goes into a request
// header, an address or the report would let the file add lines to them.
bool SettingsStore::holdsControl(const QString &text)
{
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control)
            return true;
    return false;
}

SettingsStore::SettingsStore() : m_path(defaultPath())
{
}

SettingsStore::SettingsStore(const QString &iniPath) : m_path(iniPath)
{
}

QString SettingsStore::keyFor(const QString &valueName)
{
    QString key = valueName;
    key.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const qsizetype slash = key.indexOf(QLatin1Char('/'));
    const QString root = (slash < 0 ? key : key.left(slash)).toUpper();
    const QString rest = slash < 0 ? QString() : key.mid(slash);
    // Root names are not case-sensitive; the rest is kept as written.
    if (root == QLatin1String("HKLM") || root == QLatin1String("HKEY_LOCAL_MACHINE"))
        return QStringLiteral("HKEY_LOCAL_MACHINE") + rest;
    if (root == QLatin1String("HKCU") || root == QLatin1String("HKEY_CURRENT_USER"))
        return QStringLiteral("HKEY_CURRENT_USER") + rest;
    return key;
}

bool SettingsStore::fileUsable(QString *why) const
{
    // Opened here before the INI reader opens it, without waiting and
    // without following a link: opening a named pipe would wait for a
    // writer for ever, and a device or folder is no settings file.
    SafeFile file;
    QString error;
    if (file.open(m_path, -1, &error))
        return true;
    switch (file.refusal()) {
    case SafeFile::Refusal::Missing:
        return true; // no file yet: an empty store
    case SafeFile::Refusal::Link:
    case SafeFile::Refusal::NotRegular:
        if (why)
            *why = QStringLiteral("the settings file \"%1\" is %2, not a regular file")
                       .arg(m_path, SafeFile::kindOf(file.fileType()));
        return false;
    default:
        if (why)
            *why = QStringLiteral("the settings file ") + error;
        return false;
    }
}

bool SettingsStore::readable() const
{
    if (!fileUsable(nullptr))
        return false;
    QSettings s(m_path, QSettings::IniFormat);
    return s.status() == QSettings::NoError;
}

QStringList SettingsStore::warnings() const
{
    QString why;
    if (!fileUsable(&why))
        return {why + QStringLiteral("; the defaults are used")};
    QSettings s(m_path, QSettings::IniFormat);
    if (s.status() != QSettings::NoError)
        return {QStringLiteral("the settings file \"%1\" cannot be read; the defaults are used")
                    .arg(m_path)};
    QStringList found;
    for (const char *name : kOwnTextSettings) {
        if (holdsControl(s.value(ourKey(name)).toString()))
            found << QStringLiteral("the setting %1 in \"%2\" holds a control character; its "
                                    "default is used")
                         .arg(ourKey(name), m_path);
    }
    if (const QString tooLong = userAgentTooLong(s.value(ourKey("UserAgent")).toString().trimmed());
        !tooLong.isEmpty())
        found << QStringLiteral("the setting %1 in \"%2\" %3; its default is used")
                     .arg(ourKey("UserAgent"), m_path, tooLong);
    if (bool present = false; !storedCacheMegabytes(&present) && present)
        found << QStringLiteral("the setting %1 in \"%2\" is not a whole number of megabytes "
                                "from 1 to %3; %4 is used")
                     .arg(ourKey("CacheMegabytes"), m_path)
                     .arg(kMaxCacheMegabytes)
                     .arg(kDefaultCacheMegabytes);
    return found;
}

QString SettingsStore::ownText(const char *name) const
{
    if (!fileUsable(nullptr))
        return {};
    QSettings s(m_path, QSettings::IniFormat);
    const QString text = s.value(ourKey(name)).toString().trimmed();
    return holdsControl(text) ? QString() : text;
}

QVariant SettingsStore::RegRead(const QString &valueName, QString *error) const
{
    if (QString why; !fileUsable(&why)) {
        if (error)
            *error = why;
        return {};
    }
    QSettings s(m_path, QSettings::IniFormat);
    if (s.status() != QSettings::NoError) {
        if (error)
            *error = QStringLiteral("cannot read the settings file %1").arg(m_path);
        return {};
    }
    const QString key = keyFor(valueName);
    if (!s.contains(key)) {
        if (error)
            *error = QStringLiteral("no value %1 in %2").arg(valueName, m_path);
        return {};
    }
    const QVariant v = s.value(key);
    const QString text = v.toString();
    if (text.startsWith(kDwordPrefix)) {
        bool ok = false;
        const uint n = text.mid(kDwordPrefix.size()).toUInt(&ok, 16);
        if (ok)
            return QVariant(int(n));
    }
    if (text.startsWith(kTextPrefix))
        return QVariant(text.mid(kTextPrefix.size()));
    return QVariant(text);
}

bool SettingsStore::RegWrite(const QString &valueName, const QVariant &data, const QString &type,
                             QString *error)
{
    QVariant stored;
    if (type == QLatin1String("REG_SZ")) {
        const QString text = data.toString();
        stored = text.startsWith(kDwordPrefix) || text.startsWith(kTextPrefix) ? kTextPrefix + text
                                                                               : text;
    } else if (type == QLatin1String("REG_DWORD")) {
        // A whole number of 32 bits: read as a signed or an unsigned one, but
        // never cut down silently to fit.
        bool ok = false;
        const qlonglong n = data.toLongLong(&ok);
        if (!ok || n < qlonglong(INT32_MIN) || n > qlonglong(UINT32_MAX)) {
            if (error)
                *error = QStringLiteral("%1 is not a 32-bit whole number").arg(data.toString());
            return false;
        }
        stored = kDwordPrefix + QStringLiteral("%1").arg(quint32(n), 8, 16, QLatin1Char('0'));
    } else {
        if (error)
            *error = QStringLiteral("unknown value type %1").arg(type);
        return false;
    }
    if (QString why; !fileUsable(&why)) {
        if (error)
            *error = why;
        return false;
    }
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QSettings s(m_path, QSettings::IniFormat);
    s.setValue(keyFor(valueName), stored);
    s.sync();
    if (s.status() != QSettings::NoError) {
        if (error)
            *error = QStringLiteral("cannot write the settings file %1").arg(m_path);
        return false;
    }
    return true;
}

QString SettingsStore::browserVersion() const
{
    // The embedded browser honours what version 6 of the original browser
    // honoured, so a store without a version reads as that.
    const QVariant v = RegRead(kVersionValue);
    return v.isValid() ? v.toString() : QStringLiteral("6.0");
}

bool SettingsStore::globalUserOffline() const
{
    const QVariant v = RegRead(kOfflineValue);
    if (!v.isValid())
        return false;
    bool ok = false;
    const int n = v.toString().trimmed().toInt(&ok);
    return ok && n == 1;
}

QString SettingsStore::journalServiceAddress() const
{
    QString a = ownText("JournalServiceAddress");
    if (a.isEmpty())
        a = kDefaultJournalServiceAddress;
    if (!a.endsWith(QLatin1Char('/')))
        a += QLatin1Char('/');
    return a;
}

QString SettingsStore::helpPageAddress() const
{
    const QString a = ownText("HelpPageAddress");
    return a.isEmpty() ? kDefaultHelpPageAddress : a;
}

std::optional<int> SettingsStore::parseCacheMegabytes(const QString &text)
{
    bool ok = false;
    const int megabytes = text.trimmed().toInt(&ok);
    if (!ok || megabytes < 1 || megabytes > kMaxCacheMegabytes)
        return std::nullopt;
    return megabytes;
}

std::optional<int> SettingsStore::storedCacheMegabytes(bool *present) const
{
    *present = false;
    if (!fileUsable(nullptr))
        return std::nullopt;
    QSettings s(m_path, QSettings::IniFormat);
    const QVariant value = s.value(ourKey("CacheMegabytes"));
    *present = value.isValid();
    return parseCacheMegabytes(value.toString());
}

int SettingsStore::cacheMegabytes() const
{
    bool present = false;
    return storedCacheMegabytes(&present).value_or(kDefaultCacheMegabytes);
}

QString SettingsStore::userAgentTooLong(const QString &text)
{
    const qsizetype bytes = text.toUtf8().size();
    if (bytes <= kMaxUserAgentBytes)
        return {};
    return QStringLiteral("is longer than %1 bytes (%2)").arg(kMaxUserAgentBytes).arg(bytes);
}

QString SettingsStore::userAgent() const
{
    const QString ua = ownText("UserAgent");
    if (!ua.isEmpty() && userAgentTooLong(ua).isEmpty())
        return ua;
    return QStringLiteral("tobrin/%1 (journal search utility; +%2)")
        .arg(QLatin1String(kVersion), helpPageAddress());
}

} // namespace tobrin
