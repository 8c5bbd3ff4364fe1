#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace zembra {

// The one lock primitive of the programs: an exclusive flock on a lock file of the host, opened
// without following a link (a link planted in its place is refused, never written through). The
// lock ends with the object, or with the process however it ends; the file stays behind, since
// removing it races with the next holder that opens it. The jobs list, the job runs and the
// imaging tool's run all lock through it.
class FileLock {
    struct Key {
        explicit Key() = default;
    };

public:
    enum class Outcome { Acquired, Busy, Failed };

    // Made only by acquire (the key is private).
    FileLock(Key, int fd) : m_fd(fd) {}
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Takes the lock of the host file `hostPath` (made when missing), waiting up to `waitMs`
    // (0: not at all) while another holder has it. Null when the file cannot be opened or the
    // lock is not had in time: `outcome` says which, and `error` says why ("<path>: <reason>").
    // Another handle in this process counts as another holder.
    static std::unique_ptr<FileLock> acquire(const QString& hostPath, int waitMs,
                                             QString* error = nullptr, Outcome* outcome = nullptr);

    // Whether no one holds the lock of `hostPath` now, looked at without taking it; a missing
    // file is free. `opened` (when given) tells whether the file could be opened at all.
    static bool isFree(const QString& hostPath, bool* opened = nullptr);

    // Replaces what the lock file holds (a holder's process id, for one who wants to signal it).
    // 0 or the errno of the failure.
    int replaceContent(const QByteArray& content);

private:
    int m_fd = -1;
};

} // namespace zembra
