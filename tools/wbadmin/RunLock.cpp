#include "tools/wbadmin/RunLock.h"

#include "tools/wbadmin/Console.h"

#include <QFile>
#include <QProcessEnvironment>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace zembra::wbadmin {

namespace {

// A folder of this user's that no one else may write into.
bool isPrivateFolder(const QByteArray& path, bool fixMode) {
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    if ((st.st_mode & 022) == 0)
        return true;
    return fixMode && ::chmod(path.constData(), 0700) == 0;
}

QString lockPath(QString* error) {
    const QString folder = runtimeFolder(error);
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/zembra-wbadmin.lock");
}

bool tryShared(int fd) {
    int r = 0;
    do {
        r = ::flock(fd, LOCK_SH | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r == 0)
        ::flock(fd, LOCK_UN);
    return r == 0;
}

void sleepMs(long ms) {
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
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = path + QStringLiteral(": ") + errnoText(errno);
        return nullptr;
    }
    int r = 0;
    do {
        r = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK)
            *outcome = Outcome::Busy;
        else
            *error = path + QStringLiteral(": ") + errnoText(err);
        return nullptr;
    }
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.constData(), size_t(pid.size()), 0) < 0) {
        *error = path + QStringLiteral(": ") + errnoText(errno);
        ::close(fd);
        return nullptr;
    }
    *outcome = Outcome::Acquired;
    return std::unique_ptr<RunLock>(new RunLock(fd));
}

RunLock::~RunLock() {
    // The file stays: removing a lock file races with the next run that opens it.
    if (m_fd >= 0)
        ::close(m_fd);
}

bool RunLock::isFree() {
    QString error;
    const QString path = lockPath(&error);
    if (path.isEmpty())
        return false;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    const bool free = tryShared(fd);
    ::close(fd);
    return free;
}

StopOutcome stopRunningBackup(int waitMs, QString* error) {
    const QString path = lockPath(error);
    if (path.isEmpty())
        return StopOutcome::Failed;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return StopOutcome::NothingRunning;
        *error = path + QStringLiteral(": ") + errnoText(errno);
        return StopOutcome::Failed;
    }
    const auto finish = [fd](StopOutcome outcome) {
        ::close(fd);
        return outcome;
    };
    if (tryShared(fd))
        return finish(StopOutcome::NothingRunning);

    // The holder writes its id right after it takes the lock; give it a moment.
    pid_t pid = 0;
    for (int i = 0; i < 50 && (pid = readHolder(fd)) == 0; ++i) {
        sleepMs(20);
        if (tryShared(fd))
            return finish(StopOutcome::NothingRunning);
    }
    if (pid == 0 || !isImagingTool(pid)) {
        *error = QStringLiteral("The lock %1 is held, but not by a running backup.").arg(path);
        return finish(StopOutcome::Failed);
    }
    if (::kill(pid, SIGTERM) != 0) {
        if (errno == ESRCH && tryShared(fd))
            return finish(StopOutcome::Stopped);
        *error = QStringLiteral("The backup (process %1) cannot be stopped: %2")
                     .arg(pid)
                     .arg(errnoText(errno));
        return finish(StopOutcome::Failed);
    }
    for (int waited = 0; waited < waitMs; waited += 20) {
        if (tryShared(fd))
            return finish(StopOutcome::Stopped);
        sleepMs(20);
    }
    *error = QStringLiteral("The backup (process %1) did not stop in time.").arg(pid);
    return finish(StopOutcome::Failed);
}

} // namespace zembra::wbadmin
