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

FileLock::~FileLock() {
    if (m_fd >= 0)
        ::close(m_fd);
}

std::unique_ptr<FileLock> FileLock::acquire(const QString& hostPath, int waitMs, QString* error) {
    const auto fail = [&](const QString& why) -> std::unique_ptr<FileLock> {
        if (error)
            *error = hostPath + QStringLiteral(": ") + why;
        return nullptr;
    };
    if (hostPath.isEmpty())
        return fail(QStringLiteral("no host path"));
    const int fd =
        ::open(QFile::encodeName(hostPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail(systemErrorFromErrno(errno).text);
    // A holder keeps the lock for one read and one write of a small file: a short poll is enough.
    constexpr auto kPoll = std::chrono::milliseconds(10);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return std::make_unique<FileLock>(Key{}, fd);
        const int err = errno;
        if (err == EINTR)
            continue;
        if (err != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
            ::close(fd);
            return fail(err == EWOULDBLOCK ? QStringLiteral("another process holds its lock")
                                           : systemErrorFromErrno(err).text);
        }
        std::this_thread::sleep_for(kPoll);
    }
}

} // namespace zembra
