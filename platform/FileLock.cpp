/*
 * Takes and inspects exclusive flock locks on host lock files. acquire opens the file, creating it
 * and refusing a link, then polls a non-blocking lock until a deadline; the FileLock it returns
 * owns that descriptor, so destroying it closes the descriptor and releases the lock. isFree
 * probes with a shared lock and never keeps it, and replaceContent rewrites the file through the
 * held descriptor.
 */
#include "platform/FileLock.h"

#include "platform/SystemError.h"

#include <QFile>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace zembra {

namespace {

// Retries only on EINTR; any other failure returns with errno still set for the caller to read.
int flockRetrying(int fd, int operation) {
    int r = 0;
    do {
        r = ::flock(fd, operation);
    } while (r != 0 && errno == EINTR);
    return r;
}

} // namespace

FileLock::~FileLock() {
    if (m_fd >= 0)
        ::close(m_fd);
}

std::unique_ptr<FileLock> FileLock::acquire(const QString& hostPath, int waitMs, QString* error,
                                            Outcome* outcome) {
    // Both reports are optional; the error text is "<path>: <reason>".
    const auto fail = [&](Outcome why, const QString& text) -> std::unique_ptr<FileLock> {
        if (outcome)
            *outcome = why;
        if (error)
            *error = hostPath + QStringLiteral(": ") + text;
        return nullptr;
    };
    if (hostPath.isEmpty())
        return fail(Outcome::Failed, QStringLiteral("no host path"));
    const int fd = ::open(QFile::encodeName(hostPath).constData(),
                          O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail(Outcome::Failed, systemErrorFromErrno(errno).text);
    // A holder keeps the lock for one read and one write of a small file: a short poll is enough.
    constexpr auto kPoll = std::chrono::milliseconds(10);
    // The deadline is fixed once; with waitMs 0 the first refusal already finds now at or past it,
    // giving Busy without a sleep.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        if (flockRetrying(fd, LOCK_EX | LOCK_NB) == 0) {
            if (outcome)
                *outcome = Outcome::Acquired;
            return std::make_unique<FileLock>(Key{}, fd);
        }
        const int err = errno;
        // Any error but EWOULDBLOCK fails at once; with waitMs 25 there are about three 10 ms
        // sleeps before Busy.
        if (err != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
            ::close(fd);
            // errno was saved in err before close, so close cannot change which failure is
            // reported.
            return err == EWOULDBLOCK
                       ? fail(Outcome::Busy, QStringLiteral("another process holds its lock"))
                       : fail(Outcome::Failed, systemErrorFromErrno(err).text);
        }
        std::this_thread::sleep_for(kPoll);
    }
}

bool FileLock::isFree(const QString& hostPath, bool* opened) {
    const int fd =
        ::open(QFile::encodeName(hostPath).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (opened)
        *opened = fd >= 0;
    // A missing file counts as free; any other open failure, such as a link refused by O_NOFOLLOW,
    // reads as not free.
    if (fd < 0)
        return errno == ENOENT;
    // A shared lock is had exactly when no one holds the exclusive one.
    const bool free = flockRetrying(fd, LOCK_SH | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

int FileLock::replaceContent(const QByteArray& content) {
    // Truncating first means shorter content leaves no tail of the old; pwrite at offset 0 does
    // not depend on the descriptor's position.
    if (::ftruncate(m_fd, 0) != 0 ||
        ::pwrite(m_fd, content.constData(), size_t(content.size()), 0) < 0)
        return errno;
    return 0;
}

} // namespace zembra
