#pragma once

#include <QString>

#include <memory>

namespace zembra {
class FileLock;
}

namespace zembra::wbadmin {

// The user's private folder of the run lock: $XDG_RUNTIME_DIR, else /tmp/zembra-<uid> (made
// 0700 and refused when it is not a folder of this user's own). Empty, with the reason in
// `error`, when neither will do.
QString runtimeFolder(QString* error);

// Held by a running "start backup" until its process ends: a FileLock on a file in the runtime
// folder that also holds the process id, so that "stop job" finds whom to stop.
class RunLock {
public:
    enum class Outcome { Acquired, Busy, Failed };

    static std::unique_ptr<RunLock> acquire(Outcome* outcome, QString* error);
    ~RunLock();
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

    // True when no backup of this user runs now (the lock can be had).
    static bool isFree();

private:
    explicit RunLock(std::unique_ptr<FileLock> lock);
    std::unique_ptr<FileLock> m_lock;
};

enum class StopOutcome { Stopped, NothingRunning, Failed };

// Asks the running backup of this user to stop (SIGTERM) and waits up to `waitMs` for it to
// end, which it does only after it removed its unfinished version.
StopOutcome stopRunningBackup(int waitMs, QString* error);

} // namespace zembra::wbadmin
