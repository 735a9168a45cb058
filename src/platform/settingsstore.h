#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace tobrin {

// The settings store that stands in for the registry: one INI file at
// $XDG_CONFIG_HOME/tobrin/tobrin.ini. A registry value name such as
// "HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings\GlobalUserOffline"
// maps to a key by expanding the root alias and using the backslashes as group
// separators, so the switches and the browser read and write the same keys.
class SettingsStore {
public:
    // Opens the store at its usual place (honours XDG_CONFIG_HOME, so tests can
    // point it at a temporary folder).
    SettingsStore();
    // Opens the store in the given INI file instead.
    explicit SettingsStore(const QString &iniPath);

    QString filePath() const { return m_path; }
    // True when the file can be read, or does not exist yet (an empty store).
    // A file that is not a regular one (a named pipe, a device, a folder) is
    // never opened: it reads as an empty store and cannot be written.
    bool readable() const;
    // What a run should warn about, in words: a settings file that cannot be
    // read (its defaults are used instead), and each of our own text settings
    // refused for a control character (its default is used instead). Empty
    // when all is well.
    QStringList warnings() const;

    // "HKLM\Software\X" -> "HKEY_LOCAL_MACHINE/Software/X".
    static QString keyFor(const QString &valueName);

    // The value's data: a QString for text values, an int for whole-number
    // (REG_DWORD) values. Invalid QVariant when the store holds no such value
    // or cannot be read; the reason then goes to *error.
    QVariant RegRead(const QString &valueName, QString *error = nullptr) const;
    // type is "REG_SZ" (data taken as text) or "REG_DWORD" (data taken as a
    // whole number). False, with the reason in *error, when the type is not
    // one of those or the file cannot be written.
    bool RegWrite(const QString &valueName, const QVariant &data, const QString &type,
                  QString *error = nullptr);

    // The registry value names that the rest of the program uses.
    static const QString kVersionValue;      // HKLM\Software\Microsoft\Internet Explorer\Version
    static const QString kOfflineValue;      // HKCU\...\Internet Settings\GlobalUserOffline
    static const QString kInlineVideosValue; // HKCU\...\Main\Display Inline Videos
    static const QString kInlineImagesValue; // HKCU\...\Main\Display Inline Images
    static const QString kBackgroundSoundsValue; // HKCU\...\Main\Play_Background_Sounds

    // Typed views of the values above and of our own group "tobrin".
    QString browserVersion() const;        // "6.0" when the store holds none
    bool globalUserOffline() const;        // true when the offline value is 1
    QString journalServiceAddress() const; // always ends in "/"
    QString helpPageAddress() const;
    // Our own unless "tobrin/UserAgent" overrides it with one line of
    // printable text of at most kMaxUserAgentBytes (warnings() says when not).
    QString userAgent() const;
    // The longest User-Agent sent, in UTF-8 bytes, the setting's or a
    // front end's own: servers refuse a request whose header is far longer,
    // and every request of the run would be refused.
    static constexpr qsizetype kMaxUserAgentBytes = 512;
    // Why text cannot be the User-Agent for its length, in words ("is
    // longer than 512 bytes (N)"); empty when it is short enough.
    static QString userAgentTooLong(const QString &text);
    // "tobrin/CacheMegabytes": how large the page cache may grow, in MiB;
    // kDefaultCacheMegabytes when absent or not a whole number from 1 to
    // kMaxCacheMegabytes (warnings() then says so).
    int cacheMegabytes() const;
    qint64 cacheMaxBytes() const { return qint64(cacheMegabytes()) * 1024 * 1024; }
    static constexpr int kDefaultCacheMegabytes = 1024;
    static constexpr int kMaxCacheMegabytes = 1024 * 1024;
    // The megabytes of text (a setting's, an option's); nothing when it is not
    // a whole number from 1 to kMaxCacheMegabytes.
    static std::optional<int> parseCacheMegabytes(const QString &text);
    // (A text setting holding a control character reads as its default.)

    // Whether a text holds a control character (C0, DEL, C1): such a text is
    // refused for our own settings, and for the terminal's options that stand
    // in for them, since it would add lines to a request header or the report.
    static bool holdsControl(const QString &text);

    static const QString kDefaultJournalServiceAddress;
    static const QString kDefaultHelpPageAddress;

private:
    bool fileUsable(QString *why) const;
    // Our own text setting, trimmed; empty when absent or refused.
    QString ownText(const char *name) const;
    // The cache size as the file holds it, and whether it may be used.
    std::optional<int> storedCacheMegabytes(bool *present) const;

    QString m_path;
};

} // namespace tobrin
