#pragma once

#include <QString>

namespace tobrin {

// An exclusive lock between programs (flock) on a lock file beside a file
// the program keeps, so that reading, merging and writing that file is one
// step that no other program interleaves. Held while the object lives or
// until unlock(). Every descriptor is a lock of its own, so two holders in
// one process exclude each other too.
class FileLock {
public:
    FileLock() = default;
    ~FileLock();
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    // Takes the lock on path (the lock file, made readable by the user alone
    // when missing, never opened through a link), waiting at most timeoutMs
    // for another holder to let go. False with the reason in *error.
    bool lock(const QString &path, int timeoutMs, QString *error);
    void unlock();
    bool isLocked() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

} // namespace tobrin
