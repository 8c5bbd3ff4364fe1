/*
 * Keeps one backup per user running at a time and lets a later invocation stop it.
 * RunLock::acquire takes a FileLock on a file in the private runtime folder and writes its process
 * id and a newline into it; stopRunningBackup opens that file, waits briefly for the id, checks
 * through /proc that the holder is the imaging tool, sends SIGTERM, then polls the lock until it
 * is free or the wait runs out. Both go through lockPath, which builds on runtimeFolder.
 */
#include "tools/wbadmin/RunLock.h"

#include "platform/FileLock.h"
#include "tools/wbadmin/Console.h"

#include <QFile>
#include <QProcessEnvironment>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace zembra::wbadmin {

namespace {

// A folder of this user's that no one else may write into.
bool isPrivateFolder(const QByteArray& path, bool fixMode) {
    struct stat st {};
    // lstat, so a link in the folder's place is refused, not followed; the owner must be the real
    // user id.
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    // Mode bits 022 are group and other write: 0755 passes, 0777 gives 022 and needs the chmod.
    if ((st.st_mode & 022) == 0)
        return true;
    return fixMode && ::chmod(path.constData(), 0700) == 0;
}

QString lockPath(QString* error) {
    const QString folder = runtimeFolder(error);
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/zembra-wbadmin.lock");
}

void sleepMs(long ms) {
    // Splits milliseconds into seconds and nanoseconds: 1500 gives 1 s and 500000000 ns.
    const timespec t{ms / 1000, (ms % 1000) * 1000000L};
    ::nanosleep(&t, nullptr);
}

// The process id that the holder wrote after it took the lock.
pid_t readHolder(int fd) {
    char buf[32] = {};
    const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    if (n <= 0)
        return 0;
    char* end = nullptr;
    const long pid = std::strtol(buf, &end, 10);
    // The id counts only when a newline follows the digits: a holder caught mid-write, such as
    // "12" without its newline, reads as 0 and the caller waits again.
    return pid > 0 && end != buf && *end == '\n' ? pid_t(pid) : 0;
}

// The holder must be the imaging tool itself: a stale or reused id is never signalled.
bool isImagingTool(pid_t pid) {
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return false;
    return comm.readAll().trimmed() == "wbadmin";
}

} // namespace

QString runtimeFolder(QString* error) {
    const QString xdg =
        QProcessEnvironment::systemEnvironment().value(QStringLiteral("XDG_RUNTIME_DIR"));
    // $XDG_RUNTIME_DIR is taken only when absolute and already private; its mode is never changed.
    if (xdg.startsWith(QLatin1Char('/')) && isPrivateFolder(QFile::encodeName(xdg), false))
        return xdg;
    const QString own = QStringLiteral("/tmp/zembra-%1").arg(::getuid());
    const QByteArray encoded = QFile::encodeName(own);
    ::mkdir(encoded.constData(), 0700);
    if (!isPrivateFolder(encoded, true)) {
        *error = QStringLiteral("The folder %1 is not a private folder of this user.").arg(own);
        return {};
    }
    return own;
}

std::unique_ptr<RunLock> RunLock::acquire(Outcome* outcome, QString* error) {
    *outcome = Outcome::Failed;
    const QString path = lockPath(error);
    if (path.isEmpty())
        return nullptr;
    FileLock::Outcome taken = FileLock::Outcome::Failed;
    QString why;
    std::unique_ptr<FileLock> lock = FileLock::acquire(path, 0, &why, &taken);
    if (!lock) {
        if (taken == FileLock::Outcome::Busy)
            *outcome = Outcome::Busy;
        else
            *error = why;
        return nullptr;
    }
    // The id and newline are the form readHolder accepts.
    if (const int err = lock->replaceContent(QByteArray::number(qint64(::getpid())) + '\n')) {
        *error = path + QStringLiteral(": ") + errnoText(err);
        return nullptr;
    }
    *outcome = Outcome::Acquired;
    return std::unique_ptr<RunLock>(new RunLock(std::move(lock)));
}

RunLock::RunLock(std::unique_ptr<FileLock> lock) : m_lock(std::move(lock)) {}

RunLock::~RunLock() = default;

bool RunLock::isFree() {
    QString error;
    const QString path = lockPath(&error);
    return !path.isEmpty() && FileLock::isFree(path);
}

StopOutcome stopRunningBackup(int waitMs, QString* error) {
    const QString path = lockPath(error);
    if (path.isEmpty())
        return StopOutcome::Failed;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // No lock file means no backup has made one in this runtime folder.
        if (errno == ENOENT)
            return StopOutcome::NothingRunning;
        *error = path + QStringLiteral(": ") + errnoText(errno);
        return StopOutcome::Failed;
    }
    const auto finish = [fd](StopOutcome outcome) {
        ::close(fd);
        return outcome;
    };
    const auto lockFree = [&path] { return FileLock::isFree(path); };
    if (lockFree())
        return finish(StopOutcome::NothingRunning);

    // The holder writes its id right after it takes the lock; give it a moment.
    pid_t pid = 0;
    // Up to 50 tries of 20 ms, about one second, for the holder to write its id, leaving early
    // once the lock is free.
    for (int i = 0; i < 50 && (pid = readHolder(fd)) == 0; ++i) {
        sleepMs(20);
        if (lockFree())
            return finish(StopOutcome::NothingRunning);
    }
    if (pid == 0 || !isImagingTool(pid)) {
        *error = QStringLiteral("The lock %1 is held, but not by a running backup.").arg(path);
        return finish(StopOutcome::Failed);
    }
    if (::kill(pid, SIGTERM) != 0) {
        // Kept before the look at the lock, which sets errno of its own.
        const int err = errno;
        // ESRCH with a free lock means the holder ended between the checks and the signal.
        if (err == ESRCH && lockFree())
            return finish(StopOutcome::Stopped);
        *error = QStringLiteral("The backup (process %1) cannot be stopped: %2")
                     .arg(pid)
                     .arg(errnoText(err));
        return finish(StopOutcome::Failed);
    }
    // Checks every 20 ms; a waitMs of 5000 allows 250 checks before giving up.
    for (int waited = 0; waited < waitMs; waited += 20) {
        if (lockFree())
            return finish(StopOutcome::Stopped);
        sleepMs(20);
    }
    *error = QStringLiteral("The backup (process %1) did not stop in time.").arg(pid);
    return finish(StopOutcome::Failed);
}

} // namespace zembra::wbadmin
