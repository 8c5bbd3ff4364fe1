#pragma once

#include <QString>

#include <memory>

namespace zembra {

// An exclusive lock that every Zembra Backup process takes before it changes a file that
// several of them write (the jobs list): an flock on a lock file beside it. The lock ends with
// the object, or with the process however it ends.
class FileLock {
    struct Key {
        explicit Key() = default;
    };

public:
    // Made only by acquire (the key is private).
    FileLock(Key, int fd) : m_fd(fd) {}
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Takes the lock of the host file `hostPath` (made when missing), waiting up to `waitMs`
    // while another holder has it. Null, with the reason in `error`, when the file cannot be
    // made or the lock is not had in time. Another handle in this process counts as another
    // holder.
    static std::unique_ptr<FileLock> acquire(const QString& hostPath, int waitMs,
                                             QString* error = nullptr);

private:
    int m_fd = -1;
};

} // namespace zembra
