#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace zembra {

class FileLock;

// Marks one job as running in this process, across every Zembra Backup process of the user: a
// FileLock on a file named by the instance GUID and the job name, in the folder of the
// single-instance lock. The lock ends with the handle or with the process, however it ends.
class JobRunLock {
    struct Key {
        explicit Key() = default;
    };

public:
    // Made only by tryLock (the key is private).
    JobRunLock(Key, std::unique_ptr<FileLock> lock);
    ~JobRunLock();
    JobRunLock(const JobRunLock&) = delete;
    JobRunLock& operator=(const JobRunLock&) = delete;

    // The handle, or null when another process (or another handle in this one) runs the job or
    // the lock file cannot be made; in that last case `error` (when given) says why. Names that
    // differ only in letter case share one lock, as they share one job file.
    static std::unique_ptr<JobRunLock> tryLock(const QString& jobName, QString* error = nullptr);

    // For each job, whether another process holds its lock now. Looks without taking the lock
    // (the system's list of locks), so a run starting elsewhere at that moment is not refused.
    static QList<bool> heldByOtherProcesses(const QStringList& jobNames);

    // The lock file of a job (it stays behind when the lock ends).
    static QString lockPath(const QString& jobName);

private:
    std::unique_ptr<FileLock> m_lock;
};

} // namespace zembra
